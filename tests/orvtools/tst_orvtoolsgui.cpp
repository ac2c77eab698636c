// The helpers that act on widgets.

#include "MessageBox.h"
#include "ModalDialogs.h"
#include "OrvToolsGui.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

using namespace tw;
using namespace tw::test;

class TestOrvToolsGui : public QObject {
    Q_OBJECT
private slots:
    void setCheckedSilentlyRunsNoHandler_data();
    void setCheckedSilentlyRunsNoHandler();
    void scrollLogToEnd();
    void browseCancelledGivesEmpty_data();
    void browseCancelledGivesEmpty();
    void browseAcceptedGivesFolder();
    void stayOnTop();
    void widgetMessageBoxes_data();
    void widgetMessageBoxes();
};

void TestOrvToolsGui::setCheckedSilentlyRunsNoHandler_data() {
    QTest::addColumn<bool>("initial");
    QTest::addColumn<bool>("wanted");
    QTest::newRow("tick") << false << true;
    QTest::newRow("untick") << true << false;
    QTest::newRow("unchanged") << true << true;
}

void TestOrvToolsGui::setCheckedSilentlyRunsNoHandler() {
    QFETCH(bool, initial);
    QFETCH(bool, wanted);
    QCheckBox box(QStringLiteral("Auto Close"));
    box.setChecked(initial);
    int handlerRuns = 0;
    connect(&box, &QCheckBox::clicked, [&] { ++handlerRuns; });
    connect(&box, &QCheckBox::toggled, [&] { ++handlerRuns; });
    connect(&box, &QCheckBox::stateChanged, [&] { ++handlerRuns; });

    SetCheckedSilently(&box, wanted);
    QCOMPARE(box.isChecked(), wanted);
    QCOMPARE(handlerRuns, 0);
    // The handler is back afterwards.
    box.setChecked(!wanted);
    QVERIFY(handlerRuns > 0);
}

void TestOrvToolsGui::scrollLogToEnd() {
    QTextEdit log;
    log.resize(300, 120);
    for (int i = 0; i < 300; ++i)
        log.append(QStringLiteral("line %1").arg(i));
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    QScrollBar* bar = log.verticalScrollBar();
    bar->setValue(0);
    QVERIFY(bar->maximum() > 0);
    ScrollLogToEnd(&log);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestOrvToolsGui::browseCancelledGivesEmpty_data() {
    QTest::addColumn<bool>("allowNewFolder");
    QTest::newRow("new folders allowed") << true;
    QTest::newRow("no new folders") << false;
}

void TestOrvToolsGui::browseCancelledGivesEmpty() {
    QFETCH(bool, allowNewFolder);
    QTemporaryDir dir;
    bool newFolderOffered = true;
    QString title;
    WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        auto* button = dialog->findChild<QToolButton*>(QStringLiteral("newFolderButton"));
        newFolderOffered = button != nullptr && !button->isHidden() && button->isEnabled();
        dialog->reject();
    });
    const QString chosen =
        BrowseForFolder(QStringLiteral("Select workspace"), dir.path(), allowNewFolder);
    QVERIFY(chosen.isEmpty());
    QCOMPARE(title, QStringLiteral("Select workspace"));
    QCOMPARE(newFolderOffered, allowNewFolder);
}

void TestOrvToolsGui::browseAcceptedGivesFolder() {
    QTemporaryDir dir;
    WhenModalOpens<QFileDialog>(
        [](QFileDialog* dialog) { static_cast<QDialog*>(dialog)->accept(); });
    QCOMPARE(BrowseForFolder(QStringLiteral("Select"), dir.path(), false), dir.path());
}

void TestOrvToolsGui::stayOnTop() {
    QWidget window;
    window.setGeometry(120, 130, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect before = window.geometry();

    SetStayOnTop(&window, true, false);
    QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window.isVisible());
    QCOMPARE(window.geometry(), before);

    SetStayOnTop(&window, false, false);
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window.isVisible());
    QCOMPARE(window.geometry(), before);
}

void TestOrvToolsGui::widgetMessageBoxes_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("press"); // QMessageBox::StandardButton, 0: close with Esc
    QTest::addColumn<int>("result");
    QTest::newRow("error") << unsigned(MB_ICONERROR) << kCaptionError << int(QMessageBox::Critical)
                           << int(QMessageBox::Ok) << int(IDOK);
    QTest::newRow("information") << unsigned(MB_ICONINFORMATION) << kCaptionInfo
                                 << int(QMessageBox::Information) << int(QMessageBox::Ok)
                                 << int(IDOK);
    QTest::newRow("question yes") << unsigned(MB_YESNO | MB_ICONQUESTION) << kCaptionQuestion
                                  << int(QMessageBox::Question) << int(QMessageBox::Yes)
                                  << int(IDYES);
    QTest::newRow("question no") << unsigned(MB_YESNO | MB_ICONQUESTION) << kCaptionQuestion
                                 << int(QMessageBox::Question) << int(QMessageBox::No) << int(IDNO);
    QTest::newRow("question escaped") << unsigned(MB_YESNO | MB_ICONQUESTION) << kCaptionQuestion
                                      << int(QMessageBox::Question) << 0 << int(IDNO);
}

void TestOrvToolsGui::widgetMessageBoxes() {
    QFETCH(unsigned, flags);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    QFETCH(int, press);
    QFETCH(int, result);
    InstallWidgetMessageBoxes();
    QString seenTitle, seenText;
    int seenIcon = -1;
    bool hasYesNo = false;
    WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = int(box->icon());
        hasYesNo = box->button(QMessageBox::Yes) && box->button(QMessageBox::No);
        if (press == 0)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(QMessageBox::StandardButton(press))->click();
    });
    const int answer = ShowMessageBox(QStringLiteral("Error #01, no port"), caption, flags);
    SetMessageBoxHandler({});
    QCOMPARE(answer, result);
    QCOMPARE(seenTitle, caption);
    QCOMPARE(seenText, QStringLiteral("Error #01, no port"));
    QCOMPARE(seenIcon, icon);
    QCOMPARE(hasYesNo, (flags & MB_YESNO) != 0);
}

QTEST_MAIN(TestOrvToolsGui)
#include "tst_orvtoolsgui.moc"
