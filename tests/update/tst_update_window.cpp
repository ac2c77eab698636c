// The main window's update check: the deferred chain waits for the answer without freezing
// the window, the picture forces a re-check, and the status panel opens the updater.

#include "MessageCatcher.h"
#include "RegStore.h"
#include "Settings.h"
#include "StartedWindow.h"
#include "TestHome.h"
#include "TestHttpServer.h"
#include "UpdateCheck.h"
#include "UpdatePanel.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
using namespace tw::test;

class TestUpdateWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test. Settings are reset, a fresh local HTTP server is started, and its
    // base address is stored as the update server setting. A temporary folder gets a program file
    // holding "old program", which the tests read back to show it was not replaced.
    void init() {
        ResetTestSettings();
        server = std::make_unique<TestHttpServer>();
        TRegStore::ForBaseName(QStringLiteral("Tarnwick"))
            .Write({}, settings::kUpdateServer, RegValue::String(server->base()));
        exeDir = std::make_unique<QTemporaryDir>();
        exe = exeDir->path() + QStringLiteral("/Tarnwick");
        QFile f(exe);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old program");
        // The update helper beside the program, where an installed program has it.
        QVERIFY(QFile::copy(QStringLiteral(TARNWICK_UPDATE_HELPER),
                            exeDir->filePath(QStringLiteral("tarnwick-update-helper"))));
    }

    // The control file request gets no answer. A 100 ms ticker counts how often the event loop
    // runs while the deferred chain waits at CheckForUpdate. The chain may go on to
    // ConfigureWorkspace only after the check gives up.
    void chainWaitsForTheAnswerWithoutFreezing() {
        TestHttpServer::Response silent;
        silent.silent = true;
        server->set(kControlFilePath, silent);
        MessageCatcher boxes;
        MainWindow w({}, exe);
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(100);
        QTRY_VERIFY_WITH_TIMEOUT(w.DeferredTrace().contains(QStringLiteral("CheckForUpdate")),
                                 3000);
        QElapsedTimer clock;
        clock.start();
        const int ticksAtCheck = ticks;
        // Two seconds at one tick per 100 ms allow about 20 ticks; at least 10 shows the window
        // kept running instead of blocking on the request.
        QTest::qWait(2000);
        QVERIFY(!w.DeferredTrace().contains(QStringLiteral("ConfigureWorkspace")));
        QVERIFY2(ticks >= ticksAtCheck + 10, "the window did not run while the server was silent");
        QTRY_VERIFY_WITH_TIMEOUT(w.DeferredTrace().contains(QStringLiteral("ConfigureWorkspace")),
                                 8000);
        // The chain resumes no sooner than 4 s after the check first appeared in the trace.
        QVERIFY(clock.elapsed() >= 4000);
        QCOMPARE(w.DeferredTrace(),
                 (QStringList{"Timer2", "WM_INSTALL", "Install", "WM_PREPARE_TOOLS", "PrepareTools",
                              "CheckForUpdate", "WM_CONFIGURE_WORKSPACE", "ConfigureWorkspace"}));
        // No answer: the panel says the check could not be made, and why in its tooltip.
        QCOMPARE(w.UpdateStatusPanel().Text(), QStringLiteral("Could not check for updates"));
        QVERIFY(w.UpdateStatusPanel().Grey());
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("StatusPanel1"))
                    ->toolTip()
                    .contains(QStringLiteral("did not answer")));
        // Exactly one request: the silent server is asked once, not asked again.
        QCOMPARE(server->requests(kControlFilePath), 1);
    }

    // The server answers with something that is not a control file. Each click on Image8 starts a
    // new check, so the request count follows the click count, 1 then 2. Waiting until Update()
    // stops running keeps the checks from overlapping.
    void pictureForcesARecheck() {
        server->set(kControlFilePath, QByteArray("not a control file"));
        MainWindow w({}, exe);
        FinishStartWithoutChain(w);
        for (int i = 1; i <= 2; ++i) {
            QTest::mouseClick(w.ui()->Image8, Qt::LeftButton);
            QTRY_VERIFY(!w.Update().Running());
            QCOMPARE(server->requests(kControlFilePath), i);
            QCOMPARE(w.UpdateStatusPanel().Text(), QStringLiteral("Could not check for updates"));
        }
    }

    // Clicking the status panel opens the updater as a modal dialog, so mouseClick does not return
    // until the dialog closes. The 50 ms poll records the dialog's title and closes it with
    // Escape.
    void panelOpensTheUpdater() {
        MainWindow w({}, exe);
        FinishStartWithoutChain(w);
        QString title;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&title] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                title = dialog->windowTitle();
                QTest::keyClick(dialog, Qt::Key_Escape);
            }
        });
        poll.start(50);
        auto* panel = w.findChild<QLabel*>(QStringLiteral("StatusPanel1"));
        // QTest clicks the centre of the widget by default; the resize gives the label an area for
        // that click to land on.
        panel->resize(100, 20);
        QTest::mouseClick(panel, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Tarnwick Updater"));
        QFile f(exe);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Closing the updater at once leaves the program file as it was.
        QCOMPARE(f.readAll(), QByteArray("old program"));
    }

private:
    // Recreated in init for each test, so requests from one test are not counted in the next.
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<QTemporaryDir> exeDir;
    QString exe;
};

QTEST_MAIN(TestUpdateWindow)
#include "tst_update_window.moc"
