// The embedded store's persisted form: any image either loads or is refused with an error,
// and every item of an image that loads writes out its bytes or fails with an error (a
// damaged zlib stream), never more bytes than its stream can hold. Output goes to a device
// that only counts.
#include "FuzzInput.h"
#include "mxStorage.h"

#include <QIODevice>
#include <stdexcept>

namespace {

class CountingDevice : public QIODevice {
public:
    CountingDevice() { open(QIODevice::WriteOnly); }
    qint64 written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override {
        written += len;
        return len;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray image(reinterpret_cast<const char*>(data), qsizetype(size));
    tw::TmxStorage store;
    try {
        store.LoadPersisted(image);
    } catch (const std::exception&) {
        if (store.StoredItems().Count() != 0)
            tw::fuzz::Fail("a refused image left items behind");
        return 0;
    }
    for (int i = 0; i < store.StoredItems().Count(); ++i) {
        tw::TmxStoredItem* item = store.StoredItems().Items(i);
        store.ItemByName(item->Name());
        CountingDevice out;
        try {
            item->SaveToStream(&out);
        } catch (const std::exception&) {
            continue;
        }
        // zlib's best ratio is about 1032:1.
        if (item->Compression() != tw::TmxCompression::None &&
            out.written > 1100 * (item->Size() + 64))
            tw::fuzz::Fail("an item wrote more than its stream can hold");
    }
    return 0;
}
