// The update control file: its fields, its signature, and what is refused.

#include "ControlFile.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace tw;

namespace {

struct Keys {
    QByteArray pub;
    QByteArray sec;
};

Keys NewKeys() {
    Keys k;
    if (!NewUpdateKeyPair(&k.pub, &k.sec))
        qFatal("libsodium did not start");
    return k;
}

UpdateInfo Info() {
    UpdateInfo info;
    info.version = QStringLiteral("1.0.0.19");
    info.url = QUrl(QStringLiteral("https://updates.example.org/Tarnwick-1.0.0.19"));
    info.size = 12;
    info.sha256 = QCryptographicHash::hash("new program\n", QCryptographicHash::Sha256);
    return info;
}

// Replaces the value of one "name=" line.
QByteArray WithLine(QByteArray file, const QByteArray& name, const QByteArray& value) {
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
    void initTestCase() { keys = NewKeys(); }

    void signedFileVerifies() {
        const QByteArray file = WriteControlFile(Info(), keys.sec);
        const ControlFileCheck check = ReadControlFile(file, keys.pub);
        QCOMPARE(check.status, ControlFileStatus::Verified);
        QCOMPARE(check.info.version, Info().version);
        QCOMPARE(check.info.url, Info().url);
        QCOMPARE(check.info.size, Info().size);
        QCOMPARE(check.info.sha256, Info().sha256);
        // CRLF line ends, comments and unknown names change nothing.
        QByteArray crlf = file;
        crlf.replace("\n", "\r\n");
        QCOMPARE(ReadControlFile("# x\r\nmirror=a\r\n\r\n" + crlf, keys.pub).status,
                 ControlFileStatus::Verified);
    }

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
            << QByteArray("signature") << QByteArray() << ControlFileStatus::NoSignature;
        QTest::newRow("signature not base64") << QByteArray("signature") << QByteArray("%%%%")
                                              << ControlFileStatus::MalformedSignature;
        QTest::newRow("signature too short")
            << QByteArray("signature") << QByteArray(32, 'A').toBase64()
            << ControlFileStatus::MalformedSignature;
        QTest::newRow("signature of zeros")
            << QByteArray("signature") << QByteArray(64, '\0').toBase64()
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
    }
    void refused() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(ControlFileStatus, status);
        const QByteArray file = WithLine(WriteControlFile(Info(), keys.sec), name, value);
        const ControlFileCheck check = ReadControlFile(file, keys.pub);
        QCOMPARE(check.status, status);
        QVERIFY(!check.reason.isEmpty());
    }

    void repeatedFieldRefused() {
        const QByteArray file = WriteControlFile(Info(), keys.sec);
        QCOMPARE(ReadControlFile(file + "version=1.0.0.99\n", keys.pub).status,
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

    void builtInKeyIsThirtyTwoBytes() { QCOMPARE(BuiltInUpdatePublicKey().size(), 32); }

private:
    Keys keys;
};

QTEST_APPLESS_MAIN(TestControlFile)
#include "tst_control_file.moc"
