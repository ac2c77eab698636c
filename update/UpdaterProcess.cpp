#include "UpdaterProcess.h"

#include "UpdateHelperProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>

namespace tw {

namespace helper = update_helper;

namespace {

constexpr qint64 kAbortWaitMs = 3000;

// A file in the same folder as `target`.
bool IsBeside(const QString& file, const QString& target) {
    return !file.isEmpty() && QFileInfo(file).absolutePath() == QFileInfo(target).absolutePath();
}

// The helper in `folder`, when there is an executable one.
QString HelperIn(const QString& folder) {
    const QFileInfo candidate(QDir(folder).filePath(helper::kHelperName));
    return candidate.isFile() && candidate.isExecutable() ? candidate.absoluteFilePath()
                                                          : QString();
}

} // namespace

QString UpdateHelperOf(const QString& program) {
    if (program.isEmpty())
        return {};
    const QString dir = QFileInfo(program).absolutePath();
    if (const QString beside = HelperIn(dir); !beside.isEmpty())
        return beside;
    return HelperIn(
        QDir::cleanPath(dir + QStringLiteral("/../") + QStringLiteral(TARNWICK_PRIVATE_LIBDIR)));
}

QString FindUpdateHelper(const QString& executable) {
    for (const QString& program : {executable, QCoreApplication::applicationFilePath()})
        if (const QString helper = UpdateHelperOf(program); !helper.isEmpty())
            return helper;
    return HelperIn(QStringLiteral(TARNWICK_INSTALLED_PRIVATE_DIR));
}

UpdaterProcess::UpdaterProcess(UpdateConfig config, QString helper, QObject* parent)
    : Updater(std::move(config), parent), helper_(std::move(helper)) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &UpdaterProcess::Read);
    connect(&process_, &QProcess::finished, this, &UpdaterProcess::Ended);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Finish(QStringLiteral("the update helper %1 did not start: %2")
                       .arg(helper_, process_.errorString()));
    });
}

UpdaterProcess::~UpdaterProcess() {
    process_.disconnect(this);
    EndHelper();
    Discard();
}

void UpdaterProcess::EndHelper() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.closeWriteChannel(); // the helper ends and removes what it was writing
    if (!process_.waitForFinished(3000))
        process_.kill();
    process_.waitForFinished(1000);
}

bool UpdaterProcess::Start(QString* reason) {
    if (process_.state() != QProcess::NotRunning && !released_)
        return true;
    EndHelper(); // one told to end goes first
    released_ = false;
    if (helper_.isEmpty() || !QFileInfo(helper_).isFile()) {
        *reason = QStringLiteral("the update helper %1 is missing")
                      .arg(helper_.isEmpty() ? helper::kHelperName : helper_);
        return false;
    }
    // The helper is told the serial accepted so far; one that cannot be read is not "none".
    const std::optional<qint64> lastSerial = config_.serials ? config_.serials->LastSerial() : 0;
    if (!lastSerial) {
        *reason = UnreadableSerialReason();
        return false;
    }
    buffer_.clear();
    process_.start(helper_, helper::Arguments(config_, *lastSerial));
    return true; // a failed start is reported through errorOccurred
}

void UpdaterProcess::Send(const QJsonObject& command) {
    process_.write(helper::Line(command));
}

void UpdaterProcess::Check(const QUrl& controlUrl) {
    Abort();
    check_ = {};
    QString reason;
    if (!Start(&reason)) {
        check_.reason = reason;
        QTimer::singleShot(0, this, [this, result = check_] { Q_EMIT checked(result); });
        return;
    }
    pending_ = Pending::Check;
    Send({{QStringLiteral("cmd"), QStringLiteral("check")},
          {QStringLiteral("id"), ++requestId_},
          {QStringLiteral("url"), controlUrl.toString(QUrl::FullyEncoded)}});
}

void UpdaterProcess::Download(const QString& targetExecutable) {
    Abort();
    target_ = targetExecutable;
    QString reason;
    if (!check_.available)
        reason = QStringLiteral("there is no newer version to download");
    else if (process_.state() == QProcess::NotRunning || released_)
        // The helper that checked keeps the offer; a new one would have to check again.
        reason = QStringLiteral("the update helper ended after the check; check again");
    if (!reason.isEmpty()) {
        QTimer::singleShot(0, this, [this, reason] { Q_EMIT downloaded(false, reason); });
        return;
    }
    pending_ = Pending::Download;
    Send({{QStringLiteral("cmd"), QStringLiteral("download")},
          {QStringLiteral("id"), ++requestId_},
          {QStringLiteral("target"), targetExecutable}});
}

