// The close while a programmer run is in progress: the first close waits with a note, a second
// one asks whether to stop the programmer; a run that ended meanwhile is not stopped.

#include "ClosePolicy.h"
#include "LogPalette.h"

#include <QtTest>

using namespace tw;

namespace {

class FakeCloseView : public ICloseView {
public:
    bool busy = false;
    bool answer = false;
    bool endsWhileAsked = false; // the run ends while the question is open
    QStringList events;

    bool ProgrammerBusy() const override { return busy; }
    void WriteCloseNote(const QString& text, const LogFont& font) override {
        events << (font.color == Palette::LightRed ? QStringLiteral("warning: ")
                                                   : QStringLiteral("note: ")) +
                      text.trimmed();
    }
    bool AskToStop(const QString& question) override {
        events << QStringLiteral("asked: ") + question.section(QLatin1Char('\n'), 0, 0);
        if (endsWhileAsked)
            busy = false;
        return answer;
    }
    void StopProgrammer() override { events << QStringLiteral("stopped"); }
};

const QString kWaits = QStringLiteral("note: the window closes when the programmer has finished");
const QString kAsked = QStringLiteral("asked: The programmer is still working. Stop it now?");
const QString kStopped =
    QStringLiteral("warning: the programmer was stopped: the chip may be half-written");

} // namespace

class TestClosePolicy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closes_data() {
        QTest::addColumn<int>("closes");          // how many times the user closes
        QTest::addColumn<bool>("busy");           // a run is in progress at the first close
        QTest::addColumn<bool>("endsBefore");     // the run ends before the second close
        QTest::addColumn<bool>("endsWhileAsked"); // the run ends while the question is open
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("lastDeferred");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QStringList>("events");

        QTest::newRow("idle") << 1 << false << false << false << false << false << false
                              << QStringList{};
        QTest::newRow("busy once")
            << 1 << true << false << false << false << true << true << QStringList{kWaits};
        QTest::newRow("busy twice, yes")
            << 2 << true << false << false << true << true << true
            << QStringList{kWaits, kAsked, kStopped, QStringLiteral("stopped")};
        QTest::newRow("busy twice, no")
            << 2 << true << false << false << false << true << true << QStringList{kWaits, kAsked};
        QTest::newRow("ended while asked, yes")
            << 2 << true << false << true << true << true << true << QStringList{kWaits, kAsked};
        QTest::newRow("ended before the second close")
            << 2 << true << true << false << true << false << true << QStringList{kWaits};
    }
    void closes() {
        QFETCH(int, closes);
        QFETCH(bool, busy);
        QFETCH(bool, endsBefore);
        QFETCH(bool, endsWhileAsked);
        QFETCH(bool, answer);
        QFETCH(bool, lastDeferred);
        QFETCH(bool, pending);
        QFETCH(QStringList, events);

        FakeCloseView view;
        view.busy = busy;
        view.answer = answer;
        view.endsWhileAsked = endsWhileAsked;
        ClosePolicy policy(view);
        bool deferred = policy.DeferClose();
        if (closes == 2) {
            QVERIFY(deferred);
            if (endsBefore)
                view.busy = false;
            deferred = policy.DeferClose();
        }
        QCOMPARE(deferred, lastDeferred);
        QCOMPARE(policy.Pending(), pending);
        QCOMPARE(view.events, events);
    }
};

QTEST_GUILESS_MAIN(TestClosePolicy)
#include "tst_closepolicy.moc"
