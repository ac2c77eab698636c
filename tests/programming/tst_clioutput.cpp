// The rendering of the programmer's upload output, checked on the fake log.

#include "CliOutputInterpreter.h"
#include "FakeLog.h"
#include "LogPalette.h"

#include <QtTest/QtTest>

using namespace tw;
using tw::test::FakeLog;
using tw::test::LogRun;

namespace {

const QString kToDo = QString(QChar(0x00B1)); // "±" as the tool's byte 0xB1 arrives
const QString kDone = QString(QChar(0x0170)); // "Ű" (byte 0xDB)
// This is the character the rendered bar uses for each cell not yet done.
const QString kDot = QString(QChar(0x00B7));

// Builds the expected description of one piece: the fake log's tag for the font, the size, a false
// flag and the colour, followed by the text.
QString Look(const QString& font, int size, quint32 colour, const QString& text) {
    return FakeLog::Tag(font, size, false, colour) + text;
}
// The look that ordinary tool lines are expected in.
QString Pale(const QString& t) {
    return Look("Consolas", 10, Palette::LightYellow, t);
}

QStringList Describe(const FakeLog& log) {
    return log.Describe();
}

// The log's lines, long ones shortened to their length and first character.
QStringList Shape(const QStringList& lines) {
    QStringList shape;
    for (const QString& line : lines)
        shape << (line.size() > 80 ? QStringLiteral("<%1 x %2>").arg(line.size()).arg(line.at(0))
                                   : line);
    return shape;
}

// The rendered bar text already ends in a space, so joining with one more space gives the two
// spaces seen in plain lines, as in "||||||||||  100%".
QString Bar(const QString& barText, const QString& percent, quint32 colour) {
    return Look("Consolas", 10, colour, barText + " " + percent);
}

} // namespace

class TestCliOutput : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void projectSizes_data();
    void projectSizes();
    void errorFlagFollowsRuns();
    void readOutProtectionOncePerRun();
    void initialBar();
    void barGroupsInOneLine();
    void zeroGroupsSkipped();
    void trailingLeftoversRemoved_data();
    void trailingLeftoversRemoved();
    void barColours_data();
    void barColours();
    void groupsDrawnAsTheyArrive();
    void cutOffPercentageLine();
    void textBeforeCellsNotTakenForCells();
    void otherLinesNeverTakenForTheBar();
    void noteDuringTheBarGoesAboveIt();
    void barWithoutItsInitialLine_data();
    void barWithoutItsInitialLine();
    void stateKeptAcrossRuns();
    void hostileOutput_data();
    void hostileOutput();
    void endlessBarKeepsItsWidth();
    void barInEveryForm_data();
    void barInEveryForm();
};

