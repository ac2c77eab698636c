// The option store: writing one value into any store file keeps every other line's bytes,
// and the value reads back with its type. The file lives in memory-backed /dev/shm.
#include "RegStore.h"
#include "SettingsFileCheck.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir(QStringLiteral("/dev/shm/fuzz-reg-XXXXXX"));
    const QString path = dir.path() + QStringLiteral("/Tarnwick.reg");
    tw::fuzz::Pieces pieces(data, size);
    const QString subkey = pieces.NextText();
    const QString name = pieces.NextText();
    const QByteArray raw = pieces.Next();
    const bool asNumber = raw.size() % 2 == 1;
    const tw::RegValue value = asNumber ? tw::RegValue::DWord(quint32(qHash(raw)))
                                        : tw::RegValue::String(QString::fromUtf8(raw));
    const QByteArray before = pieces.Next() + pieces.Next() + pieces.Next();
    tw::fuzz::WriteAll(path, before);

    tw::TRegStore store(path, QStringLiteral("Tarnwick"));
    if (!tw::fuzz::CheckWrite(path, before, store.Write(subkey, name, value),
                              subkey + QLatin1Char('/') + name))
        return 0;
    const std::optional<tw::RegValue> back = store.Read(subkey, name);
    if (!back || back->type != value.type || back->number != value.number ||
        back->text != value.text)
        tw::fuzz::Fail("the value does not read back", subkey + QLatin1Char('/') + name);
    return 0;
}
