#include "ProductionRecord.h"

#include "platform/AppendWhole.h"
#include "platform/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tw {

const QStringList ProductionRecord::kColumns{
    QStringLiteral("time"),      QStringLiteral("probe"), QStringLiteral("device_id"),
    QStringLiteral("unique_id"), QStringLiteral("file"),  QStringLiteral("sha256"),
    QStringLiteral("result"),    QStringLiteral("error"), QStringLiteral("seconds")};

QString ProductionRecord::CsvField(const QString& text) {
    const bool quoted = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                        text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) ||
                        text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
    if (!quoted)
        return text;
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QByteArray ProductionRecord::CsvLine(const QStringList& fields) {
    QStringList written;
    written.reserve(fields.size());
    for (const QString& field : fields)
        written << CsvField(field);
    return (written.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

QStringList ProductionRecord::Fields(const ProductionRow& row) {
    // With the offset written out, a record read in another time zone (or after a change to
    // summer time) still says when each board was done.
    const QDateTime time = row.time.toOffsetFromUtc(row.time.offsetFromUtc());
    return {time.toString(Qt::ISODate),
            row.probe,
            row.deviceId,
            row.uniqueId,
            row.fileName,
            row.sha256,
            row.result,
            row.error,
            QString::number(row.seconds, 'f', 3)};
}

bool ProductionRecord::Start(const QString& folder, const QDateTime& started, QString* error) {
    mPath.clear();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("the folder cannot be made: ") + folder;
        return false;
    }
    const QString stem = QDir(folder).filePath(QStringLiteral("production-") +
                                               started.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // A name of its own: another run started in the same second (a second window) keeps its
    // file.
    QFile file;
    for (int n = 1;; ++n) {
        file.setFileName(stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) +
                         QStringLiteral(".csv"));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (!file.exists() || n >= 100) {
            if (error)
                *error = file.fileName() + QStringLiteral(": ") + file.errorString();
            return false;
        }
    }
    file.close();
    mPath = file.fileName();
    // The new name itself reaches the disk, not only the lines written into the file.
    QString reason;
    if (!platform::FlushFileToDisk(folder, &reason) || !AppendLine(CsvLine(kColumns), error)) {
        if (!reason.isEmpty() && error)
            *error = reason;
        QFile::remove(mPath);
        mPath.clear();
        return false;
    }
    return true;
}

bool ProductionRecord::Append(const ProductionRow& row, QString* error) {
    if (mPath.isEmpty()) {
        if (error)
            *error = QStringLiteral("the record was not started");
        return false;
    }
    return AppendLine(CsvLine(Fields(row)), error);
}

bool ProductionRecord::AppendLine(const QByteArray& line, QString* error) {
    // The file is opened for each line, so nothing of it stays in this program's buffers
    // between boards; a file that was removed meanwhile is not made again.
    QString why = QStringLiteral("the file is gone");
    if (QFileInfo(mPath).isFile() && platform::AppendWhole(mPath, line, &why))
        return true;
    if (error)
        *error = mPath + QStringLiteral(": ") + why;
    return false;
}

} // namespace tw
