#include "AfterFirstFrame.h"

#include <QEvent>

namespace tw {

AfterFirstFrame::AfterFirstFrame(QObject* window, std::function<void()> work, int fallbackMs)
    : mWindow(window), mWork(std::move(work)) {
    mFallback.setSingleShot(true);
    mFallback.setInterval(fallbackMs);
    connect(&mFallback, &QTimer::timeout, this, &AfterFirstFrame::RunNow);
    mWindow->installEventFilter(this);
    // The delay counts from the event loop's first turn: a slow creation of the window (a
    // machine that is busy, a first start with cold caches) does not use it up.
    QTimer::singleShot(0, this, [this] {
        if (!mRan)
            mFallback.start();
    });
}

void AfterFirstFrame::RunNow() {
    if (mRan)
        return;
    mRan = true; // a paint during the work (a message box) does not start it again
    mFallback.stop();
    mWindow->removeEventFilter(this);
    if (mWork)
        mWork();
}

bool AfterFirstFrame::eventFilter(QObject* watched, QEvent* e) {
    // The paint is delivered after the filter has seen it; the zero timer fires once the
    // whole pass is done and the event loop is free again. An update request is no frame: it
    // comes before the window is exposed too, and then paints nothing.
    if (watched == mWindow && !mPainted && e->type() == QEvent::Paint) {
        mPainted = true;
        QTimer::singleShot(0, this, &AfterFirstFrame::RunNow);
    }
    return QObject::eventFilter(watched, e);
}

} // namespace tw
