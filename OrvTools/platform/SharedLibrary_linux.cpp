// Shared libraries through the dynamic linker.

#include "SharedLibrary.h"

#include <QFile>

#include <dlfcn.h>

namespace tw::platform {

void* LoadSharedLibrary(const QString& path, QString* error) {
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        const char* reason = ::dlerror();
        *error = reason != nullptr ? QString::fromLocal8Bit(reason) : QString();
    }
    return handle;
}

void* LibrarySymbol(void* library, const char* name) {
    return library != nullptr ? ::dlsym(library, name) : nullptr;
}

} // namespace tw::platform
