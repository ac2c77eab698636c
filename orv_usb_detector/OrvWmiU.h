#pragma once
// WMI queries. WmiQuery runs a WQL query and hands back every result object's text, line by
// line, in the shape WMI's GetObjectText_ writes:
//
//     instance of Win32_PnPEntity
//     {
//     <tab>Caption = "STMicroelectronics STM32 STLink (/dev/ttyACM0)";
//     <tab>DeviceID = "USB\\VID_0483&PID_374B\\066DFF485550755187121723";
//     };
//
// (backslashes inside values written twice). One implementation per platform; on Linux the
// serial-port entities (Win32_PnPEntity) are answered from sysfs, with the port's device name
// where Windows writes COMn. In a LIKE pattern "(COM" therefore also stands for "(/dev/", so
// the program's query for all port entities finds them.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace tw {

// Appends the text of every result object to Lines. Failures (an unknown class or property,
// a query that can't be read) are silent: Lines keeps what was appended so far.
void WmiQuery(const QString& Query, QStringList& Lines);

// The pieces of query answering that don't depend on where the objects come from.
namespace wql {

struct Condition {
    QString property;
    QString operand; // the pattern of LIKE, or the value of =
    bool like = true;
};

struct Select {
    QStringList properties; // as written in the query; a single "*" for all
    QString className;
    QList<QList<Condition>> where; // OR of ANDs; empty when the query has no WHERE
};

// Reads "SELECT p1,p2 FROM Class [WHERE a LIKE "x" [AND|OR b = "y"]...]", conditions grouped
// with parentheses as needed; nullopt when the query is not of that form.
std::optional<Select> Parse(const QString& query);

// ASSOCIATORS OF {Class.Key="value"} WHERE AssocClass = Association
struct Associators {
    QString className;
    QString keyProperty;
    QString keyValue; // escapes resolved
    QString assocClass;
};
std::optional<Associators> ParseAssociators(const QString& query);

// WQL's LIKE: % for any run of characters, _ for one character, compared without regard to
// case.
bool Like(const QString& value, const QString& pattern);

// The object text of one result, properties in the order given.
QStringList ObjectText(const QString& className,
                       const QList<std::pair<QString, QString>>& properties);

} // namespace wql
} // namespace tw
