#pragma once
// The connected-chip query's answer: the programmer names the chip on a "device name" line,
// for instance "Device name : STM32F405xx/F407xx/F415xx/F417xx". The names become a list
// whose item 0 is the family (first seven characters, "STM32F4") and whose further items are
// the chip names of the alternatives ("STM32F405x", "STM32F407x", ...): a run of lower-case
// placeholder letters "x" collapses to one "x", and a trailing description after a space
// ("Medium-density") is dropped.

#include "LogSink.h"

#include <QString>
#include <QStringList>

namespace tw {

// Reads one chunk of the query's output. Lines containing "error" (any case) are logged in
// light red; each "device name" line (any case) is logged in the background colour, sets
// connectedFamily and appends its block (family, then names) to toolOutput. A line split
// across two chunks arrives as two lines, so a "device name" line cut that way is not seen.
void ReadConnectedMcu(const QString& chunk, QStringList& toolOutput, QString& connectedFamily,
                      ILogSink& log);

// True when some name (item 1 onwards), with every lower-case "x" removed, equals the start
// of targetMcu of the same length (case-sensitive). A name reduced to the family alone
// therefore matches every chip of the family and an empty name matches any target; fewer
// than two items never match.
bool TargetMatchesConnected(const QString& targetMcu, const QStringList& toolOutput);

// The names listed in yellow when the chip matches: a name without lower-case "x" must equal
// targetMcu in full; a name with one must, less its "x" letters, equal the start of targetMcu
// of the same length.
QStringList ListedMatchingItems(const QString& targetMcu, const QStringList& toolOutput);

// The listing of the names after "Connected MCU : " (item 0, the family, is not listed):
// the first "name,\n", middle ones "             or name,\n", the last (when not the first)
// "             or name\n". Empty when there are fewer than two items.
QStringList McuListingLines(const QStringList& toolOutput);

} // namespace tw
