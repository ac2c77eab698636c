// WMI on Linux: the serial-port entities of Win32_PnPEntity, made from the kernel's port list.

#include "OrvWmiU.h"
#include "SerialPorts.h"

#include <QMap>
#include <algorithm>

namespace tw {
namespace {

using Properties = QMap<QString, QString>; // canonical property name -> value

// The properties a port entity answers to, under the names WMI gives them.
Properties PortProperties(const TSerialPort& port) {
    return {{QStringLiteral("Caption"), port.caption},
            {QStringLiteral("Description"), port.description},
            {QStringLiteral("DeviceID"), port.deviceId},
            {QStringLiteral("Manufacturer"), port.manufacturer},
            {QStringLiteral("Name"), port.caption},
            {QStringLiteral("PNPDeviceID"), port.deviceId}};
}

// The canonical spelling of a property name, empty when the class has no such property.
QString CanonicalName(const Properties& known, const QString& name) {
    for (auto it = known.cbegin(); it != known.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.key();
    return {};
}

// Windows writes a port as "(COMn)" in its caption; here the port is its device name.
bool PortLike(const QString& value, const QString& pattern) {
    if (wql::Like(value, pattern))
        return true;
    if (!pattern.contains(QLatin1String("(COM"), Qt::CaseInsensitive))
        return false;
    QString local = pattern;
    local.replace(QLatin1String("(COM"), QLatin1String("(/dev/"), Qt::CaseInsensitive);
    return wql::Like(value, local);
}

bool Matches(const Properties& values, const QList<QList<wql::Condition>>& where) {
    if (where.isEmpty())
        return true;
    return std::any_of(where.cbegin(), where.cend(), [&](const QList<wql::Condition>& all) {
        return std::all_of(all.cbegin(), all.cend(), [&](const wql::Condition& c) {
            const QString value = values.value(CanonicalName(values, c.property));
            return c.like ? PortLike(value, c.operand)
                          : value.compare(c.operand, Qt::CaseInsensitive) == 0;
        });
    });
}

} // namespace

void WmiQuery(const QString& Query, QStringList& Lines) {
    try {
        const std::optional<wql::Select> select = wql::Parse(Query);
        if (!select ||
            select->className.compare(QLatin1String("Win32_PnPEntity"), Qt::CaseInsensitive) != 0)
            return;

        // Every property named in the query must exist, as WMI refuses the query otherwise.
        const Properties known = PortProperties(TSerialPort{});
        QStringList wanted;
        if (select->properties == QStringList{QStringLiteral("*")}) {
            wanted = known.keys();
        } else {
            for (const QString& name : select->properties) {
                const QString canonical = CanonicalName(known, name);
                if (canonical.isEmpty())
                    return;
                if (!wanted.contains(canonical))
                    wanted << canonical;
            }
        }
        for (const auto& all : select->where)
            for (const wql::Condition& c : all)
                if (CanonicalName(known, c.property).isEmpty())
                    return;
        // WMI writes the properties of an object in the order of their names.
        std::sort(wanted.begin(), wanted.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });

        for (const TSerialPort& port : ListSerialPorts()) {
            const Properties values = PortProperties(port);
            if (!Matches(values, select->where))
                continue;
            QList<std::pair<QString, QString>> shown;
            for (const QString& name : wanted)
                shown.append({name, values.value(name)});
            Lines << wql::ObjectText(QStringLiteral("Win32_PnPEntity"), shown);
        }
    } catch (...) {
        // WMI failures reach the caller only as missing lines.
    }
}

} // namespace tw