// Each row feeds one tool line to a fresh interpreter and gives the expected description of the
// log and whether the line counts as an error.
void TestCliOutput::lines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("error");

    // Error lines are expected in red, with the tool's text kept unchanged.
    auto err = [](const QString& t) { return Look("Consolas", 10, Palette::ErrorRed, t); };

    // An error line is expected to be preceded by two lines holding one space each.
    QTest::newRow("QIODevice") << "QIODevice::read (QProcess): device not open" << false
                               << QStringList{" ", " ",
                                              err("QIODevice::read (QProcess): device not open")}
                               << true;
    QTest::newRow("ERROR any case, spaces kept")
        << "  ERROR: No debug probe detected. " << false
        << QStringList{" ", " ", err("  ERROR: No debug probe detected. ")} << true;
    // The word "error" anywhere in the line, in any case, outranks the "Device name" rule.
    QTest::newRow("error before Device name")
        << "Device name : error" << false << QStringList{" ", " ", err("Device name : error")}
        << true;
    // "Memory Programming" is replaced by one empty line.
    QTest::newRow("Memory Programming")
        << "Memory Programming ..." << false << QStringList{""} << false;
    QTest::newRow("Erasing memory")
        << "Erasing memory corresponding to segment 0:" << false
        << QStringList{"", Pale("Erasing memory corresponding to segment 0:")} << false;
    QTest::newRow("Download in Progress")
        << "Download in Progress:" << false << QStringList{Pale("flash programming...")} << false;
    QTest::newRow("File download complete")
        << "File download complete" << false << QStringList{""} << false;
    // Only the time value is kept, behind the label "Time:".
    QTest::newRow("Time elapsed") << "Time elapsed during download operation: 00:00:01.234" << false
                                  << QStringList{Pale("Time: 00:00:01.234")} << false;
    // A line of dashes is dropped and adds nothing to the log.
    QTest::newRow("frame line") << "      --------------------" << false << QStringList{} << false;
    QTest::newRow("banner") << "      STM32CubeProgrammer v2.14.0" << false << QStringList{""}
                            << false;
    QTest::newRow("Device name") << "Device name : STM32F405xx/F407xx" << false
                                 << QStringList{Look("Consolas", 10, Palette::clYellow,
                                                     "Device name : STM32F405xx/F407xx")}
                                 << false;
    // Text up to the colon is drawn pale and the value after it in pink Verdana.
    QTest::newRow("Voltage") << "Voltage     : 3.24V" << false
                             << QStringList{Pale("Voltage     :") +
                                            Look("Verdana", 10, Palette::Pink, " 3.24V")}
                             << false;
    // A "Voltage" line with no colon is not split and is drawn whole in the pale look.
    QTest::newRow("Voltage without colon")
        << "Voltage low" << false << QStringList{Pale("Voltage low")} << false;
    // When a line matches two rules, the one checked first applies, so this line becomes empty.
    QTest::newRow("first rule wins")
        << "Memory Programming / Erasing memory" << false << QStringList{""} << false;
    QTest::newRow("Address") << "  Address       : 0x08000000" << false
                             << QStringList{Pale("  Address       :") +
                                            Look("Verdana", 11, Palette::clWhite, " 0x08000000")}
                             << false;
    // The split happens at the first colon, so the second colon ends up in the value.
    QTest::newRow("Address label with two colons")
        << "  Address:      : 0x08000000" << false
        << QStringList{Pale("  Address:") +
                       Look("Verdana", 11, Palette::clWhite, "      : 0x08000000")}
        << false;
    QTest::newRow("verified any case")
        << "Download VERIFIED successfully" << false
        << QStringList{"", Pale("Download VERIFIED successfully")} << false;
    // The "Address" rule is checked before the "verified" rule.
    QTest::newRow("Address wins over verified")
        << "Address verified: 0x0800" << false
        << QStringList{Pale("Address verified:") + Look("Verdana", 11, Palette::clWhite, " 0x0800")}
        << false;
    // Lines reporting that something was performed are dropped.
    QTest::newRow("performed") << "Hard reset is performed" << false << QStringList{} << false;
    // A percentage standing alone is dropped; with other text on the line it is kept, as the next
    // row shows.
    QTest::newRow("50% alone") << "   50%  " << false << QStringList{} << false;
    QTest::newRow("50% with other text")
        << "50% done" << false << QStringList{Pale("50% done")} << false;
    QTest::newRow("plain line") << "Device ID   : 0x413" << false
                                << QStringList{Pale("Device ID   : 0x413")} << false;
    QTest::newRow("Flash size in a manual upload")
        << "Flash size  : 1 MBytes" << true << QStringList{Pale("Flash size  : 1 MBytes")} << false;
    // Outside a manual upload, the tool's flash size is replaced by the project's: 512 * 1024
    // bytes is shown as " 512 KB", and a RAM line follows with the project's RAM size.
    QTest::newRow("Flash size from the project")
        << "Flash size  : 1 MBytes" << false
        << QStringList{Look("Consolas", 10, Palette::clWhite, "Flash size  :") +
                           Look("Consolas", 12, Palette::clAqua, " 512 KB"),
                       Look("Consolas", 10, Palette::clWhite, "RAM size    :") +
                           Look("Consolas", 12, Palette::clAqua, " 128 KB")}
        << false;
    // The flash label keeps the tool's leading spaces and its text up to the colon.
    QTest::newRow("Flash size label not at line start")
        << "  Flash size: 1 MBytes" << false
        << QStringList{Look("Consolas", 10, Palette::clWhite, "  Flash size:") +
                           Look("Consolas", 12, Palette::clAqua, " 512 KB"),
                       Look("Consolas", 10, Palette::clWhite, "RAM size  ze:") +
                           Look("Consolas", 12, Palette::clAqua, " 128 KB")}
        << false;
}

void TestCliOutput::lines() {
    QFETCH(QString, line);
    QFETCH(bool, manual);
    QFETCH(QStringList, expected);
    QFETCH(bool, error);
    FakeLog log;
    CliOutputInterpreter in(log);
    // The context holds the manual flag first, then the flash length and then the RAM length, both
    // in bytes.
    in.SetContext({manual, 512 * 1024, 128 * 1024});
    // The line is given with "\r\n", and the expectations show no carriage return left in the log.
    in.InterpretCliOutput(line + "\r\n");
    QCOMPARE(Describe(log), expected);
    QCOMPARE(in.SawErrorLine(), error);
}

// Units follow the value: 1048576 bytes and above shows in MB, anything less in KB. 1048575 is
// 1023.999 KB and shows as "1024 KB", while 1536 bytes, 1.5 KB, shows as "2 KB".
void TestCliOutput::projectSizes_data() {
    QTest::addColumn<qint64>("flash");
    QTest::addColumn<qint64>("ram");
    QTest::addColumn<QString>("flashText");
    QTest::addColumn<QString>("ramText");
    QTest::newRow("1 MB") << qint64(1048576) << qint64(131072) << " 1 MB"
                          << " 128 KB";
    QTest::newRow("just below 1 MB in KB") << qint64(1048575) << qint64(1) << " 1024 KB"
                                           << " 0 KB";
    QTest::newRow("1.5 MB rounds up") << qint64(1572864) << qint64(1536) << " 2 MB"
                                      << " 2 KB";
    QTest::newRow("2 MB") << qint64(2097152) << qint64(524288) << " 2 MB"
                          << " 512 KB";
    // 1500 bytes is about 1.46 KB and 1535 about 1.499 KB, so both show as "1 KB".
    QTest::newRow("rounded down") << qint64(1500) << qint64(1535) << " 1 KB"
                                  << " 1 KB";
    // Regions the map did not give are unknown, not empty.
    QTest::newRow("lengths not read") << qint64(0) << qint64(0) << " --"
                                      << " --";
    QTest::newRow("regions not found") << qint64(-1) << qint64(-1) << " --"
                                       << " --";
}

