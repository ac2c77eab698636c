#pragma once
// The record of a production run: one CSV file per run in a folder the user picks, a header
// line first, then one line per board. Fields are written as RFC 4180 has them (quoted where
// they must be, CR LF at the end of every line, UTF-8). Every line goes to the disk and the
// file is closed again before the next board starts, so a crash or a pulled cable loses at
// most the board in progress.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tw {

// One board of the run.
struct ProductionRow {
    QDateTime time;   // when the board answered
    QString probe;    // the ST-Link's serial number; over UART the serial port
    QString deviceId; // "0x413"; empty when the programmer did not say
    QString uniqueId; // the chip's 96-bit unique ID; empty when it was not read
    QString fileName; // the firmware file's name, without its folder
    QString sha256;   // of the file as it was written, lower-case hex
    QString result;   // "passed", "failed" or "refused"
    QString error;    // the line that says why it was not passed; empty when passed
    double seconds = 0;
};

class ProductionRecord {
public:
    // The header line's names, in the order of the fields.
    static const QStringList kColumns;

    // One field: as it is, or in double quotes (quotes inside doubled) when it holds a comma,
    // a double quote, CR or LF, or begins or ends with a space.
    static QString CsvField(const QString& text);
    // A whole line: the fields joined by commas, CR LF at the end, in UTF-8.
    static QByteArray CsvLine(const QStringList& fields);
    // The fields of a row in the order of kColumns: the time in ISO 8601 with its offset from
    // UTC, the seconds to the millisecond.
    static QStringList Fields(const ProductionRow& row);

    // Starts the run's file in `folder` (made when it is missing), named after the start,
    // "production-20240501-140211.csv" ("-2", "-3", ... added when that name is taken), and
    // writes the header line. False with the reason (`error` may be null).
    bool Start(const QString& folder, const QDateTime& started, QString* error = nullptr);
    // Adds the row's line; it is on the disk when this returns true. False with the reason
    // (the system's, with the error's name: "No space left on device (ENOSPC)"); the file
    // then ends as it did before, with the last whole line.
    bool Append(const ProductionRow& row, QString* error = nullptr);

    // The file of the run; empty before Start.
    QString Path() const { return mPath; }

private:
    // Opens the file for adding, writes `line` whole or not at all, writes it through to the
    // disk and closes the file.
    bool AppendLine(const QByteArray& line, QString* error);

    QString mPath;
};

} // namespace tw
