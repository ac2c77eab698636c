// The main window's project archive and window positions, end to end with the real windows:
// the ZIP button packs the project while the splash window shows the progress and the main
// window is transparent; positions of both windows survive a restart.

#include "MessageCatcher.h"
#include "ProjectTree.h"
#include "ProjectZip.h"
#include "RegStore.h"
#include "Settings.h"
#include "StartedWindow.h"
#include "TForm2.h"
#include "TestHome.h"
#include "ZipWindowView.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
using namespace tw::test;

class TestZipWindow : public QObject {
    Q_OBJECT
private slots:
    void init() {
        ResetTestSettings();
        dir = std::make_unique<QTemporaryDir>();
        exe = dir->filePath("Tarnwick");
    }

    void zipButtonShowsProgressOnSplash() {
        MakeProjectTree(dir->filePath("Blink"));
        // Enough data that the packing is seen under way.
        QByteArray noise(16 << 20, Qt::Uninitialized);
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        QVERIFY(WriteFile(dir->filePath("Blink/Debug/big.bin"), noise));

        MainWindow w({}, exe);
        // The start-up steps (installation, tools, update check, workspace question) would run
        // in the event loop while the packing runs, when it takes over a second.
        w.Timer1()->stop();
        FinishStartWithoutChain(w);
        w.State().ProjectDir = dir->filePath("Blink") + "/";
        w.State().ProjectName = "Blink";
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString asked;
        const QString archive = dir->filePath("Blink_out.zip");
        w.ZipView().SetSaveDialog([&](const QString& folder, const QString& name) {
            asked = folder + "|" + name;
            return archive;
        });
        // What the windows show while the packing runs.
        struct Seen {
            bool seen = false;
            double opacity = 1;
            QString label2;
            bool percentVisible = false;
            bool busy = false;
        } during;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (during.seen || !w.Form2().isVisible())
                return;
            during = {true, w.windowOpacity(), w.Form2().Label2()->text(),
                      w.Form2().lbZipProgress()->isVisible(), w.Form2().pbar()->isEnabled()};
        });
        watch.start(5);
        MessageCatcher boxes;
        w.ui()->BtnZipProject->click();
        watch.stop();

        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'|')));
        QVERIFY(asked.startsWith(settings::DefaultFolder() + "|Blink_"));
        QVERIFY(asked.endsWith(".zip"));
        QVERIFY(during.seen);
        QCOMPARE(during.opacity, 0.0);
        QCOMPARE(during.label2, "Compression progress.. wait!");
        QVERIFY(during.percentVisible);
        QVERIFY(during.busy);
        // Afterwards: the main window back, the splash hidden and ready for the tools again.
        QCOMPARE(w.windowOpacity(), 1.0);
        QVERIFY(!w.Form2().isVisible());
        QCOMPARE(w.Form2().Label2()->text(), "tools preparation, wait a moment...");
        QVERIFY(!w.Form2().lbZipProgress()->isVisibleTo(&w.Form2()));
        QCOMPARE(w.Form2().lbZipProgress()->text(), "100%");
        QVERIFY(!w.Form2().pbar()->isEnabled());
        QCOMPARE(RunInfoZip("unzip", {"-tq", archive}, nullptr), 0);
        QVERIFY(InfoZipNames(archive).contains("Debug/big.bin"));
        QCOMPARE(w.Settings().ReadRegINI(settings::kZipDir, QString()), dir->path() + "/");
    }

    void positionsSurviveRestart() {
        {
            MainWindow w({}, exe);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // The client area is what is kept (the frame is the window manager's).
            w.setGeometry(QRect(QPoint(33, 44), QSize(600, 500)));
            w.Form2().show();
            w.Form2().hide();
            w.close();
        }
        TRegStore store = TRegStore::ForBaseName("Tarnwick");
        const auto value = [&store](const QString& key, const QString& name) {
            const auto v = store.Read(key, name);
            return v ? v->text : QString("<absent>");
        };
        QCOMPARE(value("Form1", "Left"), "33");
        QCOMPARE(value("Form1", "Width"), "600");
        QVERIFY(value("Form2", "Top") != "<absent>");
        // A stored size of the splash window is never applied.
        store.Write("Form2", "Width", RegValue::String("900"));
        store.Write("Form2", "Height", RegValue::String("300"));

        MainWindow again({}, exe);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.geometry().topLeft(), QPoint(33, 44));
        QCOMPARE(again.size(), QSize(600, 500));
        again.Form2().show();
        QCOMPARE(again.Form2().size(), QSize(505, 28));
    }

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString exe;
};

QTEST_MAIN(TestZipWindow)
#include "tst_zipwindow.moc"