void TestCliOutput::projectSizes() {
    QFETCH(qint64, flash);
    QFETCH(qint64, ram);
    QFETCH(QString, flashText);
    QFETCH(QString, ramText);
    FakeLog log;
    CliOutputInterpreter in(log);
    // Lengths set this way, with no SetContext call, still lead to the replacement, so the default
    // context is not a manual upload.
    in.SetFlashLength(flash);
    in.SetRamLength(ram);
    in.InterpretCliOutput("Flash size  : 1 MBytes\n");
    // Lines() holds text only, without the look tags that Describe adds.
    QCOMPARE(log.Lines(), (QStringList{"Flash size  :" + flashText, "RAM size    :" + ramText}));
}

void TestCliOutput::errorFlagFollowsRuns() {
    FakeLog log;
    CliOutputInterpreter in(log);
    // The error flag stays set after the line that raised it, until ResetRunState clears it.
    in.InterpretCliOutput("Error: failed to download Segment[0]\n");
    QVERIFY(in.SawErrorLine());
    in.ResetRunState();
    QVERIFY(!in.SawErrorLine());
    // Lines that hold no error leave the cleared flag false.
    in.InterpretCliOutput("File download complete\nStart operation achieved successfully\n");
    QVERIFY(!in.SawErrorLine());
}

// A chip under read-out protection: the tool's line as it is, then the remedy in light red,
// once a run, and the run counts as failed.
void TestCliOutput::readOutProtectionOncePerRun() {
    FakeLog log;
    CliOutputInterpreter in(log);
    const QString warning = "Warning: Device is under Read Out Protection";
    const QString remedy = Look("Consolas", 10, Palette::LightRed, ReadOutProtectedText());
    // Two warnings arrive in one chunk, but the remedy follows only the first of them.
    in.InterpretCliOutput(warning + "\r\n" + warning + "\n");
    QCOMPARE(Describe(log), (QStringList{Pale(warning), remedy, Pale(warning)}));
    QVERIFY(in.SawErrorLine());
    QVERIFY(in.SaidReadOutProtected());
    in.ResetRunState();
    QVERIFY(!in.SaidReadOutProtected());
    in.InterpretCliOutput("Error: Device is under Read Out Protection\n");
    // mid(3) skips the first run's three lines. The remedy must be the last line again after the
    // reset, even though the new line is an error line.
    QCOMPARE(Describe(log).mid(3).last(), remedy);
    QVERIFY(in.SaidReadOutProtected());
    // The remedy names a way out through each programmer.
    QVERIFY(ReadOutProtectedText().contains("-rdu"));
    QVERIFY(ReadOutProtectedText().contains("stm32flash -k"));
}

void TestCliOutput::initialBar() {
    FakeLog log;
    CliOutputInterpreter in(log);
    // Ten cells to do, followed by " 0%", are drawn as a pale dotted bar.
    in.InterpretCliOutput("Download in Progress:\r\n" + kToDo.repeated(10) + " 0%\r\n");
    QCOMPARE(Describe(log),
             (QStringList{Pale("flash programming..."), Pale(kDot.repeated(10) + " 0%")}));
    // The bar text is ten dots plus a space. The length of 13 counts the ten cells and " 0%". The
    // position starts at 1 and is one more than the cells done, as later tests show.
    QCOMPARE(in.ProgressBarText(), kDot.repeated(10) + " ");
    QCOMPARE(in.ProgressLength(), 13);
    QCOMPARE(in.ProgressPos(), 1);

    // A dotted bar cut before its percentage waits for the rest of its line...
    in.InterpretCliOutput(kToDo.repeated(4));
    QCOMPARE(log.LastLine(), kDot.repeated(10) + " 0%");
    // The 4 cells held back and these 8 form one bar of 12 cells, so the length is 12 + 3 = 15.
    in.InterpretCliOutput(kToDo.repeated(8) + " 0%\n");
    QCOMPARE(log.LastLine(), kDot.repeated(12) + " 0%");
    QCOMPARE(in.ProgressLength(), 15);
    // ...and when the tool ends before it comes, it starts a bar of the cells it holds.
    in.InterpretCliOutput(kToDo.repeated(4));
    in.FlushPending();
    QCOMPARE(log.LastLine(), kDot.repeated(4) + " 0%");
    QCOMPARE(in.ProgressLength(), 7);
}

