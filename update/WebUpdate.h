#pragma once
// The updater in this process: fetches and verifies the control file, streams the offered
// executable into a new file beside the old one while hashing it, and once its size and SHA-256
// match renames it over the old one. Every failure leaves the old executable as it was, removes the
// new file and gives a reason.

#include "UpdateInstall.h"
#include "Updater.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkReply;

namespace tw {

// An address the updater may fetch: https, or http to a loopback address (127.0.0.0/8, ::1,
// or "localhost" when every address it resolves to is one of those). False with a reason
// otherwise.
bool IsAllowedUpdateUrl(const QUrl& url, QString* reason);
// The control file's address on `server` ("https://host[:port]"; any path in it is
// replaced by the control file's path). Invalid with a reason when the server is not allowed.
QUrl ControlFileUrl(const QString& server, QString* reason);

class WebUpdate : public Updater {
    Q_OBJECT
public:
    explicit WebUpdate(UpdateConfig config, QObject* parent = nullptr);
    ~WebUpdate() override;

    void Check(const QUrl& controlUrl) override;
    void Download(const QString& targetExecutable) override;
    bool Install(QString* reason) override;
    void Abort() override;
    bool Busy() const override { return !reply_.isNull(); }

    // Hands the verified download over to the caller, who installs or removes it: this
    // updater then forgets it. Empty when there is no verified download.
    QString TakeVerifiedDownload();

private:
    QNetworkReply* Get(const QUrl& url, int transferTimeoutMs);
    void CheckFinished();
    void DownloadData();
    void DownloadFinished();
    void FailDownload(QString reason); // by value: callers pass the member stopReason_
    void Discard();                    // removes the new file of a download
    void Stop(const QString& reason);
    void StartDeadline(qint64 ms, std::function<QString()> reason);
    QString ReplyError(QNetworkReply* reply) const;

    QNetworkAccessManager nam_;
    QPointer<QNetworkReply> reply_;
    QString stopReason_;
    QTimer deadline_;
    std::function<QString()> deadlineReason_;
    QUrl redirectedTo_; // the last redirect of the running request
    QByteArray controlBytes_;
    QFile download_;
    bool verified_ = false;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    qint64 received_ = 0;
};

} // namespace tw
