#pragma once
// Another name for an installed font family, known to Qt's own font matching. A request for
// the other name then finds the installed family directly, as if the face were installed
// under both names: no fallback search through the font configuration, and no fallback list
// built eagerly for the face it lands on.

#include <QString>

namespace tw::platform {

// Makes `alias` a name of the installed `family`. False when `family` is not installed or the
// alias could not be added; requests for `alias` then go through the normal font fallback.
// Needs the application object; the font database is loaded if it is not yet.
bool AliasFontFamily(const QString& alias, const QString& family);

} // namespace tw::platform
