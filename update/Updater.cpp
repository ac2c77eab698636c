#include "Updater.h"

#include "UpdateInstall.h"
#include "UpdateVersion.h"

#include <utility>

namespace tw {

QUrl ControlFileAddress(const QString& server, QString* reason) {
    QString text = server.trimmed();
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    QUrl url(text, QUrl::StrictMode);
    url.setPath(kControlFilePath);
    url.setQuery(QString());
    url.setFragment(QString());
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        *reason = QStringLiteral("\"%1\" is not a valid address").arg(url.toDisplayString());
        return {};
    }
    return url;
}

qint64 DownloadDeadlineMs(const UpdateConfig& config, qint64 size) {
    const qint64 floor = qMax<qint64>(config.downloadFloorBytesPerSecond, 1);
    return qMax(0, config.downloadGraceMs) + size / floor * 1000 + size % floor * 1000 / floor;
}

Updater::Updater(UpdateConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

bool Updater::InstallIfNewer(QString* reason) {
    if (!IsNewerVersion(check_.info.version, config_.ownVersion)) {
        *reason = QStringLiteral("version %1 is not newer than the running %2")
                      .arg(check_.info.version, config_.ownVersion);
        return false;
    }
    return InstallDownloadedFile(target_, std::exchange(newFile_, {}), reason);
}

} // namespace tw
