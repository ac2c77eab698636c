#include "UpdateHelperProtocol.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace tw::update_helper {

QByteArray Line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject Parse(const QByteArray& line) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    return error.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
}

QJsonObject CheckedEvent(const UpdateCheckResult& result) {
    const UpdateInfo& info = result.info;
    return {
        {QStringLiteral("event"), QStringLiteral("checked")},
        {QStringLiteral("answered"), result.answered},
        {QStringLiteral("available"), result.available},
        {QStringLiteral("newVersion"), result.newVersionText},
        {QStringLiteral("reason"), result.reason},
        {QStringLiteral("version"), info.version},
        {QStringLiteral("url"), info.url.toString(QUrl::FullyEncoded)},
        {QStringLiteral("size"), QString::number(info.size)},
        {QStringLiteral("sha256"), QString::fromLatin1(info.sha256.toHex())},
        {QStringLiteral("format"), int(info.format)},
        {QStringLiteral("serial"), QString::number(info.serial)},
        {QStringLiteral("expires"),
         info.expires.isValid() ? info.expires.toString(Qt::ISODate) : QString()},
    };
}

UpdateCheckResult CheckResultOf(const QJsonObject& event) {
    UpdateCheckResult result;
    result.answered = event.value(QStringLiteral("answered")).toBool();
    result.available = event.value(QStringLiteral("available")).toBool();
    result.newVersionText = event.value(QStringLiteral("newVersion")).toString();
    result.reason = event.value(QStringLiteral("reason")).toString();
    UpdateInfo& info = result.info;
    info.version = event.value(QStringLiteral("version")).toString();
    info.url = QUrl(event.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    info.size = event.value(QStringLiteral("size")).toString().toLongLong();
    info.sha256 = QByteArray::fromHex(event.value(QStringLiteral("sha256")).toString().toLatin1());
    info.format = ControlFormat(event.value(QStringLiteral("format")).toInt());
    info.serial = event.value(QStringLiteral("serial")).toString().toLongLong();
    const QString expires = event.value(QStringLiteral("expires")).toString();
    if (!expires.isEmpty())
        info.expires = QDateTime::fromString(expires, Qt::ISODate);
    return result;
}

QStringList Arguments(const UpdateConfig& config, qint64 lastSerial) {
    return {QStringLiteral("--public-key"),
            QString::fromLatin1(config.publicKey.toHex()),
            QStringLiteral("--own-version"),
            config.ownVersion,
            QStringLiteral("--last-serial"),
            QString::number(lastSerial),
            QStringLiteral("--check-timeout-ms"),
            QString::number(config.checkTimeoutMs),
            QStringLiteral("--stall-timeout-ms"),
            QString::number(config.stallTimeoutMs),
            QStringLiteral("--floor-bytes-per-second"),
            QString::number(config.downloadFloorBytesPerSecond),
            QStringLiteral("--grace-ms"),
            QString::number(config.downloadGraceMs)};
}

bool ConfigOf(const QStringList& arguments, UpdateConfig* config, qint64* lastSerial,
              QString* reason) {
    if (arguments.size() % 2 != 0) {
        *reason = QStringLiteral("every option takes one value");
        return false;
    }
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        const QString& name = arguments[i];
        const QString& value = arguments[i + 1];
        bool ok = true;
        if (name == QLatin1String("--public-key")) {
            config->publicKey = QByteArray::fromHex(value.toLatin1());
            ok = config->publicKey.size() == 32 && value.size() == 64;
        } else if (name == QLatin1String("--own-version")) {
            config->ownVersion = value;
        } else if (name == QLatin1String("--last-serial")) {
            *lastSerial = value.toLongLong(&ok);
        } else if (name == QLatin1String("--check-timeout-ms")) {
            config->checkTimeoutMs = value.toInt(&ok);
        } else if (name == QLatin1String("--stall-timeout-ms")) {
            config->stallTimeoutMs = value.toInt(&ok);
        } else if (name == QLatin1String("--floor-bytes-per-second")) {
            config->downloadFloorBytesPerSecond = value.toLongLong(&ok);
        } else if (name == QLatin1String("--grace-ms")) {
            config->downloadGraceMs = value.toInt(&ok);
        } else {
            *reason = QStringLiteral("unknown option %1").arg(name);
            return false;
        }
        if (!ok) {
            *reason = QStringLiteral("bad value for %1: %2").arg(name, value);
            return false;
        }
    }
    return true;
}

} // namespace tw::update_helper
