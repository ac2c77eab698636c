#pragma once
// What the window's process and the update helper say to each other: one JSON object per
// line, commands on the helper's standard input, events on its standard output.
//
//   commands: {"cmd":"check","url":...}  {"cmd":"download","target":...}  {"cmd":"abort"}
//   events:   {"event":"checked",...}    {"event":"serial","serial":N}
//             {"event":"progress","received":R,"total":T}
//             {"event":"downloaded","ok":true,"file":...} / {"ok":false,"reason":...}
//
// A verified download named in "downloaded" belongs to the window's process from then on:
// the helper neither installs nor removes it. The end of the helper's input ends the helper.

#include "Updater.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace tw::update_helper {

// The helper's file name; it lives beside the program or in the package's private folder.
inline const QString kHelperName = QStringLiteral("tarnwick-update-helper");
// No line of either side comes near this; a longer one is a fault.
inline constexpr qsizetype kMaxLineBytes = 64 * 1024;

QByteArray Line(const QJsonObject& object); // compact JSON and "\n"
// The object of one line without its "\n"; empty when the line is not a JSON object.
QJsonObject Parse(const QByteArray& line);

QJsonObject CheckedEvent(const UpdateCheckResult& result);
UpdateCheckResult CheckResultOf(const QJsonObject& event);

// The helper's arguments for `config` (key, version, timeouts) and `lastSerial`, the serial
// accepted so far, and the configuration they give back (without a serial store: the helper
// keeps the serial it is told and reports a higher one as an event). False with a reason for
// a bad argument.
QStringList Arguments(const UpdateConfig& config, qint64 lastSerial);
bool ConfigOf(const QStringList& arguments, UpdateConfig* config, qint64* lastSerial,
              QString* reason);

} // namespace tw::update_helper