void UpdaterProcess::Abort() {
    if (pending_ == Pending::None) {
        Discard();
        return;
    }
    // The request ends here and now. A download is waited for (briefly) until the helper has
    // removed what it wrote, so that nothing is left beside the program once this returns.
    if (process_.state() != QProcess::NotRunning) {
        Send({{QStringLiteral("cmd"), QStringLiteral("abort")}});
        if (pending_ == Pending::Download) {
            abortedId_ = requestId_;
            QElapsedTimer waited;
            waited.start();
            while (abortedId_ != 0 && waited.elapsed() < kAbortWaitMs &&
                   process_.waitForReadyRead(int(kAbortWaitMs - waited.elapsed())))
                Read();
            abortedId_ = 0;
        }
    }
    Finish(QStringLiteral("stopped by the user"));
}

void UpdaterProcess::Release() {
    if (pending_ == Pending::None && process_.state() != QProcess::NotRunning && !released_) {
        released_ = true;
        process_.closeWriteChannel();
    }
}

bool UpdaterProcess::Install(QString* reason) {
    if (newFile_.isEmpty()) {
        *reason = QStringLiteral("there is no verified download to install");
        return false;
    }
    if (!InstallIfNewer(reason)) {
        Discard();
        return false;
    }
    return true;
}

void UpdaterProcess::Read() {
    buffer_ += process_.readAllStandardOutput();
    qsizetype start = 0;
    for (qsizetype end; (end = buffer_.indexOf('\n', start)) >= 0; start = end + 1)
        Event(helper::Parse(buffer_.mid(start, end - start)));
    buffer_.remove(0, start);
    if (buffer_.size() > helper::kMaxLineBytes) {
        buffer_.clear();
        process_.kill(); // ends the request through Ended()
    }
}

void UpdaterProcess::Event(const QJsonObject& event) {
    const QString name = event.value(QStringLiteral("event")).toString();
    // The end of a download being aborted: a download that was complete all the same is not
    // wanted any more.
    if (name == QLatin1String("downloaded") && abortedId_ != 0 &&
        event.value(QStringLiteral("id")).toInt() == abortedId_) {
        abortedId_ = 0;
        const QString file = event.value(QStringLiteral("file")).toString();
        if (event.value(QStringLiteral("ok")).toBool() && IsBeside(file, target_))
            QFile::remove(file);
        return;
    }
    // Only the events of the running request count; an aborted one's end is already told.
    if (name != QLatin1String("serial") && event.value(QStringLiteral("id")).toInt() != requestId_)
        return;
    if (name == QLatin1String("serial")) {
        const qint64 serial = event.value(QStringLiteral("serial")).toString().toLongLong();
        // Only over a kept serial that reads: the helper started from it.
        const std::optional<qint64> kept =
            config_.serials ? config_.serials->LastSerial() : std::nullopt;
        if (kept && serial > *kept)
            config_.serials->SetLastSerial(serial);
    } else if (name == QLatin1String("checked") && pending_ == Pending::Check) {
        pending_ = Pending::None;
        check_ = helper::CheckResultOf(event);
        Q_EMIT checked(check_);
    } else if (name == QLatin1String("progress") && pending_ == Pending::Download) {
        Q_EMIT progress(event.value(QStringLiteral("received")).toString().toLongLong(),
                        event.value(QStringLiteral("total")).toString().toLongLong());
    } else if (name == QLatin1String("downloaded") && pending_ == Pending::Download) {
        pending_ = Pending::None;
        const QString file = event.value(QStringLiteral("file")).toString();
        const bool ok = event.value(QStringLiteral("ok")).toBool();
        // The helper writes beside the target only; anything else is not taken.
        if (ok && IsBeside(file, target_)) {
            newFile_ = file;
            Q_EMIT downloaded(true, QString());
        } else {
            // A file named outside the folder is left alone: it is not ours to remove.
            Q_EMIT downloaded(false, ok ? QStringLiteral("the update helper wrote the download "
                                                         "outside the program's folder")
                                        : event.value(QStringLiteral("reason")).toString());
        }
    }
}

void UpdaterProcess::Ended() {
    const QString why =
        process_.exitStatus() == QProcess::CrashExit
            ? QStringLiteral("the update helper stopped unexpectedly")
            : QStringLiteral("the update helper ended with code %1").arg(process_.exitCode());
    Finish(why);
}

void UpdaterProcess::Finish(const QString& reason) {
    const Pending pending = std::exchange(pending_, Pending::None);
    if (pending == Pending::Check) {
        check_ = {};
        check_.reason = reason;
        Q_EMIT checked(check_);
    } else if (pending == Pending::Download) {
        Q_EMIT downloaded(false, reason);
    }
}

void UpdaterProcess::Discard() {
    if (!newFile_.isEmpty())
        QFile::remove(std::exchange(newFile_, {}));
}

} // namespace tw
