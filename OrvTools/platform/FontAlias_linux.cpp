#include "platform/FontAlias.h"

#include <qpa/qplatformfontdatabase.h>

namespace tw::platform {

void AliasFontFamily(const QString& alias, const QString& family) {
    QPlatformFontDatabase::registerAliasToFontFamily(family, alias);
}

} // namespace tw::platform
