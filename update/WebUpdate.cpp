#include "WebUpdate.h"

#include "FileReplace.h"
#include "UpdateVersion.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace tw {

bool IsAllowedUpdateUrl(const QUrl& url, QString* reason) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        *reason = QStringLiteral("\"%1\" is not a valid address").arg(url.toDisplayString());
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    QHostAddress address;
    if (scheme == QLatin1String("http") && address.setAddress(url.host()) && address.isLoopback())
        return true;
    *reason = QStringLiteral("\"%1\" is not an https address").arg(url.toDisplayString());
    return false;
}

QUrl ControlFileUrl(const QString& server, QString* reason) {
    QString text = server.trimmed();
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    QUrl url(text, QUrl::StrictMode);
    url.setPath(kControlFilePath);
    url.setQuery(QString());
    url.setFragment(QString());
    if (!IsAllowedUpdateUrl(url, reason))
        return {};
    return url;
}

WebUpdate::WebUpdate(UpdateConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        Stop(QStringLiteral("the server did not answer within %1 s")
                 .arg(config_.checkTimeoutMs / 1000.0));
    });
}

WebUpdate::~WebUpdate() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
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
        QString why;
        if (IsAllowedUpdateUrl(reply->url().resolved(to), &why))
            Q_EMIT reply->redirectAllowed();
        else
            Stop(QStringLiteral("the server redirected to a refused address: ") + why);
    });
    stopReason_.clear();
    reply_ = reply;
    return reply;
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
}

QString WebUpdate::ReplyError(QNetworkReply* reply) const {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        return QStringLiteral("the server answered %1 %2")
            .arg(status.toInt())
            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("the server stopped answering");
    return reply->errorString();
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
    deadline_.start(config_.checkTimeoutMs);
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
        QString why;
        if (file.status != ControlFileStatus::Verified) {
            result.reason = file.reason;
        } else {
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
    download_.clear();
    verified_ = false;
    received_ = 0;
    hash_.reset();
    QString reason;
    const QString folder = QFileInfo(targetExecutable).absolutePath();
    if (!check_.available)
        reason = QStringLiteral("there is no newer version to download");
    else if (!QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable())
        reason = QStringLiteral("cannot write beside %1: the folder is not writable")
                     .arg(targetExecutable);
    if (!reason.isEmpty()) {
        QTimer::singleShot(0, this, [this, reason] { Q_EMIT downloaded(false, reason); });
        return;
    }
    QNetworkReply* reply = Get(check_.info.url, config_.stallTimeoutMs);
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
    if (!reply_)
        return;
    const QByteArray data = reply_->readAll();
    if (data.isEmpty())
        return;
    if (received_ + data.size() > check_.info.size) {
        Stop(QStringLiteral("the server sends more than the announced %1 bytes")
                 .arg(check_.info.size));
        return;
    }
    received_ += data.size();
    hash_.addData(data);
    download_ += data;
    Q_EMIT progress(received_, check_.info.size);
}

void WebUpdate::DownloadFinished() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    reply->deleteLater();
    if (reply != reply_)
        return;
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
    verified_ = true;
    Q_EMIT downloaded(true, QString());
}

void WebUpdate::FailDownload(QString reason) {
    stopReason_.clear();
    download_.clear();
    verified_ = false;
    Q_EMIT downloaded(false, reason);
}

bool WebUpdate::Install(QString* reason) {
    const QByteArray bytes = std::exchange(download_, {});
    const bool verified = std::exchange(verified_, false);
    if (!verified) {
        *reason = QStringLiteral("there is no verified download to install");
        return false;
    }
    if (!IsNewerVersion(check_.info.version, config_.ownVersion)) {
        *reason = QStringLiteral("version %1 is not newer than the running %2")
                      .arg(check_.info.version, config_.ownVersion);
        return false;
    }
    return InstallExecutable(target_, bytes, reason);
}

bool InstallExecutable(const QString& target, const QByteArray& executable, QString* reason) {
    QString error;
    if (!WriteFileAtomically(target, executable, &error)) {
        *reason = QStringLiteral("cannot replace the program: ") + error;
        return false;
    }
    return true;
}

} // namespace tw
