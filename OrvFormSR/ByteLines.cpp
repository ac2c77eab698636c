#include "ByteLines.h"

#include <QFile>

namespace tw {

bool ByteLines::Load(const QString& path) {
    mRaw.clear();
    mText.clear();
    mCrlf = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return !file.exists();
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    if (content.isEmpty())
        return true;
    mRaw = content.split('\n');
    if (mRaw.size() > 1 && mRaw.constLast().isEmpty())
        mRaw.removeLast(); // the final line break
    mCrlf = mRaw.constFirst().endsWith('\r');
    for (QByteArray& line : mRaw) {
        if (line.endsWith('\r'))
            line.chop(1);
        mText.append(QString::fromUtf8(line));
    }
    return true;
}

void ByteLines::Replace(qsizetype i, const QString& line) {
    mRaw[i] = line.toUtf8();
    mText[i] = line;
}

void ByteLines::Insert(qsizetype i, const QString& line) {
    mRaw.insert(i, line.toUtf8());
    mText.insert(i, line);
}

QByteArray ByteLines::Bytes() const {
    const QByteArray eol = mCrlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    QByteArray bytes;
    for (const QByteArray& line : mRaw)
        bytes += line + eol;
    return bytes;
}

} // namespace tw
