/*
 * Lists the USB devices and counts ST-Link candidates, logging old or clone probes as it counts.
 * Only a single candidate that is not old gets the recovery: OpenOCD is started from the install
 * folder, left for a second, ended, and the devices are listed again. Everything is logged;
 * nothing is returned.
 */
#include "StLinkPresence.h"

#include "LogPalette.h"
#include "OrvTools.h"
#include "ProcessRunner.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace tw {

namespace {

constexpr quint16 kStVendorId = 0x0483;
// The product IDs OpenOCD's interface/stlink.cfg lists.
constexpr std::array<quint16, 8> kStLinkProductIds = {0x3744, 0x3748, 0x374B, 0x374D,
                                                      0x374E, 0x374F, 0x3752, 0x3753};
const std::array<QString, 3> kNameWords = {QStringLiteral("stlink"), QStringLiteral("st-link"),
                                           QStringLiteral("st link")};
const QString kOldVersionDesc = QStringLiteral("stm32 stlink");

const QString kVerdana = QStringLiteral("Verdana");
const QString kOpenOcdArguments =
    QStringLiteral("-f board/VRD_STM32F413VTGx.cfg -f interface/stlink.cfg ");

constexpr unsigned kRecoveryRunMs = 1000;
constexpr int kEndWaitSteps = 1000;

// Skipped when no QCoreApplication exists, so the check runs without one too.
void HandlePendingMessages() {
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents();
}

// With a null log the old-probe test is skipped and oldProbe is never written, which is how the
// second count can pass two nulls.
int CountCandidates(const QList<UsbDeviceRecord>& devices, ILogSink* oldProbeLog, bool* oldProbe) {
    int count = 0;
    for (const UsbDeviceRecord& device : devices) {
        if (!IsStLinkCandidate(device))
            continue;
        ++count;
        if (oldProbeLog != nullptr && IsOldOrCloneStLink(device)) {
            *oldProbe = true;
            oldProbeLog->WriteLog(QStringLiteral("ST Link - old version or CLONE\n\n"), kVerdana, 9,
                                  false, Palette::LightRed);
        }
        HandlePendingMessages();
    }
    return count;
}

void RunRecovery(ILogSink& log, const QString& installDir) {
    log.WriteLog(QStringLiteral("Trying to resurect USB enumeration of STLink\n"), kVerdana, 8,
                 false, Palette::Pink);
    const QString openocd = RecoveryOpenOcdPath(installDir);
    // Whether it started is not checked: a failed start just leaves the probe as it was.
    // OpenOCD looks for "-f" scripts in its working folder first, and a Linux build looks for
    // its own scripts only under ../share/openocd/scripts: started in the unpacked scripts
    // folder it finds the recovery board script and interface/stlink.cfg there.
    std::unique_ptr<StartedProcess> run = StartedProcess::Start(
        openocd, RecoveryOpenOcdArguments(), installDir + QStringLiteral("OpenOCD/scripts"));
    // The wait runs even when the start failed.
    WaitWithMessages(kRecoveryRunMs);
    if (!run)
        return;
    run->Terminate();
    // After Terminate, waits at most kEndWaitSteps rounds of one millisecond, about a second, for
    // OpenOCD to exit.
    for (int i = 0; i < kEndWaitSteps && run->Running(); ++i) {
        HandlePendingMessages();
        WaitWithMessages(1);
    }
}

} // namespace

bool IsStLinkCandidate(const UsbDeviceRecord& device) {
    if (device.vid != kStVendorId)
        return false;
    // A listed product ID decides at once; otherwise the lower-cased description must contain one
    // of the name words, so "ST-LINK/V2" under ST's vendor ID passes.
    if (std::find(kStLinkProductIds.begin(), kStLinkProductIds.end(), device.pid) !=
        kStLinkProductIds.end())
        return true;
    const QString desc = device.desc.toLower();
    return std::any_of(kNameWords.begin(), kNameWords.end(),
                       [&](const QString& word) { return desc.contains(word); });
}

bool IsOldOrCloneStLink(const UsbDeviceRecord& device) {
    // The instance part is the text after the last backslash of the device ID:
    // "USB\VID_0483&PID_3748\5&1A2B&0&3" gives "5&1A2B&0&3", whose "&" marks it as made up.
    const QString instance = device.deviceId.split(QLatin1Char('\\')).last().trimmed();
    return instance.contains(QLatin1Char('&')) && device.desc.toLower() == kOldVersionDesc;
}

QString RecoveryOpenOcdPath(const QString& installDir) {
    return installDir + QStringLiteral("OpenOCD/bin/openocd");
}

QStringList RecoveryOpenOcdArguments() {
    // Empty parts are dropped, so the trailing space yields exactly four arguments.
    return kOpenOcdArguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void LookForStLink(ILogSink& log, const UsbDeviceListing& listDevices, const QString& installDir) {
    const QList<UsbDeviceRecord> first = listDevices();
    log.WriteLog(QStringLiteral("\nlooking for ST Link\n"), kVerdana, 8, false, Palette::clSilver);
    bool oldProbe = false;
    // No candidate, several, or an old or clone one ends the check here without recovery.
    if (CountCandidates(first, &log, &oldProbe) != 1 || oldProbe)
        return;

    RunRecovery(log, installDir);

    // More than one candidate after the run, where there was one before, is logged as success.
    if (CountCandidates(listDevices(), nullptr, nullptr) > 1)
        log.WriteLog(QStringLiteral("Resurection Succesfull\n"), kVerdana, 8, false,
                     Palette::Green);
}

} // namespace tw
