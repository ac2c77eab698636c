#include "WebUpdate.h"

#include "FileReplace.h"
#include "UpdateVersion.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStorageInfo>
#include <limits>

namespace tw {

namespace {

// Qt's reads are not held back for a slow disk beyond this.
constexpr qint64 kReadBufferSize = 1024 * 1024;

bool IsLocalhostName(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return false;
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return false;
    for (const QHostAddress& address : info.addresses())
        if (!address.isLoopback())
            return false;
    return true;
}

QString Bytes(qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes);
}

QString Duration(qint64 ms) {
    if (ms < 60000)
        return QStringLiteral("%1 s").arg(QLocale::c().toString(ms / 1000.0, 'g', 3));
    const qint64 s = (ms + 500) / 1000;
    return s % 60 ? QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60)
                  : QStringLiteral("%1 min").arg(s / 60);
}

} // namespace

bool IsAllowedUpdateUrl(const QUrl& url, QString* reason) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        *reason = QStringLiteral("\"%1\" is not a valid address").arg(url.toDisplayString());
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme == QLatin1String("http")) {
        QHostAddress address;
        if (address.setAddress(url.host()) ? address.isLoopback() : IsLocalhostName(url.host()))
            return true;
        *reason = QStringLiteral("\"%1\" is not an https address; plain http is accepted only "
                                 "for this machine: 127.0.0.0/8, ::1 and localhost")
                      .arg(url.toDisplayString());
        return false;
    }
    *reason = QStringLiteral("\"%1\" is not an https address").arg(url.toDisplayString());
    return false;
}

QUrl ControlFileUrl(const QString& server, QString* reason) {
    const QUrl url = ControlFileAddress(server, reason);
    if (url.isEmpty() || !IsAllowedUpdateUrl(url, reason))
        return {};
    return url;
}

WebUpdate::WebUpdate(UpdateConfig config, QObject* parent) : Updater(std::move(config), parent) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { Stop(deadlineReason_()); });
}

WebUpdate::~WebUpdate() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    Discard();
}

QNetworkReply* WebUpdate::Get(const QUrl& url, int transferTimeoutMs) {
    QNetworkRequest request(url);
    // Every redirect is checked against the same rule as the first address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("TWebUpdate"));
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = nam_.get(request);
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& to) {
        redirectedTo_ = reply->url().resolved(to);
        QString why;
        if (IsAllowedUpdateUrl(redirectedTo_, &why))
            Q_EMIT reply->redirectAllowed();
        else
            Stop(QStringLiteral("the server redirected to a refused address: ") + why);
    });
    stopReason_.clear();
    redirectedTo_.clear();
    reply_ = reply;
    return reply;
}

void WebUpdate::StartDeadline(qint64 ms, std::function<QString()> reason) {
    deadlineReason_ = std::move(reason);
    deadline_.start(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
}

void WebUpdate::Stop(const QString& reason) {
    if (!reply_)
        return;
    if (stopReason_.isEmpty())
        stopReason_ = reason;
    reply_->abort(); // finishes the reply at once
}

void WebUpdate::Abort() {
    Stop(QStringLiteral("stopped by the user"));
    if (!reply_)
        Discard();
}

QString WebUpdate::ReplyError(QNetworkReply* reply) const {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    const QString why =
        reply->error() == QNetworkReply::OperationCanceledError
            ? QStringLiteral("the server stopped answering")
            : (code && code != 200
                   ? QStringLiteral("the server answered %1 %2")
                         .arg(code)
                         .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                  .toString())
                   : reply->errorString());
    if (redirectedTo_.isEmpty())
        return why;
    // After a redirect the status is still the redirect's when the next request failed.
    const bool staleStatus = code >= 300 && code < 400 && reply->error() != QNetworkReply::NoError;
    return QStringLiteral("the server redirected to %1, which failed: %2")
        .arg(redirectedTo_.toDisplayString(), staleStatus ? reply->errorString() : why);
}

void WebUpdate::Check(const QUrl& controlUrl) {
    Abort();
    check_ = {};
    controlBytes_.clear();
    QString reason;
    if (!IsAllowedUpdateUrl(controlUrl, &reason)) {
        check_.reason = reason;
        QTimer::singleShot(0, this, [this, result = check_] { Q_EMIT checked(result); });
        return;
    }
    QNetworkReply* reply = Get(controlUrl, config_.checkTimeoutMs);
    StartDeadline(config_.checkTimeoutMs, [this] {
        return QStringLiteral("the server did not answer within %1 s")
            .arg(config_.checkTimeoutMs / 1000.0);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        controlBytes_ += reply->readAll();
        if (controlBytes_.size() > kMaxControlFileSize)
            Stop(QStringLiteral("the control file is too large"));
    });
    connect(reply, &QNetworkReply::finished, this, &WebUpdate::CheckFinished);
}

void WebUpdate::CheckFinished() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    reply->deleteLater();
    if (reply != reply_)
        return;
    reply_.clear();
    deadline_.stop();
    UpdateCheckResult result;
    if (!stopReason_.isEmpty()) {
        result.reason = stopReason_;
    } else if (reply->error() != QNetworkReply::NoError ||
               reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        result.reason = ReplyError(reply);
    } else {
        controlBytes_ += reply->readAll();
        const ControlFileCheck file = ReadControlFile(controlBytes_, config_.publicKey);
        const std::optional<qint64> lastSerial =
            config_.serials ? config_.serials->LastSerial() : 0;
        QString why;
        if (file.status != ControlFileStatus::Verified) {
            result.reason = file.reason;
        } else if (!lastSerial) {
            result.reason = UnreadableSerialReason();
        } else if (!IsControlFileCurrent(file.info, QDateTime::currentDateTimeUtc(), *lastSerial,
                                         &why)) {
            result.reason = why;
        } else {
            if (config_.serials && file.info.serial > *lastSerial)
                config_.serials->SetLastSerial(file.info.serial);
            result.answered = true;
            result.info = file.info;
            result.newVersionText = file.info.version;
            if (!IsNewerVersion(file.info.version, config_.ownVersion))
                result.reason = QStringLiteral("version %1 is not newer than the running %2")
                                    .arg(file.info.version, config_.ownVersion);
            else if (!IsAllowedUpdateUrl(file.info.url, &why))
                result.reason = why;
            else
                result.available = true;
        }
    }
    stopReason_.clear();
    controlBytes_.clear();
    check_ = result;
    Q_EMIT checked(result);
}

