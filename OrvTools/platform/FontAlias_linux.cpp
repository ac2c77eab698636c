#include "platform/FontAlias.h"

#include <QFontDatabase>
#include <qpa/qplatformfontdatabase.h>

namespace tw::platform {

bool AliasFontFamily(const QString& alias, const QString& family) {
    // Loads the database first: an alias given to a family not yet listed is dropped.
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive))
        return false;
    QPlatformFontDatabase::registerAliasToFontFamily(family, alias);
    // A database rebuilt later (fonts added while running) forgets the alias; requests for it
    // then take the normal fallback again.
    return true;
}

} // namespace tw::platform
