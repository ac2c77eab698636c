#include "ControlFile.h"

#include "UpdateVersion.h"

#include <QHash>
#include <QList>
#include <sodium.h>

#ifndef TARNWICK_UPDATE_PUBLIC_KEY
#define TARNWICK_UPDATE_PUBLIC_KEY ""
#endif

namespace tw {

namespace {

const QByteArray kFirstLineOld = QByteArrayLiteral("Tarnwick update control file v1\n");
const QByteArray kFirstLine = QByteArrayLiteral("Tarnwick update control file v2\n");
const QList<QByteArray> kFields = {"version", "url", "size", "sha256"};
const QList<QByteArray> kCurrentFields = {"serial", "expires"};
const QByteArray kSignatureOld = QByteArrayLiteral("signature");
const QByteArray kSignature = QByteArrayLiteral("signature-v2");

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool IsHex(const QByteArray& text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// A decimal number of 1 to `maxDigits` digits, nothing else; -1 otherwise.
qint64 Digits(const QByteArray& text, int maxDigits) {
    if (text.isEmpty() || text.size() > maxDigits)
        return -1;
    for (char c : text)
        if (c < '0' || c > '9')
            return -1;
    return text.toLongLong();
}

QByteArray SignatureOver(const QByteArray& message, const QByteArray& secretKey) {
    QByteArray signature(kUpdateSignatureSize, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         quint64(message.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature.toBase64();
}

QString UtcMinutes(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" UTC");
}

ControlFileCheck Fail(ControlFileStatus status, const QString& reason) {
    ControlFileCheck check;
    check.status = status;
    check.reason = reason;
    return check;
}

} // namespace

QString ExpiryText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QByteArray SignedFields(const UpdateInfo& info) {
    const bool old = info.format == ControlFormat::Old;
    QByteArray out = old ? kFirstLineOld : kFirstLine;
    out += "version=" + info.version.toUtf8() + '\n';
    out += "url=" + info.url.toEncoded() + '\n';
    out += "size=" + QByteArray::number(info.size) + '\n';
    out += "sha256=" + info.sha256.toHex() + '\n';
    if (!old) {
        out += "serial=" + QByteArray::number(info.serial) + '\n';
        out += "expires=" + ExpiryText(info.expires).toLatin1() + '\n';
    }
    return out;
}

ControlFileCheck ReadControlFile(const QByteArray& bytes, const QByteArray& publicKey) {
    if (bytes.size() > kMaxControlFileSize)
        return Fail(ControlFileStatus::Malformed, QStringLiteral("the control file is too large"));
    QHash<QByteArray, QByteArray> values;
    int lineNo = 0;
    for (QByteArray line : bytes.split('\n')) {
        ++lineNo;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            return Fail(ControlFileStatus::Malformed,
                        QStringLiteral("line %1 of the control file is not of the form name=value")
                            .arg(lineNo));
        const QByteArray name = line.left(eq);
        if (values.contains(name))
            return Fail(ControlFileStatus::Malformed,
                        QStringLiteral("line %1 of the control file repeats \"%2\"")
                            .arg(lineNo)
                            .arg(QString::fromUtf8(name)));
        values.insert(name, line.mid(eq + 1));
    }
    for (const QByteArray& field : kFields)
        if (!values.contains(field))
            return Fail(
                ControlFileStatus::Malformed,
                QStringLiteral("the control file lacks \"%1\"").arg(QString::fromLatin1(field)));

    UpdateInfo info;
    info.version = QString::fromUtf8(values.value("version"));
    if (!IsVersionText(info.version))
        return Fail(ControlFileStatus::Malformed,
                    QStringLiteral("the control file's version is not a version number"));
    info.url = QUrl(QString::fromUtf8(values.value("url")), QUrl::StrictMode);
    if (!info.url.isValid() || info.url.isRelative() || info.url.host().isEmpty())
        return Fail(ControlFileStatus::Malformed,
                    QStringLiteral("the control file's download address is not valid"));
    info.size = Digits(values.value("size"), 12);
    if (info.size <= 0 || info.size > kMaxUpdateSize)
        return Fail(ControlFileStatus::Malformed,
                    QStringLiteral("the control file's size is not acceptable"));
    const QByteArray sha = values.value("sha256");
    if (sha.size() != 64 || !IsHex(sha))
        return Fail(ControlFileStatus::Malformed,
                    QStringLiteral("the control file's SHA-256 is not 64 hexadecimal digits"));
    info.sha256 = QByteArray::fromHex(sha);

    // The current format when its signature is there; its fields are then required. The
    // serial and expiry of a file without it are not signed and so not read.
    info.format = values.contains(kSignature) ? ControlFormat::Current : ControlFormat::Old;
    if (info.format == ControlFormat::Current) {
        for (const QByteArray& field : kCurrentFields)
            if (!values.contains(field))
                return Fail(ControlFileStatus::Malformed,
                            QStringLiteral("the control file lacks \"%1\"")
                                .arg(QString::fromLatin1(field)));
        info.serial = Digits(values.value("serial"), 18);
        if (info.serial <= 0)
            return Fail(ControlFileStatus::Malformed,
                        QStringLiteral("the control file's serial number is not a number from 1"));
        const QString expires = QString::fromLatin1(values.value("expires"));
        info.expires = QDateTime::fromString(expires, Qt::ISODate).toUTC();
        if (!info.expires.isValid() || ExpiryText(info.expires) != expires)
            return Fail(ControlFileStatus::Malformed,
                        QStringLiteral("the control file's expiry time is not of the form "
                                       "2027-01-12T17:52:44Z"));
    }
    const QByteArray signatureName =
        info.format == ControlFormat::Current ? kSignature : kSignatureOld;

    if (!values.contains(signatureName))
        return Fail(ControlFileStatus::NoSignature,
                    QStringLiteral("the control file is not signed"));
    const auto decoded = QByteArray::fromBase64Encoding(
        values.value(signatureName),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kUpdateSignatureSize)
        return Fail(ControlFileStatus::MalformedSignature,
                    QStringLiteral("the control file's signature is malformed"));
    if (publicKey.size() != kUpdatePublicKeySize || !SodiumReady())
        return Fail(ControlFileStatus::BadSignature,
                    QStringLiteral("the program has no usable update key"));
    const QByteArray message = SignedFields(info);
    if (crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
            reinterpret_cast<const unsigned char*>(message.constData()), quint64(message.size()),
            reinterpret_cast<const unsigned char*>(publicKey.constData())) != 0)
        return Fail(ControlFileStatus::BadSignature,
                    QStringLiteral("the control file's signature does not verify"));

    ControlFileCheck check;
    check.status = ControlFileStatus::Verified;
    check.info = info;
    return check;
}

bool IsControlFileCurrent(const UpdateInfo& info, const QDateTime& now, qint64 lastSerial,
                          QString* reason) {
    const QString held = QStringLiteral(": the server may be serving an old file");
    if (info.format == ControlFormat::Old) {
        if (lastSerial <= 0)
            return true;
        *reason = QStringLiteral("the control file is in the old format, without serial number "
                                 "and expiry time, but serial %1 was accepted before")
                      .arg(lastSerial) +
                  held;
        return false;
    }
    if (!info.expires.isValid() || now >= info.expires) {
        *reason =
            QStringLiteral("the control file expired on %1").arg(UtcMinutes(info.expires)) + held;
        return false;
    }
    if (info.serial < lastSerial) {
        *reason = QStringLiteral("the control file's serial number %1 is lower than %2, "
                                 "accepted before")
                      .arg(info.serial)
                      .arg(lastSerial) +
                  held;
        return false;
    }
    return true;
}

QByteArray WriteControlFile(const UpdateInfo& info, const QByteArray& signatureLine,
                            bool withSignature) {
    UpdateInfo current = info;
    current.format = ControlFormat::Current;
    QByteArray out = "# Tarnwick update\n";
    out += SignedFields(current).mid(kFirstLine.size());
    if (withSignature)
        out += kSignature + '=' + signatureLine + '\n';
    return out;
}

QByteArray WriteControlFile(const UpdateInfo& info, const QByteArray& secretKey) {
    if (secretKey.size() != kUpdateSecretKeySize || !SodiumReady())
        return {};
    UpdateInfo old = info;
    old.format = ControlFormat::Old;
    const QByteArray oldLine = kSignatureOld + '=' + SignatureOver(SignedFields(old), secretKey);
    if (info.format == ControlFormat::Old)
        return "# Tarnwick update\n" + SignedFields(old).mid(kFirstLineOld.size()) + oldLine + '\n';
    if (info.serial <= 0 || !info.expires.isValid())
        return {};
    return WriteControlFile(info, SignatureOver(SignedFields(info), secretKey), true) +
           "# programs up to 1.0.0.18 read the old signature only\n" + oldLine + '\n';
}

bool NewUpdateKeyPair(QByteArray* publicKey, QByteArray* secretKey) {
    if (!SodiumReady())
        return false;
    publicKey->resize(kUpdatePublicKeySize);
    secretKey->resize(kUpdateSecretKeySize);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey->data()),
                        reinterpret_cast<unsigned char*>(secretKey->data()));
    return true;
}

QByteArray BuiltInUpdatePublicKey() {
    return QByteArray::fromHex(QByteArrayLiteral(TARNWICK_UPDATE_PUBLIC_KEY));
}

} // namespace tw
