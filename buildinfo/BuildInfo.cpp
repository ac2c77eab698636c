#include "BuildInfo.h"

#include "OrvTools.h"
#include "ToolLines.h"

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
    return qint32(ParseHex(digits, quint64(std::numeric_limits<qint32>::max())).value_or(-1));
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
