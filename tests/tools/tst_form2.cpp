// The splash window: its controls and their defaults, and centring over the main window.

#include "TForm2.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QtTest>

using namespace tw;

class TestForm2 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void controlsAndDefaults() {
        TForm2 f;
        QVERIFY(f.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(f.size(), QSize(505, 28));
        QCOMPARE(f.Panel1()->objectName(), QStringLiteral("Panel1"));
        QCOMPARE(f.Panel1()->palette().color(QPalette::Window), QColor(255, 0, 0));
        QCOMPARE(f.Label1()->objectName(), QStringLiteral("Label1"));
        QCOMPARE(f.Label1()->text(), QStringLiteral("Tarnwick"));
        QVERIFY(f.Label1()->font().bold());
        QCOMPARE(f.Label1()->palette().color(QPalette::WindowText), QColor(255, 255, 0));
        QCOMPARE(f.Label2()->objectName(), QStringLiteral("Label2"));
        QCOMPARE(f.Label2()->text(), QStringLiteral("tools preparation, wait a moment..."));
        QCOMPARE(f.pbar()->objectName(), QStringLiteral("pbar"));
        QVERIFY(f.pbar()->isHidden());
        QVERIFY(!f.pbar()->isEnabled());
        QCOMPARE(f.lbZipProgress()->objectName(), QStringLiteral("lbZipProgress"));
        QCOMPARE(f.lbZipProgress()->text(), QStringLiteral("0 %"));
        QVERIFY(f.lbZipProgress()->alignment().testFlag(Qt::AlignRight));
        QVERIFY(f.lbZipProgress()->isHidden());
        QVERIFY(!f.isModal());
    }

    void centresOverMainWindowWhenShown_data() {
        QTest::addColumn<QRect>("main");
        QTest::newRow("origin") << QRect(0, 0, 800, 600);
        QTest::newRow("odd sizes") << QRect(101, 53, 641, 457);
        QTest::newRow("moved after first show") << QRect(300, 200, 700, 500);
    }
    void centresOverMainWindowWhenShown() {
        QFETCH(QRect, main);
        QWidget mainWindow;
        mainWindow.setGeometry(main);
        mainWindow.show();
        TForm2 f(&mainWindow);
        f.show();
        f.hide();
        // Showing again follows the main window to where it is now.
        mainWindow.move(main.topLeft() + QPoint(17, 9));
        f.show();
        const QRect m = mainWindow.frameGeometry();
        QCOMPARE(f.pos(),
                 QPoint(m.left() + m.width() / 2 - 505 / 2, m.top() + m.height() / 2 - 28 / 2));
        QVERIFY(f.isVisible());
        QVERIFY(mainWindow.isEnabled());
    }
};

QTEST_MAIN(TestForm2)
#include "tst_form2.moc"
