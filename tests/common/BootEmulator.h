#pragma once
// The emulated STM32 UART bootloader (tests/bootemu) run for one test: started with its flash
// image in a temporary folder, its pseudo-terminal read from the first line it prints, and
// stopped again (SIGTERM) so that it writes the flash image out.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tw::test {

class BootEmulator {
public:
    explicit BootEmulator(const QString& program) : mProgram(program) {}
    ~BootEmulator() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.kill();
            mProcess.waitForFinished(5000);
        }
    }

    // False (with Problem() set) when the emulator did not come up with a port.
    bool Start(const QStringList& options = {}) {
        if (!mDir.isValid()) {
            mProblem = QStringLiteral("no temporary folder");
            return false;
        }
        mProcess.setProcessChannelMode(QProcess::SeparateChannels);
        mProcess.start(mProgram, QStringList{QStringLiteral("--image"), ImagePath()} + options);
        if (!mProcess.waitForStarted(5000)) {
            mProblem = mProcess.errorString();
            return false;
        }
        while (!mProcess.canReadLine() && mProcess.waitForReadyRead(5000)) {
        }
        mBanner = QString::fromUtf8(mProcess.readLine()).trimmed();
        const qsizetype at = mBanner.lastIndexOf(QLatin1String(" port "));
        mPort = at < 0 ? QString() : mBanner.mid(at + 6);
        if (mPort.isEmpty())
            mProblem = QStringLiteral("no port in \"%1\": %2")
                           .arg(mBanner, QString::fromUtf8(mProcess.readAllStandardError()));
        return !mPort.isEmpty();
    }

    // The chip's flash at power-up (before Start): what it held before the test.
    bool Preload(const QByteArray& flash) {
        QFile f(ImagePath());
        return f.open(QIODevice::WriteOnly) && f.write(flash) == flash.size() && f.flush();
    }

    QString Port() const { return mPort; }
    QString Banner() const { return mBanner; }
    QString Problem() const { return mProblem; }
    QString ImagePath() const { return mDir.filePath(QStringLiteral("flash.bin")); }

    // Ends the emulator (it writes its flash out as it ends) and returns the flash image.
    QByteArray StopAndReadFlash() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.terminate();
            mProcess.waitForFinished(5000);
        }
        QFile f(ImagePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString mProgram;
    QTemporaryDir mDir;
    QProcess mProcess;
    QString mBanner, mPort, mProblem;
};

// True when `flash` (starting at 0x08000000) holds `bytes` at `address` and is erased (0xFF)
// everywhere else; `why` says where it differs.
inline bool FlashHolds(const QByteArray& flash, quint32 address, const QByteArray& bytes,
                       QString* why) {
    const qint64 offset = qint64(address) - 0x08000000;
    if (offset < 0 || offset + bytes.size() > flash.size()) {
        *why = QStringLiteral("image of %1 bytes cannot hold %2 bytes at offset %3")
                   .arg(flash.size())
                   .arg(bytes.size())
                   .arg(offset);
        return false;
    }
    for (qint64 i = 0; i < flash.size(); ++i) {
        const bool inside = i >= offset && i < offset + bytes.size();
        const char want = inside ? bytes.at(i - offset) : char(0xFF);
        if (flash.at(i) != want) {
            *why = QStringLiteral("flash offset 0x%1 holds 0x%2, expected 0x%3")
                       .arg(i, 0, 16)
                       .arg(quint8(flash.at(i)), 2, 16, QLatin1Char('0'))
                       .arg(quint8(want), 2, 16, QLatin1Char('0'));
            return false;
        }
    }
    return true;
}

} // namespace tw::test
