#pragma once
// Renders the vendor programmer's upload output in the log, chunk by chunk: drops its banner
// and frame lines, shortens some lines, colours labels and values, shows error lines in red,
// puts the project's Flash and RAM sizes in place of the tool's "Flash size" line, and turns
// the tool's text progress bar into one bar line redrawn in place as the log's last line.
// The bar is read in every form the tool's builds draw it: cells in the console's bytes
// 0xB0/0xB1 (to do) and 0xDB (done) as Windows-1250 reads them, the same cells in UTF-8
// ("░", "▒", "█"; a run of "to do" cells at more than 0% counts as done, as the Linux build of
// 2.1 draws its progress), and the bracketed "[=====     ]  50%" of later Linux builds.
//
// The output is handled as one stream, whatever way the reads cut it: a line is handled when
// its line break arrives (CR, LF or CR LF, also when the reads part a CR from its LF) or when
// the run ends. The bar does not wait for a line break, because the tool redraws it in place
// without ending its line: each of its groups (done cells, a space and a percentage) is drawn
// as soon as its "%" has arrived. Either way the same output always gives the same log.
//
// The progress bar's state is kept across runs; one instance lives as long as the program.

#include "LogSink.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace tw {

// True when a programmer's output says the chip is under read-out protection (level 1): the
// vendor's tool's "Warning: Device is under Read Out Protection", which the open programmer
// prints too.
bool SaysReadOutProtected(QStringView output);
// The program's one line for such a chip: what it means and the remedy.
QString ReadOutProtectedText();

// What the interpreter needs to know about the current upload.
struct UploadContext {
    bool manualUpload = false; // manual uploads show the tool's own "Flash size" line
    qint32 flashLength = 0;    // from the project's linker map, in bytes
    qint32 ramLength = 0;
};

class CliOutputInterpreter {
public:
    // The most of one tool line the log shows; a longer line is cut there, with a note.
    static constexpr qsizetype kMaxLineShown = 65536;

    explicit CliOutputInterpreter(ILogSink& log) : mLog(log) {}

    void SetContext(const UploadContext& context) { mContext = context; }
    const UploadContext& Context() const { return mContext; }
    void SetManualUpload(bool manual) { mContext.manualUpload = manual; }
    void SetFlashLength(qint32 bytes) { mContext.flashLength = bytes; }
    void SetRamLength(qint32 bytes) { mContext.ramLength = bytes; }

    // Handles the next chunk of the tool's output. The part after its last line break waits
    // for the rest of its line (see FlushPending); bar groups that chunk completed are drawn.
    void InterpretCliOutput(const QString& chunk);
    // The tool has ended: its last line, if it had no line break, is handled now.
    void FlushPending();
    // Writes a note of the program's own during a run. While the bar is the log's last line
    // the note goes above it, so the bar is still redrawn in place.
    void WriteNote(const QString& text, const LogFont& font);

    // Starts a new run for SawErrorLine(); the progress bar is not touched.
    void ResetRunState() {
        mSawErrorLine = false;
        mSaidReadOutProtected = false;
    }
    // True when the run's output said the chip is read-out protected; the remedy
    // (ReadOutProtectedText) was then shown once, in light red, and counts as an error line.
    bool SaidReadOutProtected() const { return mSaidReadOutProtected; }
    // True when an error line ("error" in any case, or "QIODevice::") was shown since the
    // last ResetRunState().
    bool SawErrorLine() const { return mSawErrorLine; }

    // The bar as drawn, followed by one space ("·" cells to do, "|" cells done).
    const QString& ProgressBarText() const { return mProgressBarText; }
    // Length of the initial bar line including its " 0%".
    int ProgressLength() const { return mProgressLength; }
    // One more than the number of cells drawn done: where the next run of cells goes.
    int ProgressPos() const { return mProgressPos; }

    // The width the tool draws its bar with. Done cells that come before any initial bar line
    // (a short write or a read back prints only its full bar) start a bar this wide, or as
    // wide as their cells when they are more.
    static constexpr int kToolBarCells = 50;

private:
    struct BarGroup {
        QString cells; // "|" cells
        QString percent;
    };
    // Where the line so far stands as a group of the bar: blanks, done cells, spaces, digits.
    enum class GroupScan { Leading, Cells, Spaces, Digits, NotAGroup };

    void AddShown(QStringView text);
    void AddCut(QStringView text);
    void EndLine();
    void DrawPendingGroups();
    void InterpretLine(QString line);
    void StartBar(QString& line);
    void UpdateBar(QString line);
    void DrawAsciiBar(const QString& inside, const QString& percent, QString& line);
    void DrawBarGroups(const QList<BarGroup>& groups);
    void WriteProjectSizes(const QString& line);
    void Write(const QString& text, const QString& font, int size, quint32 colour);
    void Append(const QString& text);
    void WriteLabelAndValue(const QString& line, const QString& valueFont, int valueSize,
                            quint32 valueColour);

    ILogSink& mLog;
    UploadContext mContext;
    bool mSawErrorLine = false;
    bool mSaidReadOutProtected = false;
    // The line the reads have left open: its text so far (at most kMaxLineShown characters),
    // how much more of it came and is not shown, whether that part held an error word, and
    // the last characters before the newest cut-off text (an error word may straddle reads).
    QString mLine;
    qsizetype mCutChars = 0;
    bool mCutHeldError = false;
    QString mCutWindow;
    GroupScan mScan = GroupScan::Leading;
    // The last character was a CR: an LF right after it belongs to the same line break.
    bool mAfterCr = false;
    // Bar groups completed by the current chunk, drawn together at its end.
    QList<BarGroup> mPendingGroups;

    QString mProgressBarText;
    int mProgressLength = 0;
    int mProgressPos = 0;
    // The text of the bar line as last written to the log, to recognise it as the last line.
    QString mBarLine;
    // The bar line is the log's last text, without a line break after it.
    bool mBarOpen = false;
    quint32 mBarColour = 0; // colour of the bar line as last drawn by an update
};

} // namespace tw
