#include "UpdateSerial.h"

namespace tw {

QString UnreadableSerialReason() {
    return QStringLiteral("the serial number of the last accepted control file cannot be read "
                          "from the settings; no update is accepted until it can be read");
}

std::optional<qint64> OptionSerialStore::LastSerial() const {
    const std::optional<QString> text = read_();
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return 0;
    bool ok = false;
    const qint64 serial = trimmed.toLongLong(&ok);
    if (!ok || serial <= 0)
        return std::nullopt;
    return serial;
}

void OptionSerialStore::SetLastSerial(qint64 serial) {
    write_(QString::number(serial));
}

} // namespace tw
