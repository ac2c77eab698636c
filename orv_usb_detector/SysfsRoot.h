#pragma once
// The root of the kernel's device tree. Everything that reads sysfs builds its paths on it,
// so tests and checks can point the program at a small fake tree.

#include <QString>

namespace tw {

// "/sys", unless the environment variable TARNWICK_SYSFS_ROOT names another folder.
QString SysfsRoot();

} // namespace tw