void TestCliOutput::barGroupsInOneLine() {
    FakeLog log;
    CliOutputInterpreter in(log);
    in.InterpretCliOutput("flash\n" + kToDo.repeated(10) + " 0%\n");
    // Only the writes made by the update that follows are counted.
    const int writesBefore = log.writeCount;
    // Two complete groups in one chunk: 3 cells at 30%, then 2 more at 50%.
    in.InterpretCliOutput(kDone.repeated(3) + " 30%" + kDone.repeated(2) + " 50%\r\n");

    // One bar line, redrawn in place: written by the first group, replaced by the second.
    QCOMPARE(Describe(log),
             (QStringList{Pale("flash"), Bar("|||||····· ", "50%", Palette::Orange)}));
    // The bar line is left without its newline, so the next group can replace it.
    QVERIFY(!log.Text().endsWith('\n'));
    QCOMPARE(log.writeCount - writesBefore, 1);
    QCOMPARE(log.replaceLastLineCount, 1);
    // The single redraw suspends the log once and resumes it once, leaving the depth at zero.
    QCOMPARE(log.suspendCount, 1);
    QCOMPARE(log.resumeCount, 1);
    QCOMPARE(log.suspendDepth, 0);
    QCOMPARE(in.ProgressPos(), 6);

    // The next chunk extends the same bar; the text that follows starts on its own line.
    in.InterpretCliOutput(kDone.repeated(5) +
                          " 100%\r\n\r\nFile download complete\r\n"
                          "Time elapsed during download operation: 00:00:00.080\r\n");
    QCOMPARE(Describe(log), (QStringList{Pale("flash"), Bar("|||||||||| ", "100%", Palette::clLime),
                                         "", Pale("Time: 00:00:00.080")}));
    QCOMPARE(in.ProgressBarText(), QString("|||||||||| "));
}

void TestCliOutput::zeroGroupsSkipped() {
    FakeLog log;
    CliOutputInterpreter in(log);
    in.InterpretCliOutput(kToDo.repeated(10) + " 0%\n");
    // The single cell reported at "0%" neither draws nor moves the position, so only the 2 cells
    // at 20% count and the position is 3.
    in.InterpretCliOutput(kDone + " 0%" + kDone.repeated(2) + " 20%\n");
    // The "0%" group draws nothing and its cells are not counted.
    QCOMPARE(log.Lines(), QStringList{"||········  20%"});
    QCOMPARE(in.ProgressPos(), 3);
    // The two writes are the dotted bar and the one drawn group, with no replace in between.
    QCOMPARE(log.writeCount, 2);
    QCOMPARE(log.replaceLastLineCount, 0);
}

void TestCliOutput::trailingLeftoversRemoved_data() {
    QTest::addColumn<QStringList>("leftovers");
    QTest::newRow("0% line") << QStringList{" 0%"};
    QTest::newRow("blank line") << QStringList{""};
    QTest::newRow("space lines") << QStringList{" ", " "};
    QTest::newRow("mixed") << QStringList{"0%", "", " 0% ", " "};
}

void TestCliOutput::trailingLeftoversRemoved() {
    QFETCH(QStringList, leftovers);
    FakeLog log;
    CliOutputInterpreter in(log);
    in.InterpretCliOutput("flash\n" + kToDo.repeated(4) + " 0%\n");
    // The leftovers are appended straight to the log after the dotted bar, as if they had come
    // between the bar and its update.
    for (const QString& l : leftovers)
        log.AppendLine(l);
    // The update removes the leftovers together with the dotted bar, and keeps "flash" above.
    in.InterpretCliOutput(kDone.repeated(2) + " 50%\n");
    QCOMPARE(log.Lines(), (QStringList{"flash", "||··  50%"}));
}

void TestCliOutput::barColours_data() {
    QTest::addColumn<int>("cells"); // cells of the initial bar
    QTest::addColumn<int>("done");  // cells done by the update
    QTest::addColumn<QString>("percent");
    QTest::addColumn<quint32>("colour");
    // With 97 cells the bar line is 100 long, so the share is done + 1.
    QTest::newRow("24 light red") << 97 << 23 << "24%" << Palette::ErrorRed;
    QTest::newRow("25 orange") << 97 << 24 << "25%" << Palette::Orange;
    QTest::newRow("49 orange") << 97 << 48 << "49%" << Palette::Orange;
    QTest::newRow("50 yellow") << 97 << 49 << "50%" << Palette::clYellow;
    QTest::newRow("74 yellow") << 97 << 73 << "74%" << Palette::clYellow;
    QTest::newRow("75 aqua") << 97 << 74 << "75%" << Palette::clAqua;
    QTest::newRow("99 aqua") << 97 << 98 << "99%" << Palette::clAqua;
    // A full share with the tool still printing 99% stays aqua; only the text "100%" turns the bar
    // lime.
    QTest::newRow("100 without 100% stays aqua") << 97 << 99 << "99%" << Palette::clAqua;
    QTest::newRow("beyond the bar stays aqua") << 97 << 120 << "99%" << Palette::clAqua;
    QTest::newRow("100% is lime") << 97 << 99 << "100%" << Palette::clLime;
    // The text "100%" gives lime even when only 3 cells are done.
    QTest::newRow("100% is lime whatever the share") << 97 << 3 << "100%" << Palette::clLime;
    // With 197 cells the line is 200 long: shares 24.5 and 74.5 go to the even neighbour.
    QTest::newRow("24.5 rounds to 24") << 197 << 48 << "24%" << Palette::ErrorRed;
    QTest::newRow("25.5 rounds to 26") << 197 << 50 << "25%" << Palette::Orange;
    QTest::newRow("74.5 rounds to 74") << 197 << 148 << "74%" << Palette::clYellow;
}

