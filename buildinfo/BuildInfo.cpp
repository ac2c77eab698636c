#include "BuildInfo.h"

#include "OrvTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <limits>
#include <stdexcept>

namespace tw {

namespace {

[[noreturn]] void ThrowFileError(const QString& what, const QString& path, const QFile& file) {
    throw std::runtime_error(QStringLiteral("%1 \"%2\". %3")
                                 .arg(what, QDir::toNativeSeparators(path), file.errorString())
                                 .toStdString());
}

// The hexadecimal digits of a region length; -1 when empty, not hexadecimal or too large.
qint32 ParseHexLength(const QString& digits) {
    if (digits.isEmpty())
        return -1;
    quint64 value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return -1;
        value = value * 16 + quint64(digit);
        if (value > quint64(std::numeric_limits<qint32>::max()))
            return -1;
    }
    return qint32(value);
}

// Where the search for a region starts and the name cut off there: the line of the region
// named exactly `name`; else the line of the first region whose name holds it, cut after its
// whole name (so "RAM_D1" does not leave "_D1" to be taken for the origin); else the whole
// table searched for the letters.
struct RegionStart {
    QString text;
    QString name;
};

RegionStart FindRegion(const QString& table, const QString& name) {
    RegionStart containing{table, name};
    bool foundContaining = false;
    qsizetype lineStart = 0;
    while (lineStart < table.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < table.size() && table[lineEnd] != u'\r' && table[lineEnd] != u'\n')
            ++lineEnd;
        const QString first =
            table.mid(lineStart, lineEnd - lineStart).simplified().section(u' ', 0, 0);
        if (first == name)
            return {table.mid(lineStart), name};
        if (!foundContaining && first.contains(name)) {
            containing = {table.mid(lineStart), first};
            foundContaining = true;
        }
        lineStart = lineEnd + 1;
    }
    return containing;
}

} // namespace

QString ReadTextFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot open file"), path, file);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        ThrowFileError(QStringLiteral("Cannot read file"), path, file);
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(bytes);
}

QStringList SplitTextLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

qint32 MapRegionLength(const QString& table, const QString& name) {
    RegionStart region = FindRegion(table, name);
    QString& text = region.text;
    CutAtFirst(text, region.name);
    CutAtFirst(text, QStringLiteral(" ")); // origin
    QString length = CutAtFirst(text, QStringLiteral(" "));
    CutAtFirst(length, QStringLiteral("x")); // the "0" of "0x"
    return ParseHexLength(length);
}

void ParseLinkerMap(const QString& mapText, BuildInfo& info) {
    QString text = mapText;
    CutAtFirst(text, QStringLiteral("Memory Configuration"));
    const QString table = CutAtFirst(text, QStringLiteral("*default*"));
    info.RamLength = MapRegionLength(table, QStringLiteral("RAM"));
    info.FlashLength = MapRegionLength(table, QStringLiteral("FLASH"));
}

void ReadLinkerMap(const QString& mapPath, BuildInfo& info) {
    const QStringList lines = SplitTextLines(ReadTextFile(mapPath));
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    ParseLinkerMap(text, info);
}

void ParseProjectFile(const QString& projectText, BuildInfo& info) {
    // One line: every line break becomes one space.
    QString text = SplitTextLines(projectText).join(u' ');
    CutAtFirst(text, QStringLiteral(".target_mcu\""));
    CutAtFirst(text, QStringLiteral("value=\""));
    const QString name = CutAtFirst(text, QStringLiteral("\""));
    info.TargetMcu = name.left(9);
    info.TargetMcuSuffix = name.mid(9);
    info.TargetFamily = info.TargetMcu.left(7);
}

bool ReadProjectFile(const QString& cprojectPath, BuildInfo& info) {
    if (!QFileInfo::exists(cprojectPath))
        return false;
    ParseProjectFile(ReadTextFile(cprojectPath), info);
    return true;
}

} // namespace tw
