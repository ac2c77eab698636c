#include "UpdateSettings.h"

namespace tw {

QString DottedOwnVersion(const QString& versionText) {
    return QString(versionText).remove(QStringLiteral("ver."));
}

UpdateConfig ProgramUpdateConfig(const QString& versionText,
                                 std::function<std::optional<QString>()> readSerial,
                                 std::function<void(const QString&)> writeSerial) {
    UpdateConfig config;
    config.publicKey = BuiltInUpdatePublicKey();
    config.ownVersion = DottedOwnVersion(versionText);
    config.serials =
        std::make_shared<OptionSerialStore>(std::move(readSerial), std::move(writeSerial));
    return config;
}

} // namespace tw
