#pragma once
// The updater: fetches and verifies the control file, downloads the offered executable
// while checking its size and SHA-256, and writes it beside the old one and renames it over
// it. Every failure leaves the old executable as it was and gives a reason.

#include "ControlFile.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkReply;

namespace tw {

// The path of the control file on the update server.
inline const QString kControlFilePath =
    QStringLiteral("/download/zolvane_updates/tarnwick/TARNWICK.INF");

// An address the updater may fetch: https, or http to a loopback address (127.0.0.0/8,
// ::1). False with a reason otherwise.
bool IsAllowedUpdateUrl(const QUrl& url, QString* reason);
// The control file's address on `server` ("https://host[:port]"; any path in it is
// replaced by the control file's path). Invalid with a reason when the server is not allowed.
QUrl ControlFileUrl(const QString& server, QString* reason);

// The install step of an update: writes `executable` beside `target` and renames it over
// it, keeping the old file's permissions. False with a reason; the old file then stays.
bool InstallExecutable(const QString& target, const QByteArray& executable, QString* reason);

struct UpdateConfig {
    QByteArray publicKey; // 32-byte Ed25519 key the control file must be signed with
    QString ownVersion;   // the running version, dotted numbers ("1.0.0.18")
    int checkTimeoutMs = 5000;
    int stallTimeoutMs = 30000; // a download that receives nothing this long is given up
};

struct UpdateCheckResult {
    bool available = false; // verified and newer than the running version
    QString newVersionText; // the verified control file's version; empty when none
    QString reason;         // why nothing is available (failure or "not newer")
    UpdateInfo info;
};

class WebUpdate : public QObject {
    Q_OBJECT
public:
    explicit WebUpdate(UpdateConfig config, QObject* parent = nullptr);
    ~WebUpdate() override;

    const UpdateConfig& Config() const { return config_; }

    // Fetches the control file (at most `checkTimeoutMs`) and emits checked() once.
    void Check(const QUrl& controlUrl);
    const UpdateCheckResult& LastCheck() const { return check_; }

    // Downloads the executable of the last check, which must have found a newer version,
    // to replace `targetExecutable` (whose folder must be writable); emits progress() and
    // then downloaded() once.
    void Download(const QString& targetExecutable);
    // Writes the verified download beside the target executable and renames it over it
    // (keeping its permissions). False with a reason when there is nothing verified or the
    // write fails.
    bool Install(QString* reason);

    // Stops a running check or download; it then ends with a failure.
    void Abort();
    bool Busy() const { return !reply_.isNull(); }

Q_SIGNALS:
    void checked(const tw::UpdateCheckResult& result);
    void progress(qint64 received, qint64 total);
    void downloaded(bool ok, const QString& reason);

private:
    QNetworkReply* Get(const QUrl& url, int transferTimeoutMs);
    void CheckFinished();
    void DownloadData();
    void DownloadFinished();
    void FailDownload(QString reason); // by value: callers pass the member stopReason_
    void Stop(const QString& reason);
    QString ReplyError(QNetworkReply* reply) const;

    UpdateConfig config_;
    QNetworkAccessManager nam_;
    QPointer<QNetworkReply> reply_;
    QString stopReason_;
    QTimer deadline_;
    UpdateCheckResult check_;
    QByteArray controlBytes_;
    QString target_;
    QByteArray download_;
    bool verified_ = false;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    qint64 received_ = 0;
};

} // namespace tw
