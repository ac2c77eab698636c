// Start-up of the main window: mode, header lines, INI delay, deferred chain, fade, Esc.

#include "DocRuns.h"
#include "FixturePaths.h"
#include "LocalUpdateServer.h"
#include "LogPalette.h"
#include "MessageBox.h"
#include "OrvFormSR.h"
#include "OrvTools.h"
#include "TestHome.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
using namespace tw::test;

namespace {

// The sample project's folder, fixed at build time by the TARNWICK_SAMPLE_DIR define.
const QString kSample = QStringLiteral(TARNWICK_SAMPLE_DIR);

// Four arguments: the build base without an extension, the project folder, the project name and
// the configuration. commandLineMode shows that four is the count that turns on IDE mode.
QStringList SampleArgs(const QString& config = QStringLiteral("Release")) {
    return {kSample + QStringLiteral("/Release/F407Blink"), kSample, QStringLiteral("F407Blink"),
            config};
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        // Every case starts as a first run for this user (the test's own throwaway home).
        ResetTestSettings();
        KeepUpdateCheckLocal();
        // Each case gets its own empty folder as the executable's folder, so an INI written there
        // by one case (see autoCloseDelayFromIni) never reaches the next. Replacing the unique_ptr
        // removes the previous folder.
        exeDir = std::make_unique<QTemporaryDir>();
        exe = exeDir->path() + QStringLiteral("/Tarnwick");
        // Relative paths resolve in the sample's Release folder.
        QDir::setCurrent(kSample + QStringLiteral("/Release"));
        boxes.clear();
        // Every message box is answered with OK at once, and its text is kept in boxes. A case can
        // then count and read errors without a dialog blocking the test.
        SetMessageBoxHandler([this](const QString& text, const QString&, unsigned) {
            boxes << text;
            return int(IDOK);
        });
    }

