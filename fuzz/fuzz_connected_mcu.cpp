// The connected-chip reader: chunks of query output, then the match and the listing over
// what it collected.
#include "ConnectedMcu.h"
#include "FakeLog.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw::fuzz::Pieces pieces(data, size);
    const QString target = pieces.NextText();
    QStringList toolOutput;
    QString family;
    tw::test::FakeLog log;
    while (!pieces.AtEnd())
        tw::ReadConnectedMcu(pieces.NextText(), toolOutput, family, log);
    tw::TargetMatchesConnected(target, toolOutput);
    tw::ListedMatchingItems(target, toolOutput);
    const QStringList listing = tw::McuListingLines(toolOutput);
    if (toolOutput.size() >= 2 && listing.size() != toolOutput.size() - 1)
        tw::fuzz::Fail("listing does not name every chip");
    return 0;
}
