#include "SysfsRoot.h"

#include <QtGlobal>

namespace tw {

QString SysfsRoot() {
    const QString root = qEnvironmentVariable("TARNWICK_SYSFS_ROOT");
    return root.isEmpty() ? QStringLiteral("/sys") : root;
}

} // namespace tw
