#pragma once
// What the program needs of the files carried inside its executable: whether an item is
// there, and writing an item out as a file. The embedded store implements it; tests use a
// fake that holds a few named byte arrays.

#include <QString>

namespace tw {

class IStoredFiles {
public:
    virtual ~IStoredFiles() = default;

    // True when the store holds an item of that name (letter case ignored).
    virtual bool Contains(const QString& name) const = 0;

    // Writes the item's bytes (decompressed) to `path`, creating or truncating the file.
    // Returns false with a reason in `error` when the item is missing or the write failed.
    virtual bool SaveItemToFile(const QString& name, const QString& path, QString* error) = 0;
};

} // namespace tw
