#include "IniFile.h"

#include "ByteLines.h"
#include "FileReplace.h"
#include "TextToInt.h"
#include "platform/NativeFiles.h"

#include <QFileInfo>
#include <QStringList>
#include <optional>

namespace tw {

namespace {

// The section name of a "[name]" line.
std::optional<QString> SectionOf(const QString& line) {
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

// The key of a "key=value" line, and the raw value.
std::optional<std::pair<QString, QString>> EntryOf(const QString& line) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    return std::make_pair(t.left(eq).trimmed(), t.mid(eq + 1).trimmed());
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the section's header line, or -1.
qsizetype FindSection(const QStringList& lines, const QString& section) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = SectionOf(lines.at(i));
        if (name && SameName(*name, section))
            return i;
    }
    return -1;
}

[[noreturn]] void ThrowWriteError(const QString& fileName) {
    throw TIniFileError(QStringLiteral("Unable to write to %1").arg(fileName).toStdString());
}

} // namespace

TIniFile::TIniFile(QString fileName) : fFileName(std::move(fileName)) {}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    // Names are compared as they are written: without surrounding blanks.
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    ByteLines lines;
    if (!lines.Load(fFileName))
        return def;
    const qsizetype header = FindSection(lines.Text(), sectionName);
    if (header < 0)
        return def;
    for (qsizetype i = header + 1; i < lines.size(); ++i) {
        if (SectionOf(lines.at(i)))
            break;
        const auto entry = EntryOf(lines.at(i));
        if (!entry || !SameName(entry->first, keyName))
            continue;
        if (lines.Cut(i)) // too long to be a value of ours
            return def;
        QString value = entry->second;
        if (value.size() >= 2 &&
            (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    return TextToInt(ReadString(section, key, QString())).value_or(def);
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const auto hasBreak = [](const QString& s) {
        return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
    };
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    if (sectionName.isEmpty() || keyName.isEmpty() || hasBreak(section) || hasBreak(key) ||
        hasBreak(value) || keyName.contains(QLatin1Char('=')) ||
        keyName.startsWith(QLatin1Char('[')) || keyName.startsWith(QLatin1Char(';')) ||
        sectionName.contains(QLatin1Char(']')))
        throw TIniFileError(QStringLiteral("Cannot store \"%1\" in section \"%2\" of %3")
                                .arg(key, section, fFileName)
                                .toStdString());

    ByteLines lines;
    if (!lines.Load(fFileName)) // rewriting it would lose what it holds
        ThrowWriteError(fFileName);
    const QString line = keyName + QLatin1Char('=') + value;
    const qsizetype header = FindSection(lines.Text(), sectionName);
    if (header < 0) {
        lines.Append(QLatin1Char('[') + sectionName + QLatin1Char(']'));
        lines.Append(line);
    } else {
        qsizetype lastFilled = header; // new keys go after the section's last non-blank line
        bool replaced = false;
        for (qsizetype i = header + 1; i < lines.size(); ++i) {
            const QString& current = lines.at(i);
            if (SectionOf(current))
                break;
            const auto entry = EntryOf(current);
            if (entry && SameName(entry->first, keyName)) {
                lines.Replace(i, line);
                replaced = true;
                break;
            }
            if (!current.trimmed().isEmpty())
                lastFilled = i;
        }
        if (!replaced)
            lines.Insert(lastFilled + 1, line);
    }

    const QByteArray bytes = lines.Bytes();
    if (bytes.size() > kMaxFileBytes) // would not be read back
        ThrowWriteError(fFileName);
    // Where the folder is read-only but the file itself is writable, write in place.
    const bool inPlace = !platform::IsWritable(QFileInfo(fFileName).absolutePath()) &&
                         platform::IsWritable(fFileName);
    if (!(inPlace ? WriteWholeFile(fFileName, bytes) : WriteFileAtomically(fFileName, bytes)))
        ThrowWriteError(fFileName);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

} // namespace tw
