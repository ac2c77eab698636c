#pragma once
// The per-user option store: a typed text file in the user's configuration folder that
// plays the part of the program's registry key. It holds keys (the program key and its
// subkeys such as "Form1") with named values of two types, kept apart as the registry
// keeps them:
//
//   ; Tarnwick options
//   [Tarnwick]
//   "auto_close"=dword:00000001
//   "zip_dir"="/home/ala/"
//
//   [Tarnwick\Form1]
//   "Top"="120"
//
// Strings are quoted with the escapes \\ \" \n \r \t and \xHH (other control characters).
// Lines end in LF, CR LF or CR; a value line over 1 MiB (kMaxLineBytes) is not read and is
// not written, nor is a file over 16 MiB (kMaxFileBytes); only a regular file is read.
// Key and value names are compared without regard to case. Every call reads the file
// afresh; a write replaces the file as a whole (new file renamed over it) under a lock on
// its folder, so several instances and copies of the program see each other's values.

#include <QString>
#include <optional>

namespace tw {

struct RegValue {
    // Other: a value of a form this store does not write. TooLong: a value whose line is
    // longer than kMaxLineBytes, left unread; it reads as absent.
    enum class Type { DWord, String, Other, TooLong };
    Type type = Type::Other;
    quint32 number = 0;
    QString text;

    static RegValue DWord(quint32 v) { return {Type::DWord, v, {}}; }
    static RegValue String(QString s) { return {Type::String, 0, std::move(s)}; }
};

class TRegStore {
public:
    // The store of the program named `baseName`, in the file `filePath`.
    TRegStore(QString filePath, QString baseName);
    // The store of `baseName` in the user's configuration folder:
    // <XDG config>/<baseName>/<baseName>.reg.
    static TRegStore ForBaseName(const QString& baseName);

    const QString& FilePath() const { return fFilePath; }

    // Whether the key (the program key for an empty `subkey`) exists.
    bool KeyExists(const QString& subkey = {}) const;
    // The value, or nothing when the store, the key or the value is absent, or when the store
    // cannot be read: something else than a file of at most kMaxFileBytes is in its place,
    // or it cannot be opened. Then `unreadable` (may be null) receives the reason, the file
    // named; otherwise it is emptied.
    std::optional<RegValue> Read(const QString& subkey, const QString& name,
                                 QString* unreadable = nullptr) const;
    // Writes the value, creating the file and the key as needed. False on any failure.
    bool Write(const QString& subkey, const QString& name, const RegValue& value);

private:
    QString KeyPath(const QString& subkey) const;
    bool Usable() const;

    QString fFilePath;
    QString fBaseName;
};

} // namespace tw
