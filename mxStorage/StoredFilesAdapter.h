#pragma once
// The files carried inside the executable, as the capabilities see them: lookup by name and
// writing an item out, over a TmxStorage.

#include "StoredFiles.h"

namespace tw {

class TmxStorage;

class TmxStorageFiles : public IStoredFiles {
public:
    explicit TmxStorageFiles(TmxStorage& storage) : storage_(storage) {}

    bool Contains(const QString& name) const override;
    bool SaveItemToFile(const QString& name, const QString& path, QString* error) override;

private:
    TmxStorage& storage_;
};

} // namespace tw
