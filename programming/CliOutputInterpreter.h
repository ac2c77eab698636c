#pragma once
// Renders the vendor programmer's upload output in the log, chunk by chunk: drops its banner
// and frame lines, shortens some lines, colours labels and values, shows error lines in red,
// puts the project's Flash and RAM sizes in place of the tool's "Flash size" line, and turns
// the tool's text progress bar into one bar line redrawn in place as the log's last line.
//
// Every chunk is handled on its own: a line that the reads happened to split arrives as two
// lines. Only the progress bar's state is kept, across chunks and across runs; one instance
// lives as long as the program.

#include "LogSink.h"

#include <QString>
#include <QtGlobal>

namespace tw {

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

    // Handles one chunk of the tool's output. A progress-bar line that the chunk boundary
    // cut before its end waits for the rest of it in the next chunk (see FlushPending).
    void InterpretCliOutput(const QString& chunk);
    // The tool has ended: handles a cut bar line still waiting, and ends its last line.
    void FlushPending();
    // Writes a note of the program's own during a run. While the bar is the log's last line
    // the note goes above it, so the bar is still redrawn in place.
    void WriteNote(const QString& text, const LogFont& font);

    // Starts a new run for SawErrorLine(); the progress bar is not touched.
    void ResetRunState() { mSawErrorLine = false; }
    // True when an error line ("error" in any case, or "QIODevice::") was shown since the
    // last ResetRunState().
    bool SawErrorLine() const { return mSawErrorLine; }

    // The bar as drawn, followed by one space ("·" cells to do, "|" cells done).
    const QString& ProgressBarText() const { return mProgressBarText; }
    // Length of the initial bar line including its " 0%".
    int ProgressLength() const { return mProgressLength; }
    // One more than the number of cells drawn done: where the next run of cells goes.
    int ProgressPos() const { return mProgressPos; }

private:
    void InterpretPieces(const QString& text);
    void EndToolLine();
    void InterpretLine(QString line);
    void StartBar(QString& line);
    void UpdateBar(QString line);
    void WriteProjectSizes(const QString& line);
    void Write(const QString& text, const QString& font, int size, quint32 colour);
    void Append(const QString& text);
    void WriteLabelAndValue(const QString& line, const QString& valueFont, int valueSize,
                            quint32 valueColour);

    ILogSink& mLog;
    QString mPendingBar; // the cut-off start of a bar line, waiting for its rest
    UploadContext mContext;
    bool mSawErrorLine = false;
    // The tool line that the last read left open: its length so far, and how much of it
    // was not shown (and whether that part held an error word).
    qsizetype mToolLineLength = 0;
    qsizetype mCutChars = 0;
    bool mCutHeldError = false;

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
