// Fontconfig keeps one process-wide configuration; FcInit loads it once, and every later
// FcInit (Qt's among them) finds it loaded.

#include "FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace tw::platform {

FontConfigWarmUp::FontConfigWarmUp() : loader_([] { FcInit(); }) {}

void FontConfigWarmUp::Wait() {
    if (loader_.joinable())
        loader_.join();
}

} // namespace tw::platform
