#include "Updater.h"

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

} // namespace tw