    void manualModeWithoutArguments() {
        MainWindow w({}, exe);
        QVERIFY(!w.IdeMode());
        QCOMPARE(w.windowTitle(), QStringLiteral("Tarnwick"));
        QVERIFY(w.ui()->Panel2->isVisibleTo(&w));
        QVERIFY(!w.ui()->cbxAutoClose->isChecked());
        // The first status panel holds the program name and version.
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("StatusPanel0"))->text(),
                 QStringLiteral("Tarnwick  ver.1.0.0.18"));
        QCOMPARE(w.Log().LineCount(), 0);
        // The chain's timer starts with the rest of the start, after the first frame (this
        // window is never shown: after the fallback delay).
        QVERIFY(!w.StartFinished());
        // Right after construction neither timer runs yet.
        QVERIFY(!w.Timer2()->isActive());
        QVERIFY(!w.Timer1()->isActive());
        // The window keeps a minimum size of 540x440.
        QVERIFY(w.minimumSize() == QSize(540, 440));
        QVERIFY(QDir(w.State().InstallDir).exists());
        // The install folder is created under the test home's Documents folder.
        QVERIFY(w.State().InstallDir.endsWith(QStringLiteral("/Documents/Tarnwick/")));
        QTRY_VERIFY(w.StartFinished());
        QVERIFY(w.Timer2()->isActive());
        // One second later the installation chain runs, ending with the workspace question.
        QTRY_VERIFY_WITH_TIMEOUT(w.DeferredTrace().contains(QStringLiteral("ConfigureWorkspace")),
                                 3000);
        // The whole trace is compared, so the order is fixed: each WM_ message is followed by its
        // handler, and the update check runs between preparing the tools and configuring the
        // workspace.
        QCOMPARE(w.DeferredTrace(),
                 (QStringList{"Timer2", "WM_INSTALL", "Install", "WM_PREPARE_TOOLS", "PrepareTools",
                              "CheckForUpdate", "WM_CONFIGURE_WORKSPACE", "ConfigureWorkspace"}));
    }

    void ideModeHeaderLines_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<quint32>("color");
        // Only the exact spelling "Release" is shown in light blue. "release" in lower case gets
        // the same light red as Debug, so the comparison is case sensitive.
        QTest::newRow("Release") << "Release" << Palette::LightBlue;
        QTest::newRow("release lower case") << "release" << Palette::LightRed;
        QTest::newRow("Debug") << "Debug" << Palette::LightRed;
    }
    void ideModeHeaderLines() {
        QFETCH(QString, config);
        QFETCH(quint32, color);
        MainWindow w(SampleArgs(config), exe);
        QVERIFY(w.IdeMode());
        QVERIFY(!w.ui()->Panel2->isVisibleTo(&w));
        QVERIFY(w.Timer1()->isActive());
        QVERIFY(!w.State().ManualUpload);
        const QTextDocument* doc = w.ui()->Memo1->document();
        const QString c = QStringLiteral("Consolas");
        QCOMPARE(DocLineRuns(doc, 0),
                 (QList<LogRun>{{"Firmware to upload: [ ", c, 10, false, Palette::clAqua},
                                {"F407Blink.elf", c, 10, true, Palette::clYellow},
                                {" ]", c, 10, false, Palette::clAqua}}));
        // The expected date is built from the elf file's own modification time, in the same
        // format, so the line matches on any checkout.
        const QDateTime date =
            QFileInfo(kSample + QStringLiteral("/Release/F407Blink.elf")).lastModified();
        QCOMPARE(DocLineRuns(doc, 1),
                 (QList<LogRun>{{"File Date/Time: " + date.toString("yyyy-MM-dd hh:mm:ss"), c, 10,
                                 false, Palette::clWhite}}));
        QCOMPARE(DocLineRuns(doc, 2), (QList<LogRun>{{"Profil: ", c, 10, false, Palette::PaleBlue},
                                                     {config, c, 10, true, color}}));
        // The fourth line is the grey "wait..." shown while the upload timer runs.
        QCOMPARE(DocLineRuns(doc, 3), (QList<LogRun>{{"wait...", c, 10, false, Palette::clGray}}));
    }

    // The first window finds no INI in the fresh folder and writes the default of 3000 ms. The
    // inner scope destroys it before the file is read. The file is then overwritten with 500,
    // which the next window must pick up.
    void autoCloseDelayFromIni() {
        {
            MainWindow w(SampleArgs(), exe);
            QCOMPARE(w.Timer3()->interval(), 3000);
        }
        QFile ini(exeDir->path() + QStringLiteral("/Tarnwick.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(ini.readAll());
        QVERIFY2(text.contains(QStringLiteral("[Autoclose time]")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("ms=3000")), qPrintable(text));
        ini.close();
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Autoclose time]\nms=500\n");
        ini.close();
        MainWindow w(SampleArgs(), exe);
        QCOMPARE(w.Timer3()->interval(), 500);
    }

    void missingBuildFilesLeaveTheWindowIdle_data() {
        QTest::addColumn<QString>("missing");
        QTest::newRow("no elf") << ".elf";
        QTest::newRow("no map") << ".map";
    }
    // With either build file absent, the window stays in the manual look: no header lines, the
    // panel shown, and neither timer running.
    void missingBuildFilesLeaveTheWindowIdle() {
        QFETCH(QString, missing);
        QTemporaryDir project;
        QDir(project.path()).mkdir(QStringLiteral("Release"));
        const QString base = project.path() + QStringLiteral("/Release/F407Blink");
        for (const QString& ext : {QStringLiteral(".elf"), QStringLiteral(".map")})
            if (ext != missing)
                QVERIFY(
                    QFile::copy(kSample + QStringLiteral("/Release/F407Blink") + ext, base + ext));
        MainWindow w({base, project.path(), QStringLiteral("F407Blink"), QStringLiteral("Release")},
                     exe);
        QCOMPARE(w.Log().LineCount(), 0);
        QVERIFY(w.ui()->Panel2->isVisibleTo(&w));
        QVERIFY(!w.Timer1()->isActive());
        QVERIFY(!w.Timer2()->isActive());
    }

    // An empty project folder still gives IDE mode, unlike a blank project name in
    // commandLineMode.
    void emptySecondArgumentStillIdeMode() {
        MainWindow w({kSample + QStringLiteral("/Release/F407Blink"), QString(),
                      QStringLiteral("F407Blink"), QStringLiteral("Release")},
                     exe);
        QVERIFY(w.IdeMode());
        QVERIFY(w.Timer1()->isActive());
    }

    // The first window is ticked by default and starts the chain only when unticked. A second
    // window in the same home reads the saved untick and has the chain running as soon as it is
    // built.
    void autoCloseSettingDrivesTheBox() {
        {
            MainWindow w(SampleArgs(), exe);
            QVERIFY(w.ui()->cbxAutoClose->isChecked()); // default true
            QVERIFY(!w.Timer2()->isActive());
            w.ui()->cbxAutoClose->click(); // untick: saved, and the chain is started
            QVERIFY(w.Timer2()->isActive());
        }
        MainWindow w(SampleArgs(), exe);
        QVERIFY(!w.ui()->cbxAutoClose->isChecked());
        QVERIFY(w.Timer2()->isActive());
    }

    void escapeClosesFromAnyControl_data() {
        QTest::addColumn<QString>("control");
        for (const char* name : {"edStartAddr", "Memo1", "cbxComPort", "cbxAutoClose", "rbSWD",
                                 "cbxVerify", "btnUpload", "btnOpenFile", "btnCheckUC"})
            QTest::newRow(name) << name;
    }
    void escapeClosesFromAnyControl() {
        QFETCH(QString, control);
        MainWindow w({}, exe);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Clicking the UART option enables the port selector, and btnUpload is enabled by hand, so
        // every listed control can hold focus when Esc is pressed.
        w.ui()->rbUART->click(); // the port selector takes the focus only when enabled
        w.ui()->btnUpload->setEnabled(true);
        auto* target = w.findChild<QWidget*>(control);
        QVERIFY(target);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }

    // The mode comes from the arguments alone; the window only follows it.
    void commandLineMode_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ide");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("three") << QStringList{"/p/Release/x", "/p", "x"} << false;
        QTest::newRow("four") << QStringList{"/p/Release/x", "/p", "x", "Release"} << true;
        QTest::newRow("five, the fifth ignored")
            << QStringList{"/p/Release/x", "/p", "x", "Release", "more"} << true;
        QTest::newRow("second empty") << QStringList{"/p/Release/x", "", "x", "Release"} << true;
        // A name made only of a space and a tab counts as absent, while an empty project folder
        // does not.
        QTest::newRow("one blank") << QStringList{"/p/Release/x", "/p", " \t", "Release"} << false;
    }
    // args.value gives an empty string for a missing index, so the "none" row expects BuildBase
    // "", ProjectDir "/" and ElfFile ".elf". ProjectDir always gains a trailing '/'.
    void commandLineMode() {
        QFETCH(QStringList, args);
        QFETCH(bool, ide);
        const CommandLine commandLine(args);
        QCOMPARE(commandLine.IdeMode, ide);
        QCOMPARE(commandLine.BuildBase, args.value(0));
        QCOMPARE(commandLine.ProjectDir, args.value(1) + '/');
        QCOMPARE(commandLine.ElfFile(), args.value(0) + ".elf");
    }

    // A delay the timer cannot take (negative) means at once; the fade still comes.
    void negativeAutoCloseDelayMeansAtOnce() {
        QFile ini(exeDir->path() + QStringLiteral("/Tarnwick.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Autoclose time]\nms=-5\n");
        ini.close();
        MainWindow w(SampleArgs(), exe);
        // -5 is stored as 0, both in the timer and in the window's state.
        QCOMPARE(w.Timer3()->interval(), 0);
        QCOMPARE(w.State().AutoCloseDelay, 0);
    }

    void untickingDuringTheFadeStopsIt() {
        MainWindow w(SampleArgs(), exe);
        // Timer1 is stopped so it cannot fire during the case, and the fade is started by hand.
        w.Timer1()->stop();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The box is unticked 300 ms into the fade. The fade must still emit finished, but the
        // window stays visible at full opacity.
        QTimer::singleShot(300, &w, [&w] { w.ui()->cbxAutoClose->click(); });
        QSignalSpy ended(&w.Fade(), &AutoCloseFade::finished);
        w.AutoCloseFade();
        QVERIFY(ended.wait(10000));
        QVERIFY(w.isVisible());
        QCOMPARE(w.windowOpacity(), 1.0);
    }

    void fadeClosesWhenStillTicked() {
        MainWindow w(SampleArgs(), exe);
        w.Timer1()->stop();
        // click toggles the box, so it is clicked only if it is unticked.
        if (!w.ui()->cbxAutoClose->isChecked())
            w.ui()->cbxAutoClose->click();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.AutoCloseFade();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 10000);
    }

    void unreadableMapShowsTheErrorAndNoUploadTimer() {
        QTemporaryDir project;
        QDir(project.path()).mkdir(QStringLiteral("Release"));
        const QString base = project.path() + QStringLiteral("/Release/F407Blink");
        QVERIFY(QFile::copy(kSample + QStringLiteral("/Release/F407Blink.elf"), base + ".elf"));
        QVERIFY(QDir().mkdir(base + QStringLiteral(".map"))); // exists, cannot be read as a file
        MainWindow w({base, project.path(), QStringLiteral("F407Blink"), QStringLiteral("Release")},
                     exe);
        // Exactly one error box, naming the map file, and no upload timer afterwards.
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first().contains(QStringLiteral("F407Blink.map")));
        QVERIFY(!w.Timer1()->isActive());
        QVERIFY(w.Log().LineCount() > 0); // the header lines came first
    }

    // A change the option store cannot keep is not lost without a word.
    void unsavedOptionShowsInTheLog() {
        MainWindow w({}, exe);
        // The store's file path, read from the window's own settings.
        const QString store = w.Settings().OptionStore().FilePath();
        QFile::remove(store);          // written at start-up by now
        QVERIFY(QDir().mkpath(store)); // a folder where the store file should be
        // The click tries to save auto_close. The failed save must become the last log line, as a
        // single light-red run naming the store.
        w.ui()->cbxAutoClose->click();
        QCOMPARE(w.Log().LastLine(),
                 QStringLiteral("the setting \"auto_close\" could not be saved in ") + store);
        const QList<LogRun> runs = DocLineRuns(w.ui()->Memo1->document(), w.Log().LineCount() - 1);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().color, Palette::LightRed);
        // The folder is removed so that the store's path is free again in the test home.
        QVERIFY(QDir(store).removeRecursively());
    }

    // What writes cut short by a kill left behind goes at the next start, in every folder
    // the program writes by replacing; a new file still being written (touched within the
    // last minute) stays.
    void leftoversRemovedAtStart_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("name");
        // The mark a cut-short unpacking leaves in the program's folder; below that folder
        // only such a mark makes the start search.
        QTest::addColumn<bool>("unpackingMark");
        QTest::newRow("program's launch folder") << "program"
                                                 << "Launch/.TarnwickTOOL.launch.new-5k" << false;
        QTest::newRow("unpacked tools") << "program"
                                        << "tools/.openocd.new-3" << true;
        QTest::newRow("project archive") << "archives"
                                         << ".Blink_120000.zip.new-1x9z" << false;
        QTest::newRow("libzip's temporary of a part archive")
            << "archives"
            << ".Blink_120000.zip.part2.new-1x9z.aB3dE9" << false;
        QTest::newRow("IDE workspace") << "workspace"
                                       << ".TarnwickTOOL.launch.new-2a" << false;
        QTest::newRow("update") << "program file"
                                << ".Tarnwick.new-7q" << false;
    }
    void leftoversRemovedAtStart() {
        QFETCH(QString, where);
        QFETCH(QString, name);
        QFETCH(bool, unpackingMark);
        QTemporaryDir elsewhere;
        const QString workspace = elsewhere.filePath(QStringLiteral("workspace"));
        {
            // A settings object in its own scope saves the archive folder and the configured
            // workspace before the window starts, so the start-up cleanup searches those folders
            // too.
            TOrvFormSR settings(nullptr, exe);
            QVERIFY(settings.SaveRegINI(QStringLiteral("zip_dir"),
                                        elsewhere.filePath(QStringLiteral("archives/"))));
            QVERIFY(settings.SaveRegINI(QStringLiteral("workspace_configured"), workspace));
        }
        // Maps the row's place to a folder: the program's data folder, the saved archive folder,
        // the launch folder inside the configured workspace, or else the executable's folder.
        const QString folder =
            where == QStringLiteral("program") ? SpecialFolderPath() + QStringLiteral("/Tarnwick")
            : where == QStringLiteral("archives") ? elsewhere.filePath(QStringLiteral("archives"))
            : where == QStringLiteral("workspace")
                ? workspace + QStringLiteral("/.metadata/.plugins/org.eclipse.debug.core/.launches")
                : exeDir->path();
        const QString old = folder + QLatin1Char('/') + name;
        QString fresh = old; // another random part
        // ".new-" becomes ".new-0", e.g. ".openocd.new-3" gives ".openocd.new-03": a second
        // leftover that matches the same pattern.
        fresh.replace(QStringLiteral(".new-"), QStringLiteral(".new-0"));
        // The mark is made only on the unpacking row, yet it must be gone after start in every
        // row.
        const QString mark = SpecialFolderPath() + QStringLiteral("/Tarnwick/.unpacking.new-9");
        QStringList made{old, fresh};
        if (unpackingMark)
            made << mark;
        for (const QString& path : made) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("partial") > 0 && file.flush());
            // Every file except fresh is dated two minutes back, past the one-minute age the
            // cleanup needs. fresh keeps the current time and must survive.
            if (path != fresh)
                QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-120),
                                         QFileDevice::FileModificationTime));
        }
        MainWindow w({}, exe);
        // Manual mode cleans up right after its first frame (never shown here: the fallback).
        QTRY_VERIFY(w.StartFinished());
        // The old leftover is removed, the fresh one stays, and the unpacking mark is gone whether
        // or not it was made.
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(QFileInfo::exists(fresh));
        QVERIFY(!QFileInfo::exists(mark));
    }

private:
    // Held by pointer so that init can replace the folder for each case.
    std::unique_ptr<QTemporaryDir> exeDir;
    QString exe;
    QStringList boxes;
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
