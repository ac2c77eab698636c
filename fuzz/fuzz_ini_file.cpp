// The INI file: writing one value into any file keeps every other line's bytes, the value
// reads back, and a write that is refused leaves the file as it was. The file lives in
// memory-backed /dev/shm, made once.
#include "IniFile.h"
#include "SettingsFileCheck.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir(QStringLiteral("/dev/shm/fuzz-ini-XXXXXX"));
    const QString path = dir.path() + QStringLiteral("/Tarnwick.ini");
    tw::fuzz::Pieces pieces(data, size);
    const QString section = pieces.NextText();
    const QString key = pieces.NextText();
    // A value the reader gives back as written: no blanks or quotes at its ends.
    const QString value = QStringLiteral("v") + QString::fromLatin1(pieces.Next().toHex());
    const QByteArray before = pieces.Next() + pieces.Next() + pieces.Next();
    tw::fuzz::WriteAll(path, before);

    tw::TIniFile ini(path);
    bool written = true;
    try {
        ini.WriteString(section, key, value);
    } catch (const tw::TIniFileError&) {
        written = false;
    }
    if (!tw::fuzz::CheckWrite(path, before, written, section + QLatin1Char('/') + key))
        return 0;
    if (ini.ReadString(section, key, QStringLiteral("\x01")) != value)
        tw::fuzz::Fail("the value does not read back", section + QLatin1Char('/') + key);
    return 0;
}
