// The programmer's output, read by read: the stream decoder, the tool-line helpers and the
// output interpreter over the in-memory log. The bar line never grows past its full width,
// and text the decoder gives never holds a zero character.
#include "ChunkDecoder.h"
#include "CliOutputInterpreter.h"
#include "FakeLog.h"
#include "FuzzInput.h"
#include "ToolLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw::fuzz::Pieces pieces(data, size);
    tw::test::FakeLog log;
    tw::CliOutputInterpreter interpreter(log);
    interpreter.SetContext({size % 2 == 0, 1048576, 131072});
    tw::ChunkDecoder decoder;
    while (!pieces.AtEnd()) {
        const QString text = decoder.Decode(pieces.Next());
        if (text.contains(QChar(0)))
            tw::fuzz::Fail("decoded text holds a zero character");
        for (const QString& line : tw::SplitToolLines(text)) {
            if (tw::IsBlankLine(line))
                tw::fuzz::Fail("SplitToolLines gave a blank line");
            tw::TrimBlank(line);
        }
        interpreter.InterpretCliOutput(text);
        // A full bar: its cells, a space and "100%"; the cells never outgrow it.
        if (interpreter.ProgressLength() > 0 &&
            interpreter.ProgressPos() > interpreter.ProgressLength() + 1)
            tw::fuzz::Fail("the bar grew past its full width");
    }
    interpreter.InterpretCliOutput(decoder.Flush());
    interpreter.FlushPending();
    return 0;
}
