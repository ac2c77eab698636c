#pragma once
// A settings file as lines that keep their own bytes. Lines are decoded only to be looked at;
// when one entry is written, every other line goes back into the file byte for byte, also
// lines that are not UTF-8 (a name in Windows-1250 written by another program).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tw {

class ByteLines {
public:
    // Reads the file. A missing file gives no lines; false when it exists but cannot be read
    // (rewriting it would lose what it holds).
    bool Load(const QString& path);

    qsizetype size() const { return mText.size(); }
    bool isEmpty() const { return mText.isEmpty(); }
    // Line `i` decoded as UTF-8 (bytes that are not UTF-8 read as U+FFFD), without its break.
    const QString& at(qsizetype i) const { return mText.at(i); }
    const QStringList& Text() const { return mText; }
    // Whether the file's lines end in CR LF (told by its first line).
    bool Crlf() const { return mCrlf; }

    // Lines written by the program are stored as UTF-8.
    void Replace(qsizetype i, const QString& line);
    void Insert(qsizetype i, const QString& line);
    void Append(const QString& line) { Insert(size(), line); }

    // The whole file: every line followed by the file's line break.
    QByteArray Bytes() const;

private:
    QList<QByteArray> mRaw;
    QStringList mText;
    bool mCrlf = false;
};

} // namespace tw
