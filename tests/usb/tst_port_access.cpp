// A port this user may not open is told apart from one that is missing, without opening it;
// run as root and again as an ordinary user (root may open every port).

#include "platform/PortAccess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using tw::platform::AccessOfPort;
using tw::platform::PortAccess;

class TestPortAccess : public QObject {
    Q_OBJECT

private slots:
    // Empty permissions mean the file is never created, so the result is Missing for both users.
    // Root is Allowed whatever the mode. In the group-only row the owner bits are cleared, so the
    // owning ordinary user is Denied even though the group bits are set.
    void access_data() {
        QTest::addColumn<QFileDevice::Permissions>("permissions"); // {}: no file
        QTest::addColumn<int>("asRoot");
        QTest::addColumn<int>("asUser");
        const int allowed = int(PortAccess::Allowed), denied = int(PortAccess::Denied),
                  missing = int(PortAccess::Missing);
        const QFileDevice::Permissions rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QTest::newRow("missing") << QFileDevice::Permissions{} << missing << missing;
        QTest::newRow("read and write") << rw << allowed << allowed;
        QTest::newRow("read only")
            << QFileDevice::Permissions(QFileDevice::ReadOwner) << allowed << denied;
        QTest::newRow("the group's only, not ours")
            << QFileDevice::Permissions(QFileDevice::ReadGroup | QFileDevice::WriteGroup) << allowed
            << denied;
    }

    void access() {
        QFETCH(QFileDevice::Permissions, permissions);
        QFETCH(int, asRoot);
        QFETCH(int, asUser);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString port = dir.filePath(QStringLiteral("ttyUSB0"));
        // The mode is set after the file is created and closed, because opening it for writing
        // would fail once the write bit is removed.
        if (permissions != QFileDevice::Permissions{}) {
            QFile f(port);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(QFile::setPermissions(port, permissions));
        }
        // The expected column is chosen by the real user ID.
        QCOMPARE(int(AccessOfPort(port)), ::getuid() == 0 ? asRoot : asUser);
    }

    // The advice must name the port and the command that adds the user to the dialout group.
    void advice() {
        const QString line = tw::platform::PortDeniedAdvice(QStringLiteral("/dev/ttyUSB0"));
        QVERIFY(line.contains(QLatin1String("/dev/ttyUSB0")));
        QVERIFY(line.contains(QLatin1String("usermod -aG dialout")));
    }
};

QTEST_GUILESS_MAIN(TestPortAccess)
#include "tst_port_access.moc"
