// The size-tool readers over any chunk of output.
#include "FuzzInput.h"
#include "MemoryUsage.h"

#include <QLocale>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString chunk = tw::fuzz::Text(data, size);
    tw::MemoryUsage usage;
    tw::ReadBerkeleySizes(chunk, usage);
    tw::ReadSysvSizes(chunk, usage);
    const tw::MemoryDisplay display = tw::FormatMemoryUsage(usage, 1048576, 131072, QLocale::c());
    if (display.FlashBar < 0 || display.FlashBar > 100 || display.RamBar < 0 ||
        display.RamBar > 100)
        tw::fuzz::Fail("bar value outside 0..100");
    return 0;
}
