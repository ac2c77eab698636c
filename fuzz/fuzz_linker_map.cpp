// The linker-map reader: any text gives region lengths that are a length, 0 or -1.
#include "BuildInfo.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = tw::fuzz::Text(data, size);
    tw::BuildInfo info;
    tw::ParseLinkerMap(text, info);
    if (info.FlashLength < -1 || info.RamLength < -1)
        tw::fuzz::Fail("region length below -1");
    for (const char* name : {"FLASH", "RAM", "CCMRAM"}) {
        if (tw::MapRegionLength(text, QLatin1String(name)) < -1)
            tw::fuzz::Fail("MapRegionLength below -1", QLatin1String(name));
    }
    return 0;
}
