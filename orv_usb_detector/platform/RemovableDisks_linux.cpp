// Removable disks from the kernel's block class, their file systems from the mount table.

#include "RemovableDisks.h"

#include "SysfsRoot.h"
#include "UsbIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/statvfs.h>

namespace tw {

namespace {

struct Mount {
    QString point;
    QString type;
};

// "\040" in the mount table stands for a blank, and so on.
QString Unescape(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

// Mounted block devices by name ("sdb1"), the first mount of each.
QHash<QString, Mount> Mounts() {
    QHash<QString, Mount> mounts;
    QFile file(MountTablePath());
    if (!file.open(QIODevice::ReadOnly))
        return mounts;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3 || !fields[0].startsWith("/dev/"))
            continue;
        const QString name = QFileInfo(Unescape(fields[0])).fileName();
        if (!mounts.contains(name))
            mounts.insert(name, {Unescape(fields[1]), QString::fromLatin1(fields[2])});
    }
    return mounts;
}

// The name Windows gives a file system type.
QString FileSystemName(const QString& type) {
    if (type == QLatin1String("vfat") || type == QLatin1String("msdos"))
        return QStringLiteral("FAT32");
    if (type == QLatin1String("ntfs") || type == QLatin1String("ntfs3") ||
        type == QLatin1String("fuseblk"))
        return QStringLiteral("NTFS");
    if (type == QLatin1String("exfat"))
        return QStringLiteral("exFAT");
    return type.toUpper();
}

// The name a link in one of udev's /dev/disk folders gives the block device, or empty.
QString LinkNameFor(const QString& folder, const QString& blockName) {
    const QDir dir(folder);
    for (const QFileInfo& link : dir.entryInfoList(QDir::System | QDir::Files)) {
        if (QFileInfo(link.symLinkTarget()).fileName() == blockName)
            return link.fileName();
    }
    return {};
}

// The USB device folder above a block device, empty when it hangs on no USB device.
QString UsbDeviceAbove(const QString& dir, const QString& devicesRoot) {
    QString at = dir;
    while (at.startsWith(devicesRoot + QLatin1Char('/'))) {
        if (HasAttribute(at, QStringLiteral("idVendor")))
            return at;
        at = QFileInfo(at).path();
    }
    return {};
}

QString PnpText(const QString& text) {
    QString t = text.simplified();
    t.replace(QLatin1Char(' '), QLatin1Char('_'));
    return t;
}

TRemovableVolume Volume(const QString& name, const QString& dir, const QString& partition,
                        const QHash<QString, Mount>& mounts) {
    TRemovableVolume v;
    v.name = name;
    v.partition = partition;
    v.size = ReadAttribute(dir, QStringLiteral("size")).toLongLong() * 512;
    const auto mount = mounts.constFind(name);
    if (mount != mounts.cend()) {
        v.fileSystem = FileSystemName(mount->type);
        struct statvfs fs {};
        if (::statvfs(QFile::encodeName(mount->point).constData(), &fs) == 0) {
            v.size = qint64(fs.f_blocks) * qint64(fs.f_frsize);
            v.freeSpace = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        }
    }
    v.label = LinkNameFor(QStringLiteral("/dev/disk/by-label"), name);
    v.label.replace(QLatin1String("\\x20"), QLatin1String(" "));
    v.serial = LinkNameFor(QStringLiteral("/dev/disk/by-uuid"), name).remove(u'-').toUpper();
    return v;
}

} // namespace

QList<TRemovableDisk> ListRemovableDisks() {
    QList<TRemovableDisk> disks;
    const QString root = SysfsRoot();
    const QString devicesRoot = QFileInfo(root + QStringLiteral("/devices")).canonicalFilePath();
    const QDir blockClass(root + QStringLiteral("/class/block"));
    const QHash<QString, Mount> mounts = Mounts();
    const QStringList names =
        blockClass.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    int diskNumber = -1;
    for (const QString& name : names) {
        const QString dir = QFileInfo(blockClass.filePath(name)).canonicalFilePath();
        if (dir.isEmpty() || HasAttribute(dir, QStringLiteral("partition")))
            continue;
        ++diskNumber;
        const QString usbDevice = UsbDeviceAbove(dir, devicesRoot);
        const bool removable =
            ReadAttribute(dir, QStringLiteral("removable")) == QLatin1String("1");
        if (!removable && usbDevice.isEmpty())
            continue;

        TRemovableDisk disk;
        disk.name = name;
        disk.deviceId = QStringLiteral("\\\\.\\PHYSICALDRIVE%1").arg(diskNumber);
        disk.mediaType = removable ? QStringLiteral("Removable Media")
                                   : QStringLiteral("External hard disk media");
        const QString vendor = ReadAttribute(dir, QStringLiteral("device/vendor"));
        const QString model = ReadAttribute(dir, QStringLiteral("device/model"));
        const QString rev = ReadAttribute(dir, QStringLiteral("device/rev"));
        disk.caption = (vendor + QLatin1Char(' ') + model).simplified();
        QString instance = QStringLiteral("0");
        if (!usbDevice.isEmpty()) {
            disk.caption += QStringLiteral(" USB Device");
            instance = UsbInstancePart(ReadAttribute(usbDevice, QStringLiteral("serial")),
                                       usbDevice.mid(devicesRoot.size()));
        }
        disk.pnpDeviceId = QStringLiteral("USBSTOR\\DISK&VEN_%1&PROD_%2&REV_%3\\%4&0")
                               .arg(PnpText(vendor), PnpText(model), PnpText(rev), instance);

        QStringList parts = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        parts.erase(std::remove_if(parts.begin(), parts.end(),
                                   [&](const QString& p) {
                                       return !HasAttribute(dir + QLatin1Char('/') + p,
                                                            QStringLiteral("partition"));
                                   }),
                    parts.end());
        if (parts.isEmpty()) {
            disk.partitions << QStringLiteral("Disk #%1, Partition #0").arg(diskNumber);
            disk.volumes << Volume(name, dir, disk.partitions.last(), mounts);
        }
        for (int k = 0; k < parts.size(); ++k) {
            disk.partitions << QStringLiteral("Disk #%1, Partition #%2").arg(diskNumber).arg(k);
            disk.volumes << Volume(parts[k], dir + QLatin1Char('/') + parts[k],
                                   disk.partitions.last(), mounts);
        }
        disks << disk;
    }
    // Letters by the volumes' position among all removable volumes.
    int position = 0;
    for (TRemovableDisk& disk : disks)
        for (TRemovableVolume& v : disk.volumes)
            v.letter = position < 26 ? QChar(u'A' + position++) : QChar();
    return disks;
}

QChar RemovableVolumeLetter(const QString& blockName) {
    for (const TRemovableDisk& disk : ListRemovableDisks())
        for (const TRemovableVolume& v : disk.volumes)
            if (v.name == blockName)
                return v.letter;
    return {};
}

} // namespace tw
