#pragma once
// What the window and the updater dialog ask of an updater: check the control file, download
// the offered executable beside the running one, install it. Two kinds answer: WebUpdate does
// the work in this process; UpdaterProcess hands it to the update helper, a small process of
// its own, so that the window never loads the network and TLS libraries.

#include "ControlFile.h"
#include "UpdateSerial.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

namespace tw {

// The path of the control file on the update server.
inline const QString kControlFilePath =
    QStringLiteral("/download/zolvane_updates/tarnwick/TARNWICK.INF");

struct UpdateConfig {
    QByteArray publicKey; // 32-byte Ed25519 key the control file must be signed with
    QString ownVersion;   // the running version, dotted numbers ("1.0.0.18")
    int checkTimeoutMs = 5000;
    int stallTimeoutMs = 30000; // a download that receives nothing this long is given up
    // A download, however steadily it trickles, ends when it has taken longer than
    // `downloadGraceMs` plus the announced size at `downloadFloorBytesPerSecond`.
    qint64 downloadFloorBytesPerSecond = 32 * 1024;
    int downloadGraceMs = 60000;
    // Keeps the highest control-file serial accepted; without one, nothing is kept across
    // runs.
    std::shared_ptr<IUpdateSerialStore> serials;
};

struct UpdateCheckResult {
    bool answered = false;  // a verified, current control file was read (whatever version)
    bool available = false; // verified and newer than the running version
    QString newVersionText; // the verified control file's version; empty when none
    QString reason;         // why nothing is available (failure or "not newer")
    UpdateInfo info;
};

// The control file's address on `server` ("https://host[:port]"; a missing scheme means
// https; any path in it is replaced by the control file's path). Whether the address may be
// fetched is the updater's question (IsAllowedUpdateUrl); invalid with a reason only when the
// text is no address at all.
QUrl ControlFileAddress(const QString& server, QString* reason);

// The time a download of `size` bytes is given under `config`, in milliseconds.
qint64 DownloadDeadlineMs(const UpdateConfig& config, qint64 size);

class Updater : public QObject {
    Q_OBJECT
public:
    explicit Updater(UpdateConfig config, QObject* parent = nullptr);

    const UpdateConfig& Config() const { return config_; }

    // Fetches the control file (at most `checkTimeoutMs`) and emits checked() once.
    virtual void Check(const QUrl& controlUrl) = 0;
    const UpdateCheckResult& LastCheck() const { return check_; }

    // Downloads the executable of the last check, which must have found a newer version,
    // into a new file beside `targetExecutable` (whose folder must be writable and have room
    // for it); emits progress() and then downloaded() once.
    virtual void Download(const QString& targetExecutable) = 0;
    // Renames the verified download over the target executable (keeping its permissions).
    // False with a reason when there is nothing verified or the rename fails.
    virtual bool Install(QString* reason) = 0;
    // The new file the download is written into; empty when there is none.
    const QString& DownloadFile() const { return newFile_; }

    // Stops a running check or download (it then ends with a failure) and removes a
    // download that was not installed.
    virtual void Abort() = 0;
    virtual bool Busy() const = 0;
    // Frees what the updater holds between requests (the helper's process); a later check
    // starts afresh, and a download needs the check before it again.
    virtual void Release() {}

Q_SIGNALS:
    void checked(const tw::UpdateCheckResult& result);
    void progress(qint64 received, qint64 total);
    void downloaded(bool ok, const QString& reason);

protected:
    // Renames the download over the target when the last check's version is newer than the
    // running one. False with a reason otherwise; a download refused for its version is still
    // in `newFile_` for the caller to remove.
    bool InstallIfNewer(QString* reason);

    UpdateConfig config_;
    UpdateCheckResult check_; // of the last check
    QString target_;          // the executable the download replaces
    QString newFile_;         // the download's file beside it
};

} // namespace tw
