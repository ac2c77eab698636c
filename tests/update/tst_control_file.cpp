// The update control file: its fields, its signatures in both formats, what is refused, and
// when a verified file is still believed (expiry, serial, the old format).

#include "ControlFile.h"
#include "UpdateSerial.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace tw;

namespace {

// The key pair a case signs and checks with: a file signed with sec verifies only against the pub
// made alongside it.
struct Keys {
    QByteArray pub;
    QByteArray sec;
};

// Makes a fresh pair through NewUpdateKeyPair and ends the whole run with qFatal if that fails,
// since no case can run without keys.
Keys NewKeys() {
    Keys k;
    if (!NewUpdateKeyPair(&k.pub, &k.sec))
        qFatal("libsodium did not start");
    return k;
}

// The offer every case starts from; each call builds a new value, so a case may change its own
// copy freely. The size 12 is the length of "new program\n", the text whose hash is stored.
UpdateInfo Info() {
    UpdateInfo info;
    info.version = QStringLiteral("1.0.0.19");
    info.url = QUrl(QStringLiteral("https://updates.example.org/Tarnwick-1.0.0.19"));
    info.size = 12;
    info.sha256 = QCryptographicHash::hash("new program\n", QCryptographicHash::Sha256);
    info.serial = 1797177600;
    // Given in UTC, so the written expiry line ends in Z, as signedFileVerifies checks below.
    info.expires = QDateTime(QDate(2027, 1, 12), QTime(17, 52, 44), Qt::UTC);
    return info;
}

// The moment the freshness rows are judged at: a day before Info() expires.
QDateTime Now() {
    // Built from Info() each time, so it always lies exactly 86400 seconds before the offer's
    // expiry; the believed rows add their offsets to this moment.
    return Info().expires.addDays(-1);
}

// Replaces the value of one "name=" line.
QByteArray WithLine(QByteArray file, const QByteArray& name, const QByteArray& value) {
    // Splitting on '\n' and joining again keeps the empty last element, so the file's final
    // newline survives. Every line starting with name plus '=' is replaced, not only the first. A
    // null value turns the line into a comment, so the field disappears; an empty but non-null
    // value would instead write "name=".
    QList<QByteArray> lines = file.split('\n');
    for (QByteArray& line : lines)
        if (line.startsWith(name + '='))
            line = value.isNull() ? QByteArray("# removed") : name + '=' + value;
    return lines.join('\n');
}

} // namespace

class TestControlFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before all cases, so every case shares this one pair; otherKeyRefused makes a
    // second pair of its own.
    void initTestCase() { keys = NewKeys(); }

    void signedFileVerifies() {
        // Written and read back with the matching key, so every field must come back unchanged and
        // the format must be the current one.
        const QByteArray file = WriteControlFile(Info(), keys.sec);
        const ControlFileCheck check = ReadControlFile(file, keys.pub);
        QCOMPARE(check.status, ControlFileStatus::Verified);
        QCOMPARE(check.info.version, Info().version);
        QCOMPARE(check.info.url, Info().url);
        QCOMPARE(check.info.size, Info().size);
        QCOMPARE(check.info.sha256, Info().sha256);
        QCOMPARE(check.info.format, ControlFormat::Current);
        QCOMPARE(check.info.serial, Info().serial);
        QCOMPARE(check.info.expires, Info().expires);
        QVERIFY(file.contains("expires=2027-01-12T17:52:44Z\n"));
        // CRLF line ends, comments and unknown names change nothing.
        QByteArray crlf = file;
        // The file still verifies after CRLF line ends and three extra lines in front, so the
        // signatures are checked against the parsed fields, not the file's raw bytes.
        crlf.replace("\n", "\r\n");
        QCOMPARE(ReadControlFile("# x\r\nmirror=a\r\n\r\n" + crlf, keys.pub).status,
                 ControlFileStatus::Verified);
    }

    // Each row changes or removes one line of a freshly signed file. A malformed field gives
    // Malformed even though it also breaks the signature, so Malformed wins over BadSignature.
    void refused_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value"); // a null value removes the line
        QTest::addColumn<ControlFileStatus>("status");
        const auto M = ControlFileStatus::Malformed;
        QTest::newRow("no version") << QByteArray("version") << QByteArray() << M;
        QTest::newRow("version with letters")
            << QByteArray("version") << QByteArray("1.0.0.19b") << M;
        QTest::newRow("no url") << QByteArray("url") << QByteArray() << M;
        QTest::newRow("relative url") << QByteArray("url") << QByteArray("/Tarnwick") << M;
        QTest::newRow("size zero") << QByteArray("size") << QByteArray("0") << M;
        QTest::newRow("size negative") << QByteArray("size") << QByteArray("-12") << M;
        QTest::newRow("size huge") << QByteArray("size") << QByteArray("99999999999") << M;
        QTest::newRow("size text") << QByteArray("size") << QByteArray("12 bytes") << M;
        QTest::newRow("sha short") << QByteArray("sha256") << QByteArray("abcd") << M;
        QTest::newRow("sha not hex") << QByteArray("sha256") << QByteArray(64, 'g') << M;
        QTest::newRow("no signature")
            << QByteArray("signature-v2") << QByteArray() << ControlFileStatus::NoSignature;
        QTest::newRow("signature not base64") << QByteArray("signature-v2") << QByteArray("%%%%")
                                              << ControlFileStatus::MalformedSignature;
        // Thirty-two bytes decode cleanly but are half the 64 a signature needs (compare the next
        // row), so the signature's format is refused before any verification.
        QTest::newRow("signature too short")
            << QByteArray("signature-v2") << QByteArray(32, 'A').toBase64()
            << ControlFileStatus::MalformedSignature;
        // Sixty-four bytes have the right length, so they pass the format check and fail only when
        // verified.
        QTest::newRow("signature of zeros")
            << QByteArray("signature-v2") << QByteArray(64, '\0').toBase64()
            << ControlFileStatus::BadSignature;
        // Fields changed after signing.
        QTest::newRow("version raised")
            << QByteArray("version") << QByteArray("1.0.0.99") << ControlFileStatus::BadSignature;
        QTest::newRow("url changed")
            << QByteArray("url") << QByteArray("https://evil.example/Tarnwick")
            << ControlFileStatus::BadSignature;
        QTest::newRow("size changed")
            << QByteArray("size") << QByteArray("13") << ControlFileStatus::BadSignature;
        QTest::newRow("sha changed")
            << QByteArray("sha256") << QByteArray(64, '0') << ControlFileStatus::BadSignature;
        // The fields that keep an old file from being served for ever.
        QTest::newRow("no serial") << QByteArray("serial") << QByteArray() << M;
        // Zero is refused because an old-format file reads back with serial 0, so a current file
        // cannot claim that value.
        QTest::newRow("serial zero") << QByteArray("serial") << QByteArray("0") << M;
        QTest::newRow("serial negative") << QByteArray("serial") << QByteArray("-5") << M;
        QTest::newRow("serial text") << QByteArray("serial") << QByteArray("12a") << M;
        QTest::newRow("no expiry") << QByteArray("expires") << QByteArray() << M;
        QTest::newRow("expiry without zone")
            << QByteArray("expires") << QByteArray("2027-01-12T17:52:44") << M;
        // This is the same instant as the signed expiry written with a +01:00 offset; it is still
        // Malformed, so only the Z form is accepted.
        QTest::newRow("expiry in another zone")
            << QByteArray("expires") << QByteArray("2027-01-12T18:52:44+01:00") << M;
        QTest::newRow("expiry a date only")
            << QByteArray("expires") << QByteArray("2027-01-12") << M;
        // This row and the next give BadSignature, which shows that the serial and the expiry are
        // both covered by the current signature.
        QTest::newRow("serial raised")
            << QByteArray("serial") << QByteArray("1797177601") << ControlFileStatus::BadSignature;
        QTest::newRow("expiry moved") << QByteArray("expires") << QByteArray("2037-01-12T17:52:44Z")
                                      << ControlFileStatus::BadSignature;
    }
    void refused() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(ControlFileStatus, status);
        // The current format alone (the old signature is looked at only without it).
        const QByteArray current =
            WithLine(WriteControlFile(Info(), keys.sec), "signature", QByteArray());
        // The name is matched together with its '=', so the first WithLine removes only the old
        // "signature=" line and never the "signature-v2=" line. The second WithLine then applies
        // the row's change.
        const QByteArray file = WithLine(current, name, value);
        const ControlFileCheck check = ReadControlFile(file, keys.pub);
        QCOMPARE(check.status, status);
        // Every refusal, whatever its status, must also carry a reason text.
        QVERIFY(!check.reason.isEmpty());
    }

    // The old format: what servers wrote before serials, and what the release tool still adds
    // for the programs up to 1.0.0.18.
    void oldFormat_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<ControlFormat>("format");
        UpdateInfo old = Info();
        old.format = ControlFormat::Old;
        // A current write carries both signatures, so this one file serves as a row itself and as
        // the base of the two stripped rows.
        const QByteArray both = WriteControlFile(Info(), keys.sec);
        QTest::newRow("old format only") << WriteControlFile(old, keys.sec) << ControlFormat::Old;
        QTest::newRow("both signatures") << both << ControlFormat::Current;
        // What an old program reads of a file with both: its own signature verifies over the
        // four fields, the new lines are names it skips.
        QTest::newRow("current signature stripped")
            << WithLine(both, "signature-v2", QByteArray()) << ControlFormat::Old;
        // Unsigned serial and expiry lines of an old file are not believed.
        QTest::newRow("old signature with unsigned new fields")
            << WithLine(both, "signature-v2", QByteArray())
                   .replace("serial=1797177600", "serial=9999999999")
            << ControlFormat::Old;
    }
    void oldFormat() {
        QFETCH(QByteArray, file);
        QFETCH(ControlFormat, format);
        // A stripped file must still verify, through the old signature over the four old fields.
        const ControlFileCheck check = ReadControlFile(file, keys.pub);
        QCOMPARE(check.status, ControlFileStatus::Verified);
        QCOMPARE(check.info.format, format);
        QCOMPARE(check.info.version, Info().version);
        // An old-format read yields serial 0 and an invalid expiry even when those lines are
        // present; in the last row the serial was raised to 9999999999 and it still reads as 0.
        QCOMPARE(check.info.serial, format == ControlFormat::Old ? 0 : Info().serial);
        QCOMPARE(check.info.expires.isValid(), format == ControlFormat::Current);
    }

    // The old-format writer adds no serial line at all. Changing size from 12 to 13 breaks the old
    // signature, which shows that size is one of the fields it signs.
    void oldFormatSignatureCoversTheFourFields() {
        UpdateInfo old = Info();
        old.format = ControlFormat::Old;
        const QByteArray file = WriteControlFile(old, keys.sec);
        QVERIFY(!file.contains("serial="));
        QCOMPARE(ReadControlFile(WithLine(file, "size", "13"), keys.pub).status,
                 ControlFileStatus::BadSignature);
    }

    // Only the freshness rule is tested here, without any file parsing. A lastSerial of 0 means no
    // serial has been kept yet.
    void believed_data() {
        QTest::addColumn<ControlFormat>("format");
        QTest::addColumn<qint64>("expiresInSeconds"); // from Now()
        QTest::addColumn<qint64>("lastSerial");
        QTest::addColumn<QString>("reason"); // empty: believed
        const qint64 serial = Info().serial;
        const auto C = ControlFormat::Current;
        const auto O = ControlFormat::Old;
        QTest::newRow("first file") << C << qint64(86400) << qint64(0) << "";
        QTest::newRow("same file again") << C << qint64(86400) << serial << "";
        QTest::newRow("newer file") << C << qint64(86400) << serial - 1 << "";
        // Here the kept serial is one above the offered one, so the file is refused; the message
        // names the offered serial first and the kept one second.
        QTest::newRow("lower serial") << C << qint64(86400) << serial + 1
                                      << "serial number 1797177600 is lower than 1797177601";
        // Expiry is Now() minus 60 seconds, which is 17:51:44 UTC. The message shows 17:51, so the
        // seconds are cut off rather than rounded.
        QTest::newRow("expired") << C << qint64(-60) << qint64(0)
                                 << "expired on 2027-01-11 17:51 UTC";
        // An expiry equal to Now() already counts as expired, so the file must expire strictly
        // after the moment it is judged.
        QTest::newRow("expires this second") << C << qint64(0) << qint64(0) << "expired";
        QTest::newRow("old format, nothing seen") << O << qint64(0) << qint64(0) << "";
        // Once any serial has been kept, even just 1, an old-format file is no longer believed.
        QTest::newRow("old format after a serial")
            << O << qint64(0) << qint64(1) << "old format, without serial number";
    }
    // Old-format rows clear the serial and the expiry, just as reading an old file leaves them, so
    // the offsets do not matter for those rows.
    void believed() {
        QFETCH(ControlFormat, format);
        QFETCH(qint64, expiresInSeconds);
        QFETCH(qint64, lastSerial);
        QFETCH(QString, reason);
        UpdateInfo info = Info();
        info.format = format;
        if (format == ControlFormat::Old) {
            info.serial = 0;
            info.expires = {};
        } else {
            info.expires = Now().addSecs(expiresInSeconds);
        }
        QString why;
        QCOMPARE(IsControlFileCurrent(info, Now(), lastSerial, &why), reason.isEmpty());
        QVERIFY2(why.contains(reason), qPrintable(why));
        // Every refusal reason mentions "old file" as well as the row's own text.
        if (!reason.isEmpty())
            QVERIFY2(why.contains(QStringLiteral("old file")), qPrintable(why));
    }

    // The v2 line is replaced by 64 zero bytes while the old signature line stays valid. The
    // result is still BadSignature, so once a v2 line is present the old signature is never tried.
    void brokenCurrentSignatureDoesNotFallBackToTheOldOne() {
        const QByteArray file = WithLine(WriteControlFile(Info(), keys.sec), "signature-v2",
                                         QByteArray(64, '\0').toBase64());
        QCOMPARE(ReadControlFile(file, keys.pub).status, ControlFileStatus::BadSignature);
    }

    // The writer returns empty bytes instead of a file. Each missing field is tested alone,
    // starting again from a fresh Info().
    void writerRefusesACurrentFileWithoutSerialOrExpiry() {
        UpdateInfo info = Info();
        info.serial = 0;
        QVERIFY(WriteControlFile(info, keys.sec).isEmpty());
        info = Info();
        info.expires = {};
        QVERIFY(WriteControlFile(info, keys.sec).isEmpty());
    }

    // Appending a second line for a name that is already present gives Malformed, even though the
    // first copy is signed. This holds for an old field (version) and a new one (serial) alike.
    void repeatedFieldRefused() {
        const QByteArray file = WriteControlFile(Info(), keys.sec);
        QCOMPARE(ReadControlFile(file + "version=1.0.0.99\n", keys.pub).status,
                 ControlFileStatus::Malformed);
        QCOMPARE(ReadControlFile(file + "serial=1797177601\n", keys.pub).status,
                 ControlFileStatus::Malformed);
    }

    void otherKeyRefused() {
        const Keys other = NewKeys();
        QCOMPARE(ReadControlFile(WriteControlFile(Info(), other.sec), keys.pub).status,
                 ControlFileStatus::BadSignature);
        // A program built without a usable key accepts nothing.
        QCOMPARE(ReadControlFile(WriteControlFile(Info(), keys.sec), QByteArray()).status,
                 ControlFileStatus::BadSignature);
    }

    // The kept serial as the option store holds it: only an option never written reads as
    // none; what cannot be read, or is no serial, is not taken for none.
    void keptSerialOption_data() {
        // Only an empty string reads as 0. Surrounding whitespace is trimmed, so " 42\n" gives 42,
        // while "0", a negative number or text gives nullopt, the same as a failed read.
        QTest::addColumn<std::optional<QString>>("stored"); // nothing: the option cannot be read
        QTest::addColumn<std::optional<qint64>>("serial");
        using S = std::optional<QString>;
        const std::optional<qint64> unreadable;
        QTest::newRow("never written") << S("") << std::optional<qint64>(0);
        QTest::newRow("a serial") << S("1797177600") << std::optional<qint64>(1797177600);
        QTest::newRow("spaces around") << S(" 42\n") << std::optional<qint64>(42);
        QTest::newRow("text") << S("many") << unreadable;
        QTest::newRow("negative") << S("-7") << unreadable;
        QTest::newRow("zero") << S("0") << unreadable;
        QTest::newRow("the settings cannot be read") << S() << unreadable;
    }
    void keptSerialOption() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<qint64>, serial);
        std::optional<QString> option = stored;
        // Both lambdas capture option by reference, so the store reads and writes this local
        // variable.
        OptionSerialStore store([&option] { return option; },
                                [&option](const QString& text) { option = text; });
        QCOMPARE(store.LastSerial(), serial);
        // Writing works even in the rows that started unreadable: the serial is stored as decimal
        // text and then reads back as that number.
        store.SetLastSerial(1797177601);
        QCOMPARE(option, QStringLiteral("1797177601"));
        QCOMPARE(store.LastSerial(), std::optional<qint64>(1797177601));
    }

    // Only the length of the built-in key is compared, not its content.
    void builtInKeyIsThirtyTwoBytes() { QCOMPARE(BuiltInUpdatePublicKey().size(), 32); }

private:
    Keys keys;
};

// No application object is created, because these cases need no event loop.
QTEST_APPLESS_MAIN(TestControlFile)
#include "tst_control_file.moc"
