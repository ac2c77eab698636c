// sigaction for SIGINT, SIGTERM and SIGHUP and a pipe that the handler writes the signal's number
// into, one byte a signal, read on the event loop through a QSocketNotifier.

#include "InterruptSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace tw::platform {

namespace {

volatile sig_atomic_t gWriteEnd = -1;

void OnSignal(int signal) {
    const int saved = errno;
    const char byte = char(signal);
    if (gWriteEnd >= 0)
        (void)!::write(gWriteEnd, &byte, 1);
    errno = saved;
}

} // namespace

struct InterruptSignal::Impl {
    int fds[2] = {-1, -1};
    int previousWriteEnd = -1;
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    struct sigaction oldHup {};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(int)> onSignal;
};

InterruptSignal::InterruptSignal(std::function<void(int)> onSignal) : d(new Impl) {
    d->onSignal = std::move(onSignal);
    if (::pipe2(d->fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // no pipe: the signals keep their usual effect
    d->notifier = std::make_unique<QSocketNotifier>(d->fds[0], QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, [impl = d] {
        char bytes[16];
        ssize_t n = 0;
        while ((n = ::read(impl->fds[0], bytes, sizeof bytes)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                if (impl->onSignal)
                    impl->onSignal(bytes[i]);
    });
    d->previousWriteEnd = gWriteEnd;
    gWriteEnd = d->fds[1];
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &d->oldInt);
    ::sigaction(SIGTERM, &sa, &d->oldTerm);
    ::sigaction(SIGHUP, &sa, &d->oldHup);
}

InterruptSignal::~InterruptSignal() {
    if (d->fds[0] >= 0) {
        // The handler goes first, then the pipe it writes into.
        ::sigaction(SIGINT, &d->oldInt, nullptr);
        ::sigaction(SIGTERM, &d->oldTerm, nullptr);
        ::sigaction(SIGHUP, &d->oldHup, nullptr);
        gWriteEnd = d->previousWriteEnd;
        d->notifier.reset();
        ::close(d->fds[0]);
        ::close(d->fds[1]);
    }
    delete d;
}

} // namespace tw::platform
