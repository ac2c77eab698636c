#pragma once
// Loading shared libraries at run time.

#include <QString>

namespace tw::platform {

// Loads the library at `path`; a bare name (no "/") is looked up the system's way. Returns a
// handle that stays valid for the rest of the program, or nullptr with the reason in `error`.
void* LoadSharedLibrary(const QString& path, QString* error);

// The address of the exported symbol `name`, or nullptr.
void* LibrarySymbol(void* library, const char* name);

} // namespace tw::platform
