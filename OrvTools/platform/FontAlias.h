#pragma once
// Another name for an installed font family, known to Qt's own font matching. A request for
// the other name then finds the installed family directly, as if the face were installed
// under both names: no fallback search through the font configuration, and no fallback list
// built eagerly for the face it lands on.

#include <QString>

namespace tw::platform {

// Makes `alias` a name of the installed `family`, which must be one of
// QFontDatabase::families() (asking for that list loads the database; an alias given to a
// family not yet loaded is dropped). A database rebuilt later (fonts added while running)
// forgets the alias; requests for it then take the normal fallback again.
void AliasFontFamily(const QString& alias, const QString& family);

} // namespace tw::platform
