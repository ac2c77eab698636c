#pragma once
// Work that the window's first frame does not show, run right after that frame: once the
// watched window has had its first paint, on the event loop's next turn (the paint pass and
// its flush to the screen are over by then), on the GUI thread. A window that gets no paint
// (never shown, shown minimised) gets the work after a fallback delay instead, counted from
// the event loop's first turn.

#include <QObject>
#include <QTimer>
#include <functional>

namespace tw {

class AfterFirstFrame : public QObject {
    Q_OBJECT
public:
    static constexpr int kFallbackMs = 500;

    // Watches `window` from now on; `work` runs once.
    AfterFirstFrame(QObject* window, std::function<void()> work, int fallbackMs = kFallbackMs);

    // Runs the work now, unless it has run (or is running).
    void RunNow();
    bool Ran() const { return mRan; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QObject* mWindow;
    std::function<void()> mWork;
    QTimer mFallback;
    bool mPainted = false;
    bool mRan = false;
};

} // namespace tw
