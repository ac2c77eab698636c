// The settings files' number rule: a value it gives, written back in decimal, reads again as
// the same value.
#include "FuzzInput.h"
#include "TextToInt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<int> value = tw::TextToInt(tw::fuzz::Text(data, size));
    if (value && tw::TextToInt(QString::number(*value)) != value)
        tw::fuzz::Fail("decimal text of a value does not read back", QString::number(*value));
    return 0;
}
