#pragma once
// The root of the kernel's device tree. Everything that reads sysfs builds its paths on it,
// so tests and checks can point the program at a small fake tree.

#include <QString>

namespace tw {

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
