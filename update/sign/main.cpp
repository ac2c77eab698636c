// Release tool: makes the update signing key pair and signs control files.
//
//   tarnwick-update-sign keygen SECRET-FILE
//       writes a new secret key (hex) to SECRET-FILE, readable by its owner only, and prints
//       the public key (hex) for the build's TARNWICK_UPDATE_PUBLIC_KEY
//   tarnwick-update-sign sign SECRET-FILE VERSION URL EXECUTABLE
//       prints the control file that offers EXECUTABLE as VERSION, to be fetched from URL

#include "ControlFile.h"
#include "UpdateVersion.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTextStream>
#include <cstdio>

using namespace tw;

namespace {

int Fail(const QString& text) {
    QTextStream(stderr) << "tarnwick-update-sign: " << text << '\n';
    return 1;
}

int KeyGen(const QString& secretPath) {
    if (QFile::exists(secretPath))
        return Fail(QStringLiteral("%1 exists; not overwritten").arg(secretPath));
    QByteArray pub;
    QByteArray sec;
    if (!NewUpdateKeyPair(&pub, &sec))
        return Fail(QStringLiteral("libsodium did not start"));
    QFile out(secretPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(sec.toHex() + '\n') < 0 || !out.flush())
        return Fail(QStringLiteral("cannot write %1: %2").arg(secretPath, out.errorString()));
    QTextStream(stdout) << pub.toHex() << '\n';
    return 0;
}

int Sign(const QString& secretPath, const QString& version, const QString& url,
         const QString& exePath) {
    QFile keyFile(secretPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read %1: %2").arg(secretPath, keyFile.errorString()));
    const QByteArray secret = QByteArray::fromHex(keyFile.readAll().trimmed());
    if (secret.size() != kUpdateSecretKeySize)
        return Fail(QStringLiteral("%1 holds no secret key").arg(secretPath));
    if (!IsVersionText(version))
        return Fail(QStringLiteral("%1 is not a version number").arg(version));
    QFile exe(exePath);
    if (!exe.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read %1: %2").arg(exePath, exe.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&exe))
        return Fail(QStringLiteral("cannot read %1").arg(exePath));
    UpdateInfo info;
    info.version = version;
    info.url = QUrl(url, QUrl::StrictMode);
    info.size = exe.size();
    info.sha256 = hash.result();
    const QByteArray file = WriteControlFile(info, secret);
    if (file.isEmpty() || ReadControlFile(file, secret.right(kUpdatePublicKeySize)).status !=
                              ControlFileStatus::Verified)
        return Fail(QStringLiteral("the control file did not come out valid (address, size?)"));
    fwrite(file.constData(), 1, size_t(file.size()), stdout);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args.at(0) == QLatin1String("keygen"))
        return KeyGen(args.at(1));
    if (args.size() == 5 && args.at(0) == QLatin1String("sign"))
        return Sign(args.at(1), args.at(2), args.at(3), args.at(4));
    return Fail(
        QStringLiteral("usage: keygen SECRET-FILE | sign SECRET-FILE VERSION URL EXECUTABLE"));
}
