#pragma once
// A plain INI file ("[section]" lines, then "key=value" lines), read and written the way
// the Windows profile functions do: section and key names compared without regard to case
// and without surrounding blanks (when read and when written), values trimmed, and every
// other line kept byte for byte when one value is written.

#include <QString>
#include <stdexcept>

namespace tw {

// Raised when the INI file cannot be written; the message names the file.
class TIniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TIniFile {
public:
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return fFileName; }

    // The value of `key` in `section`, or `def` when the file, section or key is absent.
    // A value in matching single or double quotes loses them.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // The value as a whole number (decimal, or hexadecimal after "0x" or "$"); `def` when
    // absent or not a whole number.
    int ReadInteger(const QString& section, const QString& key, int def) const;

    // Sets one value, creating the file, the section or the key as needed. The file is
    // replaced as a whole (a temporary file renamed over it). Throws TIniFileError when the
    // file cannot be written, or when a name or value cannot be stored in an INI line
    // (line breaks; "=" in a key; "]" in a section; empty section or key).
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

private:
    QString fFileName;
};

} // namespace tw