void TestCliOutput::barColours() {
    QFETCH(int, cells);
    QFETCH(int, done);
    QFETCH(QString, percent);
    QFETCH(quint32, colour);
    FakeLog log;
    CliOutputInterpreter in(log);
    in.InterpretCliOutput(kToDo.repeated(cells) + " 0%\n");
    in.InterpretCliOutput(kDone.repeated(done) + " " + percent + "\n");
    // The dotted line is replaced and not added to, so the log holds a single line.
    QCOMPARE(log.LineCount(), 1);
    QCOMPARE(log.LineLook(-1).color, colour);
    QVERIFY(log.LastLine().endsWith(" " + percent));
}

void TestCliOutput::groupsDrawnAsTheyArrive() {
    FakeLog log;
    CliOutputInterpreter in(log);
    in.InterpretCliOutput("flash\n" + kToDo.repeated(10) + " 0%\n");
    // The tool redraws its bar without ending the line: every group is drawn once its "%"
    // has come, and a group the read cut before its "%" waits for the rest.
    in.InterpretCliOutput(kDone.repeated(3) + " 30%" + kDone.repeated(2) + " 5");
    // "30%" is drawn now, while the " 5" that follows waits for the rest of its percentage.
    QCOMPARE(log.Lines(), (QStringList{"flash", "|||·······  30%"}));
    // The "0%" completes " 50%", and the position becomes 5 + 1 = 6.
    in.InterpretCliOutput("0%");
    QCOMPARE(log.Lines(), (QStringList{"flash", "|||||·····  50%"}));
    QCOMPARE(in.ProgressPos(), 6);
    in.InterpretCliOutput("\r");
    // Output that really ends inside a group: the group is not drawn.
    in.InterpretCliOutput(kDone.repeated(3) + " 80%" + kDone.repeated(2) + " 9");
    in.FlushPending();
    QCOMPARE(log.Lines(), (QStringList{"flash", "||||||||··  80%"}));
    // A run that ends on cells alone keeps the drawn bar, colour and all, and the next run's
    // first line starts below it.
    in.InterpretCliOutput(kDone.repeated(1));
    in.FlushPending();
    QCOMPARE(Describe(log),
             (QStringList{Pale("flash"), Bar("||||||||·· ", "80%", Palette::clYellow)}));
    // The run ended inside the bar line, so the next line of text must start on a new line below
    // it.
    in.InterpretCliOutput("Start operation achieved successfully\n");
    QCOMPARE(log.Lines(),
             (QStringList{"flash", "||||||||··  80%", "Start operation achieved successfully"}));
}

void TestCliOutput::cutOffPercentageLine() {
    FakeLog log;
    CliOutputInterpreter in(log);
    in.InterpretCliOutput("flash\n" + kToDo.repeated(10) + " 0%\n");
    // Cells without their percentage wait for it; the percentage never becomes a stray line.
    in.InterpretCliOutput(kDone.repeated(3));
    QCOMPARE(log.Lines(), (QStringList{"flash", kDot.repeated(10) + " 0%"}));
    in.InterpretCliOutput(" 30%\r\n");
    QCOMPARE(log.Lines(), (QStringList{"flash", "|||·······  30%"}));
    // Also when the boundary falls inside the digits, after a group already complete.
    in.InterpretCliOutput(kDone.repeated(2) + " 60%" + kDone.repeated(1) + " 6");
    QCOMPARE(log.Lines(), (QStringList{"flash", "|||||·····  60%"}));
    // "5%" completes " 65%", which draws 6 done cells in yellow, since 7 / 13 is about 54.
    in.InterpretCliOutput("5%\n");
    QCOMPARE(Describe(log),
             (QStringList{Pale("flash"), Bar("||||||···· ", "65%", Palette::clYellow)}));
    // The last group of a download cut before its "100%" still ends the bar in lime.
    in.InterpretCliOutput(kDone.repeated(4));
    in.InterpretCliOutput(" 100%\n");
    QCOMPARE(Describe(log),
             (QStringList{Pale("flash"), Bar("|||||||||| ", "100%", Palette::clLime)}));
}

void TestCliOutput::textBeforeCellsNotTakenForCells() {
    FakeLog log;
    CliOutputInterpreter in(log);
    in.InterpretCliOutput(kToDo.repeated(10) + " 0%\n");
    in.InterpretCliOutput(kDone.repeated(3) + " 30%");
    // After a group the line goes on with "0%" in front of the next cells: not cells.
    in.InterpretCliOutput("0%" + kDone.repeated(2) + " 50%\n");
    // Had the "0%" been taken for cells, the bar would show more than 5 done.
    QCOMPARE(log.Lines(), QStringList{"|||||·····  50%"});
    QCOMPARE(in.ProgressPos(), 6);
}

