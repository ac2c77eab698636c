#pragma once
// The store packed into this executable at build time. Programs and tests built without
// one get an empty image.

#include <QByteArray>
#include <QString>

namespace tw {

struct EmbeddedImage {
    // The store's persisted form; refers to the executable's own data, never copied.
    QByteArray store;
    // File name of the programmer that the tools archive carries under tools/bin (empty
    // when it carries none).
    QString toolsProgrammer;
};

EmbeddedImage EmbeddedStoreImage();

// Lets the system take back the memory of the store's pages read so far (once the tools are
// unpacked the store is seldom read again). The store stays readable: a later read brings
// its pages back from the executable's file.
void ReleaseEmbeddedStorePages();

} // namespace tw
