#include "ByteLines.h"

#include "platform/SettingsFileRead.h"

namespace tw {

bool ByteLines::Load(const QString& path, QString* why) {
    QByteArray content;
    const platform::SettingsFileRead read =
        platform::ReadSettingsFile(path, kMaxFileBytes, &content, why);
    Parse(content);
    return read != platform::SettingsFileRead::Refused;
}

void ByteLines::Parse(const QByteArray& content) {
    mRaw.clear();
    mBreaks.clear();
    mText.clear();
    mEol = QByteArrayLiteral("\n");
    bool eolSeen = false;
    const char* const data = content.constData();
    const qsizetype n = content.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && data[end] != '\n' && data[end] != '\r')
            ++end;
        qsizetype next = end;
        if (end < n)
            next += (data[end] == '\r' && end + 1 < n && data[end + 1] == '\n') ? 2 : 1;
        if (!eolSeen && end < n) {
            mEol = content.mid(end, next - end);
            eolSeen = true;
        }
        mRaw.append(content.mid(start, end - start));
        mBreaks.append(content.mid(end, next - end));
        mText.append(QString::fromUtf8(data + start, qMin(end - start, kMaxLineBytes)));
        start = next;
    }
}

void ByteLines::Replace(qsizetype i, const QString& line) {
    mRaw[i] = line.toUtf8();
    if (mBreaks[i].isEmpty())
        mBreaks[i] = mEol;
    mText[i] = line;
}

void ByteLines::Insert(qsizetype i, const QString& line) {
    mRaw.insert(i, line.toUtf8());
    mBreaks.insert(i, mEol);
    mText.insert(i, line);
}

QByteArray ByteLines::Bytes() const {
    QByteArray bytes;
    qsizetype total = 0;
    for (qsizetype i = 0; i < mRaw.size(); ++i)
        total += mRaw.at(i).size() + qMax(mBreaks.at(i).size(), mEol.size());
    bytes.reserve(total);
    for (qsizetype i = 0; i < mRaw.size(); ++i) {
        bytes += mRaw.at(i);
        // Every line keeps its own break; the last one gets the file's when it had none.
        bytes += mBreaks.at(i).isEmpty() ? mEol : mBreaks.at(i);
    }
    return bytes;
}

} // namespace tw
