#pragma once
// The system's font configuration, loaded on a thread of its own while the application
// connects to the display. Loading it (every font file's description from the cache) is the
// largest single piece of work before a window can draw text, and it needs nothing the
// display connection does; the first text laid out would otherwise load it on the spot.

#include <thread>

namespace tw::platform {

class FontConfigWarmUp {
public:
    // Starts loading at once.
    FontConfigWarmUp();
    // Waits for the load to end; called before the first widget is made (the font system must
    // not start a second load of its own meanwhile).
    void Wait();
    ~FontConfigWarmUp() { Wait(); }

    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

private:
    std::thread loader_;
};

} // namespace tw::platform
