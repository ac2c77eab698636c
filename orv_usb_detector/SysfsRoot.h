#pragma once
// The root of the kernel's device tree. Everything that reads sysfs builds its paths on it,
// so tests and checks can point the program at a small fake tree.

#include <QString>
#include <QStringList>

namespace tw {

// What the port reader asks of the device tree. The real tree is read from disk; tests and
// the fuzzer hand it a tree held in memory, so that thousands of trees a second cost no
// file system work.
class SysfsTree {
public:
    virtual ~SysfsTree() = default;
    // The tree's root folder; every path handed to the other functions starts with it.
    virtual QString Root() const = 0;
    // The names in a folder, links included, sorted; empty when the path is no folder.
    virtual QStringList Entries(const QString& dir) const = 0;
    // The path with every symbolic link on it resolved; empty when it names nothing.
    virtual QString CanonicalPath(const QString& path) const = 0;
    // The last name of the path a symbolic link points at; empty when the path is no link.
    virtual QString LinkTargetName(const QString& path) const = 0;
    // A regular file's text, as ReadAttribute below gives it.
    virtual QString Attribute(const QString& dir, const QString& name) const = 0;
    virtual bool HasAttribute(const QString& dir, const QString& name) const = 0;
};

// The tree on disk below SysfsRoot(), as it is when the functions are called.
class DiskSysfsTree : public SysfsTree {
public:
    QString Root() const override;
    QStringList Entries(const QString& dir) const override;
    QString CanonicalPath(const QString& path) const override;
    QString LinkTargetName(const QString& path) const override;
    QString Attribute(const QString& dir, const QString& name) const override;
    bool HasAttribute(const QString& dir, const QString& name) const override;
};

// A sysfs attribute's text without surrounding blanks and line breaks; empty when it can't
// be read.
QString ReadAttribute(const QString& dir, const QString& name);
bool HasAttribute(const QString& dir, const QString& name);

// "/sys", unless the environment variable TARNWICK_SYSFS_ROOT names another folder.
QString SysfsRoot();

// The table of mounted file systems: "/proc/mounts", unless the environment variable
// TARNWICK_MOUNTS names another file.
QString MountTablePath();

} // namespace tw
