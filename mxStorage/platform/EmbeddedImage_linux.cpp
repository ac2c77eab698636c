// The packed store is linked into the executable by platform/StoreBlob_linux.c; its symbols
// are weak here so that programs without it (tests) link and see an empty store.

#include "EmbeddedImage.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
extern const char tarnwick_store_begin[] __attribute__((weak));
extern const char tarnwick_store_end[] __attribute__((weak));
extern const char tarnwick_tools_programmer[] __attribute__((weak));
}

namespace tw {

EmbeddedImage EmbeddedStoreImage() {
    EmbeddedImage image;
    if (tarnwick_store_begin != nullptr && tarnwick_store_end != nullptr)
        image.store = QByteArray::fromRawData(tarnwick_store_begin,
                                              tarnwick_store_end - tarnwick_store_begin);
    if (tarnwick_tools_programmer != nullptr)
        image.toolsProgrammer = QString::fromUtf8(tarnwick_tools_programmer);
    return image;
}

void ReleaseEmbeddedStorePages() {
    if (tarnwick_store_begin == nullptr || tarnwick_store_end == nullptr)
        return;
    // Only whole pages inside the store: the pages it shares with other read-only data stay.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(tarnwick_store_begin);
    const auto end = reinterpret_cast<std::uintptr_t>(tarnwick_store_end);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = end / page * page;
    if (last <= first)
        return;
    // The pages are an unchanged, read-only mapping of the executable's file: dropping them
    // loses nothing. A failure only leaves them resident.
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

} // namespace tw
