// The window's part in the IDE integration: the start-up chain installs the program and then
// asks about the workspace; the "Configure NEW Workspace" button asks again and installs
// into the folder picked in the real folder dialog.

#include "DocRuns.h"
#include "FileBytes.h"
#include "LaunchFile.h"
#include "MessageBox.h"
#include "ModalDialogs.h"
#include "OrvFormSR.h"
#include "Settings.h"
#include "StartedWindow.h"
#include "StoredFiles.h"
#include "TestHome.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
using namespace tw::test;

class TestIdeWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { SetMessageBoxHandler({}); }
    void startChainInstallsThenAsks();
    void buttonInstallsIntoPickedWorkspace();

private:
    std::unique_ptr<QTemporaryDir> downloads;
    QString exe;
    QStringList boxes;
    int answer = IDNO;
};

void TestIdeWindow::init() {
    ResetTestSettings();
    RemoveInTestHome(ThrowawayHome() + QStringLiteral("/Documents"));
    downloads = std::make_unique<QTemporaryDir>();
    exe = downloads->filePath(QStringLiteral("Tarnwick"));
    QVERIFY(WriteAll(exe, "program"));
    boxes.clear();
    SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned) {
        boxes << text;
        return caption == kCaptionQuestion ? answer : int(IDOK);
    });
}

void TestIdeWindow::startChainInstallsThenAsks() {
    answer = IDNO;
    MainWindow w({}, exe);
    QTRY_VERIFY_WITH_TIMEOUT(w.DeferredTrace().contains(QStringLiteral("ConfigureWorkspace")),
                             5000);

    const QString installDir = w.State().InstallDir;
    QCOMPARE(ReadAll(installDir + QStringLiteral("Tarnwick")), QByteArray("program"));
    // The window's own store: the library when the build packs one, and the launch file.
    QCOMPARE(QFileInfo::exists(installDir + QStringLiteral("libwdi.so")),
             w.StoredFiles().Contains(QStringLiteral("libwdi.so")));
    QVERIFY(ReadAll(installDir + QStringLiteral("Launch/TarnwickTOOL.launch"))
                .contains("value=\"" + installDir.toUtf8() + "Tarnwick\"/>\r\n"));
    // The copy first, then the unpacked tools and which of them this start uses, then the
    // workspace lines.
    QVERIFY(
        DocLines(w.ui()->Memo1->document()).value(7).startsWith(QStringLiteral("programmer: ")));
    QVERIFY(DocLines(w.ui()->Memo1->document()).value(8).startsWith(QStringLiteral("size tool: ")));
    QCOMPARE(DocLines(w.ui()->Memo1->document()),
             (QStringList{
                 QStringLiteral("Program \"Tarnwick\" został skopiowany do folderu: "), installDir,
                 "", QStringLiteral("Pliki narzędziowe #1 skopiowano do folderu: "), installDir,
                 QStringLiteral("Pliki narzędziowe #2 skopiowano do folderu: "), installDir,
                 // Which programmer and size tool this start uses (where, and which copy,
                 // depends on the machine).
                 DocLines(w.ui()->Memo1->document()).value(7),
                 DocLines(w.ui()->Memo1->document()).value(8), "",
                 QStringLiteral("Nie skonfigurowano jeszcze żadnego \"Workspace\" "
                                "STM32CubeIDE"),
                 "",
                 QStringLiteral("Jeśli chcesz skonfigurować nowy \"Workspace\" "
                                "STM32CubeIDE"),
                 QStringLiteral("Trzymaj wciśnięty SHIFT przy starcie programu."), ""}));
    QCOMPARE(boxes,
             QStringList{QStringLiteral("Czy chcesz skonfigurować Workspace STM32CubeIDE ?   ")});
    QVERIFY(w.Settings().ReadRegINI(settings::kFirstQuestionOK, false));
}

void TestIdeWindow::buttonInstallsIntoPickedWorkspace() {
    answer = IDYES;
    QTemporaryDir workspace;
    const QString launches =
        workspace.path() + QStringLiteral("/.metadata/.plugins/org.eclipse.debug.core/.launches");
    QVERIFY(QDir().mkpath(workspace.path() +
                          QStringLiteral("/.metadata/.plugins/org.eclipse.debug.core")));

    MainWindow w({}, exe);
    FinishStartWithoutChain(w);
    w.Install();
    // Configured before and asked before: only the button asks again.
    w.Settings().SaveRegINI(settings::kWorkspaceConfigured, workspace.path());
    w.Settings().SaveRegINI(settings::kFirstQuestionOK, true);
    w.Log().WriteLog(QStringLiteral("earlier text\r"), QStringLiteral("Consolas"), 10, false, 0);

    QString dialogFolder;
    WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        dialogFolder = dialog->directory().absolutePath();
        static_cast<QDialog*>(dialog)->accept();
    });
    w.ui()->AdvGlowButton1->click();

    QVERIFY(w.State().SetupRequested);
    QCOMPARE(dialogFolder, workspace.path());
    QCOMPARE(ReadAll(launches + QStringLiteral("/TarnwickTOOL.launch")),
             ReadAll(w.State().InstallDir + QStringLiteral("Launch/TarnwickTOOL.launch")));
    QCOMPARE(boxes,
             (QStringList{QStringLiteral("Czy chcesz skonfigurować Workspace STM32CubeIDE ?   "),
                          QStringLiteral("Instalacja zakończona pomyślnie")}));
    QCOMPARE(w.Settings().ReadRegINI(settings::kWorkspaceConfigured, QString()), workspace.path());
    const QStringList lines = DocLines(w.ui()->Memo1->document());
    QCOMPARE(lines.mid(0, 3),
             (QStringList{"", QStringLiteral("Ostatnio skonfigurowany \"Workspace\" STM32CubeIDE"),
                          workspace.path()}));
    QCOMPARE(lines.last(), QString()); // the closing lines end the log
}

QTEST_MAIN(TestIdeWindow)
#include "tst_ide_window.moc"
