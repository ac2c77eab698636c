// WMI on Linux: the serial-port entities of Win32_PnPEntity, made from the kernel's port list,
// and the removable disks with their partitions and logical disks (Win32_DiskDrive and the
// two associations the program follows from it).

#include "OrvWmiU.h"
#include "RemovableDisks.h"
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

Properties DiskProperties(const TRemovableDisk& disk) {
    return {{QStringLiteral("Caption"), disk.caption},
            {QStringLiteral("DeviceID"), disk.deviceId},
            {QStringLiteral("MediaType"), disk.mediaType},
            {QStringLiteral("Model"), disk.caption},
            {QStringLiteral("PNPDeviceID"), disk.pnpDeviceId}};
}

Properties PartitionProperties(const TRemovableVolume& v) {
    return {{QStringLiteral("Caption"), v.partition},
            {QStringLiteral("DeviceID"), v.partition},
            {QStringLiteral("Size"), v.size < 0 ? QString() : QString::number(v.size)}};
}

Properties LogicalDiskProperties(const TRemovableVolume& v) {
    const auto number = [](qint64 n) { return n < 0 ? QString() : QString::number(n); };
    return {{QStringLiteral("Caption"), QString(v.letter) + QLatin1Char(':')},
            {QStringLiteral("DeviceID"), QString(v.letter) + QLatin1Char(':')},
            {QStringLiteral("FileSystem"), v.fileSystem},
            {QStringLiteral("FreeSpace"), number(v.freeSpace)},
            {QStringLiteral("Size"), number(v.size)},
            {QStringLiteral("VolumeName"), v.label},
            {QStringLiteral("VolumeSerialNumber"), v.serial}};
}

// Every property in the order of the names, as WMI writes whole objects.
void AppendObject(const QString& className, const Properties& values, const QStringList& wanted,
                  QStringList& lines) {
    QList<std::pair<QString, QString>> shown;
    for (const QString& name : wanted)
        shown.append({name, values.value(name)});
    lines << wql::ObjectText(className, shown);
}

QStringList SortedNames(QStringList names) {
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

// A SELECT over objects of one class; nothing when it names a property the class lacks.
void AnswerSelect(const wql::Select& select, const QString& className,
                  const QList<Properties>& objects, const Properties& known, QStringList& lines) {
    // Every property named in the query must exist, as WMI refuses the query otherwise.
    QStringList wanted;
    if (select.properties == QStringList{QStringLiteral("*")}) {
        wanted = known.keys();
    } else {
        for (const QString& name : select.properties) {
            const QString canonical = CanonicalName(known, name);
            if (canonical.isEmpty())
                return;
            if (!wanted.contains(canonical))
                wanted << canonical;
        }
    }
    for (const auto& all : select.where)
        for (const wql::Condition& c : all)
            if (CanonicalName(known, c.property).isEmpty())
                return;
    wanted = SortedNames(wanted);
    for (const Properties& values : objects) {
        if (Matches(values, select.where))
            AppendObject(className, values, wanted, lines);
    }
}

// The partitions of a disk drive, or the logical disks of a partition.
void AnswerAssociators(const wql::Associators& a, QStringList& lines) {
    const bool drive =
        a.className.compare(QLatin1String("Win32_DiskDrive"), Qt::CaseInsensitive) == 0 &&
        a.assocClass.compare(QLatin1String("Win32_DiskDriveToDiskPartition"),
                             Qt::CaseInsensitive) == 0;
    const bool partition =
        a.className.compare(QLatin1String("Win32_DiskPartition"), Qt::CaseInsensitive) == 0 &&
        a.assocClass.compare(QLatin1String("Win32_LogicalDiskToPartition"), Qt::CaseInsensitive) ==
            0;
    if ((!drive && !partition) ||
        a.keyProperty.compare(QLatin1String("DeviceID"), Qt::CaseInsensitive) != 0)
        return;
    for (const TRemovableDisk& disk : ListRemovableDisks()) {
        if (drive && disk.deviceId.compare(a.keyValue, Qt::CaseInsensitive) != 0)
            continue;
        for (const TRemovableVolume& v : disk.volumes) {
            if (drive) {
                const Properties values = PartitionProperties(v);
                AppendObject(QStringLiteral("Win32_DiskPartition"), values,
                             SortedNames(values.keys()), lines);
            } else if (v.partition.compare(a.keyValue, Qt::CaseInsensitive) == 0 &&
                       !v.letter.isNull()) {
                const Properties values = LogicalDiskProperties(v);
                AppendObject(QStringLiteral("Win32_LogicalDisk"), values,
                             SortedNames(values.keys()), lines);
            }
        }
    }
}

} // namespace

void WmiQuery(const QString& Query, QStringList& Lines) {
    try {
        if (const std::optional<wql::Associators> a = wql::ParseAssociators(Query)) {
            AnswerAssociators(*a, Lines);
            return;
        }
        const std::optional<wql::Select> select = wql::Parse(Query);
        if (!select)
            return;
        if (select->className.compare(QLatin1String("Win32_DiskDrive"), Qt::CaseInsensitive) == 0) {
            QList<Properties> disks;
            for (const TRemovableDisk& disk : ListRemovableDisks())
                disks << DiskProperties(disk);
            AnswerSelect(*select, QStringLiteral("Win32_DiskDrive"), disks,
                         DiskProperties(TRemovableDisk{}), Lines);
            return;
        }
        if (select->className.compare(QLatin1String("Win32_PnPEntity"), Qt::CaseInsensitive) != 0)
            return;
        QList<Properties> ports;
        for (const TSerialPort& port : ListSerialPorts())
            ports << PortProperties(port);
        AnswerSelect(*select, QStringLiteral("Win32_PnPEntity"), ports,
                     PortProperties(TSerialPort{}), Lines);
    } catch (...) {
        // WMI failures reach the caller only as missing lines.
    }
}

} // namespace tw
