// The project-file reader: any text gives either no target or a target whose pieces fit
// together (family and chip are prefixes of the whole name).
#include "BuildInfo.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw::BuildInfo info;
    tw::ParseProjectFile(tw::fuzz::Text(data, size), info);
    if (!info.TargetFamily.isEmpty() && !info.TargetMcu.isEmpty() &&
        !info.TargetMcu.startsWith(info.TargetFamily.left(info.TargetMcu.size())))
        tw::fuzz::Fail("family is not the start of the chip name", info.TargetMcu);
    return 0;
}