void TestCliOutput::otherLinesNeverTakenForTheBar() {
    FakeLog log;
    CliOutputInterpreter in(log);
    in.InterpretCliOutput("Download in Progress:\n" + kToDo.repeated(10) + " 0%\n");
    // Output that ends inside a group draws nothing and keeps the bar drawn before.
    in.InterpretCliOutput(kDone.repeated(3));
    in.FlushPending();
    QCOMPARE(Describe(log),
             (QStringList{Pale("flash programming..."), Pale(kDot.repeated(10) + " 0%")}));
    // The next update replaces that bar and keeps the line above it.
    in.InterpretCliOutput(kDone.repeated(2) + " 50%\n");
    QCOMPARE(log.Lines(), (QStringList{"flash programming...", "||········  50%"}));

    // An error line between two updates stays too.
    in.InterpretCliOutput("Error: something\n");
    in.InterpretCliOutput(kDone.repeated(2) + " 70%\n");
    QCOMPARE(log.Lines(), (QStringList{"flash programming...", "||········  50%", " ", " ",
                                       "Error: something", "||||······  70%"}));
}

void TestCliOutput::noteDuringTheBarGoesAboveIt() {
    FakeLog log;
    CliOutputInterpreter in(log);
    // In the expected description, this font appears as the tag shown before "note 1" and "note
    // 2".
    const LogFont grey{"Consolas", 10, false, Palette::clGray};
    in.InterpretCliOutput("flash\n" + kToDo.repeated(10) + " 0%\n");
    // The note goes above the dotted bar, so the bar remains the last line and can still be
    // replaced.
    in.WriteNote("note 1\n", grey); // above the dotted bar
    in.InterpretCliOutput(kDone.repeated(3) + " 30%\n");
    in.WriteNote("note 2\n", grey); // above the drawn bar
    in.InterpretCliOutput(kDone.repeated(7) + " 100%\n");
    QCOMPARE(Describe(log), (QStringList{Pale("flash"), "<Consolas 10 8421504>note 1",
                                         "<Consolas 10 8421504>note 2",
                                         Bar("|||||||||| ", "100%", Palette::clLime)}));
    // Every suspension made while placing the notes has been resumed.
    QCOMPARE(log.suspendDepth, 0);
    // Without a bar at the end the note is simply written.
    in.InterpretCliOutput("File download complete\n");
    in.WriteNote("note 3\n", grey);
    QCOMPARE(log.Lines().last(), QString("note 3"));
}

// The tool prints a short write or a read back as one line of done cells, without the initial
// line of cells to do: the bar is drawn all the same, at its percentage, as wide as the tool's.
void TestCliOutput::barWithoutItsInitialLine_data() {
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("barLine"); // empty: no bar drawn
    QTest::addColumn<quint32>("colour");
    QTest::addColumn<int>("progressLength");
    // 50 cells minus the 5 done leaves 45 cells to draw as dots.
    const QString dots = kDot.repeated(45);
    // With no initial line, the bar is as wide as the done cells at 100%: 50 cells plus " 100%"
    // gives a length of 53.
    QTest::newRow("full bar") << kDone.repeated(50) + " 100%\n"
                              << QString(50, u'|') + "  100%" << Palette::clLime << 53;
    // 5 done cells at 10% imply a 50-cell bar, length 53. The colour comes from 6 / 53, about 11,
    // which is red.
    QTest::newRow("part of a bar") << kDone.repeated(5) + " 10%\n"
                                   << "|||||" + dots + "  10%" << Palette::ErrorRed << 53;
    QTest::newRow("wider than the tool's bar")
        << kDone.repeated(60) + " 100%\n"
        << QString(60, u'|') + "  100%" << Palette::clLime << 63;
    // Cells that follow the full bar on the same line add neither width nor a line, so the length
    // stays 53.
    QTest::newRow("cells after the full bar are not drawn")
        << kDone.repeated(50) + " 100%" + kDone.repeated(38) + "\n"
        << QString(50, u'|') + "  100%" << Palette::clLime << 53;
    // A group cut before its "%" never becomes a bar, so nothing is drawn and the length stays 0.
    QTest::newRow("no whole group") << kDone.repeated(5) + " 1" << QString() << quint32(0) << 0;
    QTest::newRow("0% group") << kDone + " 0%\n" << QString() << quint32(0) << 0;
}

void TestCliOutput::barWithoutItsInitialLine() {
    QFETCH(QString, update);
    QFETCH(QString, barLine);
    QFETCH(quint32, colour);
    QFETCH(int, progressLength);
    FakeLog log;
    CliOutputInterpreter in(log);
    // "Memory Programming" becomes the empty first line, and the second line stays as the tool
    // wrote it.
    in.InterpretCliOutput("Memory Programming ...\nDownloading 8-bit data...\n");
    in.InterpretCliOutput(update);
    in.FlushPending();
    QStringList expected{"", "Downloading 8-bit data..."};
    if (!barLine.isEmpty())
        expected << barLine;
    QCOMPARE(log.Lines(), expected);
    if (!barLine.isEmpty())
        QCOMPARE(log.LineLook(-1).color, colour);
    QCOMPARE(in.ProgressLength(), progressLength);
    // However the update ends, every suspend is matched by a resume.
    QCOMPARE(log.suspendCount, log.resumeCount);
}

