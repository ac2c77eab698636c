#pragma once
// Ends the process right after the first paint of any widget has been delivered (the rest of
// that paint pass runs first: the zero timer fires once the event loop is free again). Shared
// by the start-up benchmark's children.

#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace tw::bench {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::fflush(stdout);
                ::_exit(0);
            });
        }
        return QObject::eventFilter(watched, e);
    }

private:
    bool seen_ = false;
};

} // namespace tw::bench
