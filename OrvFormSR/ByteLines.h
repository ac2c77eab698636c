#pragma once
// A settings file as lines that keep their own bytes. Lines are decoded only to be looked at;
// when one entry is written, every other line goes back into the file byte for byte, also
// lines that are not UTF-8 (a name in Windows-1250 written by another program).
//
// A line ends at CR LF, LF or a lone CR (files written on Windows, Unix and old Macs). A line
// longer than kMaxLineBytes is not decoded whole: its text holds only its first
// kMaxLineBytes bytes and Cut() tells so, which keeps a huge value from stalling every read.
// A whole file is read only when it is a regular file of at most kMaxFileBytes: a pipe, a
// device or a runaway file in its place is refused at once (SettingsFileRead.h).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tw {

// The longest line decoded in full: 1 MiB.
inline constexpr qsizetype kMaxLineBytes = qsizetype(1) << 20;
// The largest settings file read or written: 16 MiB.
inline constexpr qsizetype kMaxFileBytes = qsizetype(16) << 20;

class ByteLines {
public:
    // Reads the file. A missing file gives no lines; false when something is there that cannot
    // be read (rewriting it would lose what it holds), with the reason in `why` (may be null).
    bool Load(const QString& path, QString* why = nullptr);
    // The same, from the file's contents.
    void Parse(const QByteArray& content);

    qsizetype size() const { return mText.size(); }
    bool isEmpty() const { return mText.isEmpty(); }
    // Line `i` decoded as UTF-8 (bytes that are not UTF-8 read as U+FFFD), without its break;
    // for a cut line only its beginning.
    const QString& at(qsizetype i) const { return mText.at(i); }
    const QStringList& Text() const { return mText; }
    // Whether line `i` is longer than kMaxLineBytes, so that at(i) holds only its beginning.
    bool Cut(qsizetype i) const { return mRaw.at(i).size() > kMaxLineBytes; }
    // The file's line break, told by its first one ("\n" for a file without any): the break
    // of the lines the program adds.
    const QByteArray& LineBreak() const { return mEol; }

    // Lines written by the program are stored as UTF-8.
    void Replace(qsizetype i, const QString& line);
    void Insert(qsizetype i, const QString& line);
    void Append(const QString& line) { Insert(size(), line); }

    // The whole file: every line followed by its own line break (lines the program added, and
    // a last line that had none, by the file's).
    QByteArray Bytes() const;

private:
    QList<QByteArray> mRaw;
    QList<QByteArray> mBreaks; // each line's own break, empty for a last line without one
    QStringList mText;
    QByteArray mEol = QByteArrayLiteral("\n");
};

} // namespace tw