void TestCliOutput::stateKeptAcrossRuns() {
    FakeLog log;
    CliOutputInterpreter in(log);
    in.InterpretCliOutput(kToDo.repeated(10) + " 0%\n");
    in.InterpretCliOutput(kDone.repeated(4) + " 40%\n");
    in.InterpretCliOutput("Error: failed to download the File\n");
    // A new run on a cleared log: the bar state is kept until a new initial bar line.
    log.Clear();
    in.ResetRunState();
    // ResetRunState keeps the bar: the position is still 4 + 1 = 5.
    QCOMPARE(in.ProgressPos(), 5);
    // The update continues the old bar, 4 + 2 = 6 done, on the cleared log.
    in.InterpretCliOutput(kDone.repeated(2) + " 60%\n");
    QCOMPARE(log.Lines(), QStringList{"||||||····  60%"});
    // A new initial line restarts the bar: position 1, length 4 + 3 = 7.
    in.InterpretCliOutput("File download complete\n" + kToDo.repeated(4) + " 0%\n");
    QCOMPARE(in.ProgressPos(), 1);
    QCOMPARE(in.ProgressLength(), 7);
    in.InterpretCliOutput(kDone.repeated(4) + " 100%\n");
    QCOMPARE(log.Lines(), (QStringList{"||||||····  60%", "", "||||  100%"}));
    // The error seen before ResetRunState no longer counts.
    QVERIFY(!in.SawErrorLine());
}

// Output a broken or hostile programmer can print, one chunk after the other, then the end of
// the run.
void TestCliOutput::hostileOutput_data() {
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QStringList>("lines"); // Shape() of the log
    QTest::addColumn<bool>("sawError");
    // The rows derive their expected lengths from this limit rather than repeating its value.
    const qsizetype max = CliOutputInterpreter::kMaxLineShown;
    const QString x40k(40000, u'x');
    // Cells after a full bar, and repeated "100%" groups, add no line and change no text.
    QTest::newRow("cells past the full bar")
        << QStringList{kToDo.repeated(10) + " 0%\n", kDone.repeated(10) + " 100%\n",
                       kDone.repeated(20) + " 100%\n" + kDone.repeated(5) + " 100%\n"}
        << QStringList{"||||||||||  100%"} << false;
    // Three reads of 40000 characters make a single line of 120000. Only max of them are shown,
    // and the note counts the rest.
    QTest::newRow("one long line over three reads is cut, with a note at its end")
        << QStringList{x40k, x40k, x40k + "\nnext\n"}
        << QStringList{QStringLiteral("<%1 x x>").arg(max),
                       QStringLiteral("[ line cut: %1 more characters not shown ]")
                           .arg(120000 - max),
                       "next"}
        << false;
    // The error text adds 34 characters to the 80000 x's. It lies wholly in the part not shown,
    // yet still sets the error flag.
    QTest::newRow("an error in the part not shown still counts")
        << QStringList{x40k, x40k + "Error: failed to download the File\n"}
        << QStringList{QStringLiteral("<%1 x x>").arg(max),
                       QStringLiteral("[ line cut: %1 more characters not shown ]")
                           .arg(80000 + 34 - max)}
        << true;
    // "error" across the place where the line is cut, and across two reads after it.
    QTest::newRow("an error word across the cut")
        << QStringList{QString(max - 2, u'x') + "err", "or\n"}
        << QStringList{QStringLiteral("<%1 x x>").arg(max),
                       "[ line cut: 3 more characters not shown ]"}
        << true;
    // 5 x's, "QIODev" and "ice::" are hidden, 5 + 6 + 5 = 16 characters, and the word split across
    // the two reads still counts as an error.
    QTest::newRow("an error word across two reads of the part not shown")
        << QStringList{QString(max + 5, u'x') + "QIODev", "ice::\n"}
        << QStringList{QStringLiteral("<%1 x x>").arg(max),
                       "[ line cut: 16 more characters not shown ]"}
        << true;
    // A line never ended by the tool is cut at FlushPending, with 10 characters left over.
    QTest::newRow("a long line the tool never ended")
        << QStringList{QString(max + 10, u'y')}
        << QStringList{QStringLiteral("<%1 x y>").arg(max),
                       "[ line cut: 10 more characters not shown ]"}
        << false;
    // A line exactly max long is shown whole and gets no note.
    QTest::newRow("a line of exactly the length shown is not cut")
        << QStringList{QString(max, u'z') + "\n", "after\n"}
        << QStringList{QStringLiteral("<%1 x z>").arg(max), "after"} << false;
    // 6000 done cells with no percentage draw nothing, and the text after them still comes
    // through.
    QTest::newRow("done cells without end are not held back for ever")
        << QStringList{kDone.repeated(3000), kDone.repeated(3000), "\nok\n"} << QStringList{"ok"}
        << false;
}

void TestCliOutput::hostileOutput() {
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, lines);
    QFETCH(bool, sawError);
    FakeLog log;
    CliOutputInterpreter in(log);
    for (const QString& chunk : chunks)
        in.InterpretCliOutput(chunk);
    in.FlushPending();
    QCOMPARE(Shape(log.Lines()), lines);
    QCOMPARE(in.SawErrorLine(), sawError);
    QCOMPARE(log.suspendDepth, 0);
}