void WebUpdate::Download(const QString& targetExecutable) {
    Abort();
    target_ = targetExecutable;
    verified_ = false;
    received_ = 0;
    hash_.reset();
    QString reason;
    const QString folder = QFileInfo(targetExecutable).absolutePath();
    const qint64 size = check_.info.size;
    const QStorageInfo storage(folder);
    if (!check_.available) {
        reason = QStringLiteral("there is no newer version to download");
    } else if (!QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable()) {
        reason = QStringLiteral("cannot write beside %1: the folder is not writable")
                     .arg(targetExecutable);
    } else if (storage.isValid() && storage.bytesAvailable() >= 0 &&
               storage.bytesAvailable() < size) {
        reason = QStringLiteral("No space left on device: the new version needs %1, %2 has %3 "
                                "free")
                     .arg(Bytes(size), folder, Bytes(storage.bytesAvailable()));
    } else if (QString error; !CreateNewFileBeside(targetExecutable, &newFile_, &error)) {
        reason = QStringLiteral("cannot write beside %1: %2").arg(targetExecutable, error);
    } else {
        download_.setFileName(newFile_);
        if (!download_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            reason = QStringLiteral("cannot write %1: %2").arg(newFile_, download_.errorString());
    }
    if (!reason.isEmpty()) {
        Discard();
        QTimer::singleShot(0, this, [this, reason] { Q_EMIT downloaded(false, reason); });
        return;
    }
    QNetworkReply* reply = Get(check_.info.url, config_.stallTimeoutMs);
    reply->setReadBufferSize(kReadBufferSize);
    const qint64 allowed = DownloadDeadlineMs(config_, size);
    StartDeadline(allowed, [this, allowed, size] {
        return QStringLiteral("the download did not end within %1, the time allowed for %2 at "
                              "%3/s at least: the server sends too slowly (%4 arrived)")
            .arg(Duration(allowed), Bytes(size), Bytes(config_.downloadFloorBytesPerSecond),
                 Bytes(received_));
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() != check_.info.size &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
            Stop(QStringLiteral("the server offers %1 bytes, the control file announces %2")
                     .arg(length.toLongLong())
                     .arg(check_.info.size));
    });
    connect(reply, &QNetworkReply::readyRead, this, &WebUpdate::DownloadData);
    connect(reply, &QNetworkReply::finished, this, &WebUpdate::DownloadFinished);
}

void WebUpdate::DownloadData() {
    if (!reply_ || !stopReason_.isEmpty())
        return;
    const QByteArray data = reply_->readAll();
    if (data.isEmpty())
        return;
    if (received_ + data.size() > check_.info.size) {
        Stop(QStringLiteral("the server sends more than the announced %1 bytes")
                 .arg(check_.info.size));
        return;
    }
    QString error;
    if (!WriteAll(download_, data, &error)) {
        Stop(QStringLiteral("cannot write the download to %1: %2").arg(newFile_, error));
        return;
    }
    received_ += data.size();
    hash_.addData(data);
    Q_EMIT progress(received_, check_.info.size);
}

void WebUpdate::DownloadFinished() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    reply->deleteLater();
    if (reply != reply_)
        return;
    deadline_.stop();
    const bool ok = stopReason_.isEmpty() && reply->error() == QNetworkReply::NoError &&
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    if (ok)
        DownloadData();
    reply_.clear();
    if (!stopReason_.isEmpty())
        return FailDownload(stopReason_);
    if (!ok)
        return FailDownload(QStringLiteral("the download failed: ") + ReplyError(reply));
    if (received_ != check_.info.size)
        return FailDownload(
            QStringLiteral("the download has %1 bytes, the control file announces %2")
                .arg(received_)
                .arg(check_.info.size));
    if (hash_.result() != check_.info.sha256)
        return FailDownload(
            QStringLiteral("the download's SHA-256 does not match the control file"));
    download_.close();
    if (download_.error() != QFileDevice::NoError)
        return FailDownload(QStringLiteral("cannot write the download to %1: %2")
                                .arg(newFile_, download_.errorString()));
    verified_ = true;
    Q_EMIT downloaded(true, QString());
}

void WebUpdate::FailDownload(QString reason) {
    stopReason_.clear();
    Discard();
    Q_EMIT downloaded(false, reason);
}

void WebUpdate::Discard() {
    verified_ = false;
    download_.close();
    if (!newFile_.isEmpty())
        QFile::remove(std::exchange(newFile_, {}));
}

QString WebUpdate::TakeVerifiedDownload() {
    if (!verified_)
        return {};
    verified_ = false;
    download_.close();
    return std::exchange(newFile_, {});
}

bool WebUpdate::Install(QString* reason) {
    if (!verified_) {
        *reason = QStringLiteral("there is no verified download to install");
        Discard();
        return false;
    }
    verified_ = false;
    if (!InstallIfNewer(reason)) {
        Discard();
        return false;
    }
    return true;
}

} // namespace tw
