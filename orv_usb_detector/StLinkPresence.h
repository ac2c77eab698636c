#pragma once
// Before every upload: the ST-Link probes on the USB bus. Old or clone probes are reported;
// a lone probe is made to enumerate again by running OpenOCD against it for a second.

#include "LogSink.h"
#include "UsbLister.h"

#include <QList>
#include <QString>
#include <functional>

namespace tw {

// One listing of the USB devices (ListUsbDevices on the loaded lister, or a test's list).
using UsbDeviceListing = std::function<QList<UsbDeviceRecord>()>;

// ST's vendor ID and one of the probe's product IDs, or a description naming an ST-Link.
bool IsStLinkCandidate(const UsbDeviceRecord& device);

// A candidate whose instance part was made up by the system (no usable serial number) and
// whose description is exactly "STM32 STLink": an old probe or a clone.
bool IsOldOrCloneStLink(const UsbDeviceRecord& device);

// OpenOCD of the program's folder and its arguments for the recovery run.
QString RecoveryOpenOcdPath(const QString& installDir);
QStringList RecoveryOpenOcdArguments();

// The whole check; advisory only, whatever it finds the upload goes on. The recovery ends
// only the OpenOCD it started itself, never another OpenOCD of the user.
void LookForStLink(ILogSink& log, const UsbDeviceListing& listDevices, const QString& installDir);

} // namespace tw