// A tool that prints bar lines without end: the bar stays one line of its full width.
void TestCliOutput::endlessBarKeepsItsWidth() {
    FakeLog log;
    CliOutputInterpreter in(log);
    in.InterpretCliOutput("flash\n" + kToDo.repeated(50) + " 0%\n");
    // The percentage cycles from 1 to 100, and the last update, i = 1999, prints 100%.
    for (int i = 0; i < 2000; ++i)
        in.InterpretCliOutput(kDone.repeated(2) + QStringLiteral(" %1%\n").arg(i % 100 + 1));
    QCOMPARE(in.ProgressBarText(), QString(50, u'|') + " ");
    // However many cells arrive, the bar stays 50 wide, with the position at its end, 50 + 1.
    QCOMPARE(in.ProgressPos(), 51);
    // The "flash" line and one bar line are all that remain after 2000 updates.
    QCOMPARE(log.LineCount(), 2);
    QCOMPARE(log.LastLine(), QString(50, u'|') + "  100%");
}

// The bar as the tool's builds draw it, after "Download in Progress:": the console's bytes as
// Windows-1250 reads them, the same cells in UTF-8, a run of "to do" cells that reached its
// percentage (the Linux build of 2.1), and the bracketed bar of later Linux builds, redrawn
// whole. The same glyphs elsewhere in a line are text.
void TestCliOutput::barInEveryForm_data() {
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QStringList>("lines"); // after "flash programming..."
    // Every full 50-cell bar is expected to render as this one line.
    const QString full = QString(50, u'|') + "  100%";
    const auto cells = [](char16_t glyph, int n) { return QString(n, QChar(glyph)); };
    QTest::newRow("0xB1 cells at 100%")
        << QStringList{cells(0xB1, 50) + " 100%\n"} << QStringList{full};
    QTest::newRow("0xB0 cells at 100%")
        << QStringList{cells(0xB0, 50) + " 100%\n"} << QStringList{full};
    QTest::newRow("UTF-8 medium shade at 100%")
        << QStringList{cells(0x2592, 50) + " 100%\n"} << QStringList{full};
    QTest::newRow("UTF-8 light shade at 100%")
        << QStringList{cells(0x2591, 50) + " 100%\n"} << QStringList{full};
    QTest::newRow("UTF-8 full blocks at 100%")
        << QStringList{cells(0x2588, 50) + " 100%\n"} << QStringList{full};
    // A "\r" ends the line of cells to do, and the done groups arriving afterwards fill that same
    // bar.
    QTest::newRow("UTF-8 cells to do, then done in groups")
        << QStringList{cells(0x2592, 10) + " 0%\r", cells(0x2588, 3) + " 30%",
                       cells(0x2588, 7) + " 100%\n"}
        << QStringList{"||||||||||  100%"};
    QTest::newRow("UTF-8 bar to do at 0%")
        << QStringList{cells(0x2592, 10) + " 0%\n"} << QStringList{kDot.repeated(10) + " 0%"};
    // Each space inside the brackets is a cell and each "=" a done cell, so ten positions give a
    // ten-cell bar.
    QTest::newRow("bracketed bar, redrawn in place")
        << QStringList{"[          ]   0%\r", "[===       ]  30%\r", "[======    ]  60%\r",
                       "[==========] 100% \n"}
        << QStringList{"||||||||||  100%"};
    QTest::newRow("bracketed bar, half way")
        << QStringList{"[=====     ]  50%\n"} << QStringList{"|||||·····  50%"};
    // Each bracketed bar takes its own width, here four cells, and text between two bars stays a
    // line of its own.
    QTest::newRow("two bracketed bars")
        << QStringList{"[====] 100%\n", "Read progress:\n", "[==  ]  50%\n"}
        << QStringList{"||||  100%", "Read progress:", "||··  50%"};
    // The same glyphs inside other text do not form a bar, and the line is kept unchanged.
    QTest::newRow("shades inside text are text")
        << QStringList{"Temperature 25" + cells(0xB0, 1) + "C 100%\n",
                       "level " + cells(0x2592, 3) + " 40%\n"}
        << QStringList{"Temperature 25\u00b0C 100%", "level \u2592\u2592\u2592 40%"};
    // Brackets around words are not a bar, even when followed by "100%".
    QTest::newRow("brackets around other text")
        << QStringList{"Erasing internal memory sectors [0 13]\n", "[ok] 100%\n"}
        << QStringList{"Erasing internal memory sectors [0 13]", "[ok] 100%"};
}

void TestCliOutput::barInEveryForm() {
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, lines);
    FakeLog log;
    CliOutputInterpreter in(log);
    // This line starts every row, so each expected list begins with "flash programming...".
    in.InterpretCliOutput("Download in Progress:\n");
    for (const QString& chunk : chunks)
        in.InterpretCliOutput(chunk);
    in.FlushPending();
    QCOMPARE(log.Lines(), QStringList{"flash programming..."} + lines);
    // Only a drawn bar ending at "100%" is checked for the lime colour.
    if (lines.last().endsWith("100%") && lines.last().startsWith('|'))
        QCOMPARE(log.LineLook(-1).color, Palette::clLime);
}

QTEST_GUILESS_MAIN(TestCliOutput)
#include "tst_clioutput.moc"
