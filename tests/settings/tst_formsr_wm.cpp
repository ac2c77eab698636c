// Window positions under a real window manager, which puts a title bar above the window: a
// window restored where it was saved is shown there again, restart after restart.

#include "FormWindowWidget.h"
#include "OrvFormSR.h"
#include "Settings.h"
#include "TestHome.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
namespace s = tw::settings;

class TestFormSRWindowManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == u"xcb",
                 "needs an X display with a window manager (tests/settings/with-openbox.sh)");
    }
    void init() { test::ResetTestSettings(); }

    // Restart after restart the window is where it was left: what is saved is what is
    // restored, whatever frame the window manager draws around it.
    void positionHoldsOverRestarts_data() {
        QTest::addColumn<QPoint>("stored"); // the client area's corner saved; (-1,-1): none
        QTest::newRow("first run: centred") << QPoint(-1, -1);
        QTest::newRow("in the middle") << QPoint(300, 200);
        QTest::newRow("just below the top") << QPoint(50, 22);
    }
    void positionHoldsOverRestarts() {
        QFETCH(QPoint, stored);
        QPoint expected = stored;
        if (stored != QPoint(-1, -1)) {
            auto store = TRegStore::ForBaseName(QStringLiteral("Tarnwick"));
            store.Write(QStringLiteral("Form1"), s::kPosLeft,
                        RegValue::String(QString::number(stored.x())));
            store.Write(QStringLiteral("Form1"), s::kPosTop,
                        RegValue::String(QString::number(stored.y())));
        }
        for (int start = 1; start <= 3; ++start) {
            Window w = Open();
            QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
            if (expected == QPoint(-1, -1))
                expected = w.form->geometry().topLeft();
            QTRY_COMPARE(w.form->geometry().topLeft(), expected);
            QCOMPARE(w.form->size(), QSize(540, 440));
        }
    }

private:
    struct Window {
        std::unique_ptr<QWidget> form; // saves its position when it goes
        TOrvFormSR* sr = nullptr;
        TOrvFormSR* operator->() const { return sr; }
    };
    Window Open() const {
        Window w{std::make_unique<QWidget>()};
        w.form->setObjectName(QStringLiteral("Form1"));
        w.form->resize(540, 440);
        w.sr = new TOrvFormSR(w.form.get(), fDir.filePath(QStringLiteral("Tarnwick")));
        w.sr->SetRestoreOnlyPosition(true);
        w.sr->SetFormWindow(WidgetFormWindow(w.form.get()));
        w.sr->Loaded();
        w.form->show();
        return w;
    }

    QTemporaryDir fDir;
};

QTEST_MAIN(TestFormSRWindowManager)
#include "tst_formsr_wm.moc"
