#include "RegStore.h"

#include "ByteLines.h"
#include "FileNames.h"
#include "FileReplace.h"
#include "OrvTools.h"
#include "platform/NativeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace tw {

namespace {

constexpr int kLockTimeoutMs = 2000;

QString Quote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Reads a quoted text starting at `pos` (on the opening quote); moves `pos` past the
// closing quote. Nothing when the text is malformed.
std::optional<QString> Unquote(const QString& line, qsizetype& pos) {
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            pos = i + 1;
            return out;
        }
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i >= line.size())
            return std::nullopt;
        switch (line.at(i).unicode()) {
        case u'\\':
            out += QLatin1Char('\\');
            break;
        case u'"':
            out += QLatin1Char('"');
            break;
        case u'n':
            out += QLatin1Char('\n');
            break;
        case u'r':
            out += QLatin1Char('\r');
            break;
        case u't':
            out += QLatin1Char('\t');
            break;
        case u'x': {
            const QStringView digits = QStringView(line).mid(i + 1, 2);
            const auto code = ParseHex(digits, 0xFF);
            if (!code || digits.size() != 2)
                return std::nullopt;
            out += QChar(char16_t(*code));
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The key path of a "[path]" line.
std::optional<QString> KeyOf(const QString& line) {
    if (line.size() >= 2 && line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
        return line.mid(1, line.size() - 2);
    return std::nullopt;
}

struct Entry {
    QString name;
    RegValue value;
};

// A "name"=value line; values of unknown form are kept as Type::Other. For a line that
// was `cut` (too long to be read whole) only the name is read; its value is TooLong.
std::optional<Entry> EntryOf(const QString& line, bool cut = false) {
    qsizetype pos = 0;
    const auto name = Unquote(line, pos);
    if (!name || pos >= line.size() || line.at(pos) != QLatin1Char('='))
        return std::nullopt;
    Entry entry{*name, {}};
    if (cut) {
        entry.value.type = RegValue::Type::TooLong;
        return entry;
    }
    const QString data = line.mid(pos + 1);
    const QLatin1String dword("dword:");
    if (data.startsWith(dword)) {
        const QString digits = data.mid(dword.size());
        const auto number = ParseHex(digits, 0xFFFFFFFF);
        if (number && digits.size() <= 8)
            entry.value = RegValue::DWord(quint32(*number));
        return entry;
    }
    qsizetype textPos = pos + 1;
    const auto text = Unquote(line, textPos);
    if (text && textPos == line.size())
        entry.value = RegValue::String(*text);
    return entry;
}

QString Render(const QString& name, const RegValue& value) {
    if (value.type == RegValue::Type::DWord)
        return Quote(name) + QStringLiteral("=dword:%1").arg(value.number, 8, 16, QLatin1Char('0'));
    return Quote(name) + QLatin1Char('=') + Quote(value.text);
}

// The file's lines; nothing when it is absent or cannot be read (then `why` says why).
std::optional<ByteLines> LoadLines(const QString& path, QString* why = nullptr) {
    ByteLines file;
    if (!file.Load(path, why) || !platform::PathExists(path))
        return std::nullopt;
    return file;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the key's header line, or -1.
qsizetype FindKey(const ByteLines& lines, const QString& keyPath) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto key = KeyOf(lines.at(i).trimmed());
        if (key && SameName(*key, keyPath))
            return i;
    }
    return -1;
}

} // namespace

TRegStore::TRegStore(QString filePath, QString baseName)
    : fFilePath(std::move(filePath)), fBaseName(std::move(baseName)) {}

TRegStore TRegStore::ForBaseName(const QString& baseName) {
    const QString config = ConfigFolderPath();
    if (config.isEmpty() || baseName.isEmpty())
        return TRegStore(QString(), baseName);
    return TRegStore(config + QLatin1Char('/') + baseName + QLatin1Char('/') + baseName +
                         QStringLiteral(".reg"),
                     baseName);
}

bool TRegStore::Usable() const {
    // A name with a line break or a bracket could not be written as a key line.
    return !fFilePath.isEmpty() && !fBaseName.isEmpty() && !fBaseName.contains(QLatin1Char('\n')) &&
           !fBaseName.contains(QLatin1Char('\r'));
}

QString TRegStore::KeyPath(const QString& subkey) const {
    return subkey.isEmpty() ? fBaseName : fBaseName + QLatin1Char('\\') + subkey;
}

bool TRegStore::KeyExists(const QString& subkey) const {
    if (!Usable())
        return false;
    const auto lines = LoadLines(fFilePath);
    return lines && FindKey(*lines, KeyPath(subkey)) >= 0;
}

std::optional<RegValue> TRegStore::Read(const QString& subkey, const QString& name,
                                        QString* unreadable) const {
    if (unreadable)
        unreadable->clear();
    if (!Usable())
        return std::nullopt;
    const auto lines = LoadLines(fFilePath, unreadable);
    if (!lines)
        return std::nullopt;
    const qsizetype header = FindKey(*lines, KeyPath(subkey));
    if (header < 0)
        return std::nullopt;
    for (qsizetype i = header + 1; i < lines->size() && !KeyOf(lines->at(i).trimmed()); ++i) {
        const auto entry = EntryOf(lines->at(i).trimmed(), lines->Cut(i));
        if (entry && SameName(entry->name, name))
            return entry->value;
    }
    return std::nullopt;
}

bool TRegStore::Write(const QString& subkey, const QString& name, const RegValue& value) {
    if (!Usable() ||
        (value.type != RegValue::Type::DWord && value.type != RegValue::Type::String) ||
        subkey.contains(QLatin1Char('\n')) || subkey.contains(QLatin1Char('\r')))
        return false;
    const QString line = Render(name, value);
    if (line.toUtf8().size() > kMaxLineBytes) // would read back as absent
        return false;
    const QString folder = QFileInfo(fFilePath).absolutePath();
    platform::FolderLock lock;
    if (!platform::MakeFolders(folder) || !lock.TryLock(folder, kLockTimeoutMs))
        return false;

    ByteLines lines;
    if (!lines.Load(fFilePath))
        return false; // unreadable: rewriting would lose its values
    if (lines.isEmpty())
        lines.Append(QStringLiteral("; %1 options").arg(fBaseName));
    // Only the written value's line changes; every other line keeps its bytes.
    const auto trimmedAt = [&lines](qsizetype i) { return lines.at(i).trimmed(); };

    const QString keyPath = KeyPath(subkey);
    const qsizetype header = FindKey(lines, keyPath);
    if (header < 0) {
        if (!trimmedAt(lines.size() - 1).isEmpty())
            lines.Append(QString());
        lines.Append(QLatin1Char('[') + keyPath + QLatin1Char(']'));
        lines.Append(line);
    } else {
        qsizetype end = header + 1;
        bool replaced = false;
        for (; end < lines.size() && !KeyOf(trimmedAt(end)); ++end) {
            const auto entry = EntryOf(trimmedAt(end), lines.Cut(end));
            if (entry && SameName(entry->name, name)) {
                lines.Replace(end, line);
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            qsizetype at = end; // after the key's last non-blank line
            while (at > header + 1 && trimmedAt(at - 1).isEmpty())
                --at;
            lines.Insert(at, line);
        }
    }

    const QByteArray bytes = lines.Bytes();
    if (bytes.size() > kMaxFileBytes) // would not be read back
        return false;
    return WriteFileAtomically(fFilePath, bytes);
}

} // namespace tw
