#pragma once
// Ctrl-C, a polite kill and a closed terminal as a request instead of an end: while an
// InterruptSignal lives, every SIGINT, SIGTERM and SIGHUP calls a function on the event loop
// with the signal's number, and the program goes on; the caller decides what a first and what a
// second one mean. A program whose event loop no longer runs is ended with Ctrl-\ (SIGQUIT) or
// SIGKILL.

#include <functional>

namespace tw::platform {

class InterruptSignal {
public:
    // The latest one made takes the signals; when it goes, the one before it takes them again.
    explicit InterruptSignal(std::function<void(int signal)> onSignal);
    ~InterruptSignal();
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

private:
    struct Impl;
    Impl* d;
};

} // namespace tw::platform
