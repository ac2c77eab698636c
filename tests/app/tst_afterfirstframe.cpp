// The work that waits for a window's first frame: after the first paint has been delivered,
// never before; after the fallback delay for a window that gets no paint; once only.

#include "AfterFirstFrame.h"

#include <QPainter>
#include <QWidget>
#include <QtTest>

using namespace tw;

namespace {

// A window that notes its paints in the same list as the work.
class NotingWidget : public QWidget {
public:
    explicit NotingWidget(QStringList& notes) : notes_(notes) { resize(200, 100); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::white);
        notes_ << QStringLiteral("paint");
    }

private:
    QStringList& notes_;
};

constexpr int kNever = 60 * 60 * 1000; // no fallback within a case

} // namespace

class TestAfterFirstFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsRightAfterTheFirstPaint() {
        QStringList notes;
        NotingWidget window(notes);
        AfterFirstFrame after(
            &window, [&notes] { notes << QStringLiteral("work"); }, kNever);
        QCoreApplication::processEvents();
        QVERIFY(!after.Ran()); // not shown: nothing painted, nothing run

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(after.Ran());
        QVERIFY(notes.size() >= 2);
        QCOMPARE(notes.first(), QStringLiteral("paint"));
        QCOMPARE(notes.count(QStringLiteral("work")), 1);

        // Later paints run nothing again.
        window.repaint();
        window.hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        QCOMPARE(notes.count(QStringLiteral("work")), 1);
    }

    // A window that is never shown (or shown minimised) gets the work after the fallback.
    void fallbackWithoutAPaint() {
        QStringList notes;
        NotingWidget window(notes);
        AfterFirstFrame after(
            &window, [&notes] { notes << QStringLiteral("work"); }, 50);
        QTRY_VERIFY(after.Ran());
        QCOMPARE(notes, QStringList{QStringLiteral("work")});
        // Shown afterwards, the paint runs nothing again.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(notes.contains(QStringLiteral("paint")));
        QCoreApplication::processEvents();
        QCOMPARE(notes.count(QStringLiteral("work")), 1);
    }

    // Run at once (or asked for again from within the work, as an event loop of a message box
    // may), the work runs once; neither the paint nor the fallback runs it again.
    void runNowRunsOnce() {
        QStringList notes;
        NotingWidget window(notes);
        AfterFirstFrame* self = nullptr;
        AfterFirstFrame after(
            &window,
            [&] {
                notes << QStringLiteral("work");
                self->RunNow();
            },
            50);
        self = &after;
        after.RunNow();
        after.RunNow();
        QVERIFY(after.Ran());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(100); // past the fallback
        QCOMPARE(notes.count(QStringLiteral("work")), 1);
    }
};

QTEST_MAIN(TestAfterFirstFrame)
#include "tst_afterfirstframe.moc"
