#include "StoredFilesAdapter.h"

#include "mxStorage.h"

#include <exception>

namespace tw {

bool TmxStorageFiles::Contains(const QString& name) const {
    return storage_.ItemByName(name) != nullptr;
}

bool TmxStorageFiles::SaveItemToFile(const QString& name, const QString& path, QString* error) {
    TmxStoredItem* item = storage_.ItemByName(name);
    if (item == nullptr) {
        if (error != nullptr)
            *error = QStringLiteral("%1 is not stored in the program").arg(name);
        return false;
    }
    try {
        item->SaveToFile(path);
    } catch (const std::exception& e) {
        if (error != nullptr)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

} // namespace tw
