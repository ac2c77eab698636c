#pragma once
// The window's busy state: while any tool run is in progress the controls that would start
// another tool (or wipe the log the run writes into) are disabled and the wait cursor shows.
// Runs take the state with a Guard, which gives it back on every way out; the state counts,
// so runs nested in another's wait keep it until the last one ends.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace tw {

class BusyState {
public:
    BusyState() = default;
    BusyState(const BusyState&) = delete;
    BusyState& operator=(const BusyState&) = delete;

    // A control disabled while busy; its own enabled state comes back afterwards.
    void DisableWhileBusy(QWidget* control);
    // Called once each time the last run ends (after the controls are back).
    void SetOnIdle(std::function<void()> onIdle) { mOnIdle = std::move(onIdle); }

    bool Busy() const { return mDepth > 0; }
    void Enter();
    void Leave();

    class Guard {
    public:
        explicit Guard(BusyState& state) : mState(state) { mState.Enter(); }
        ~Guard() { mState.Leave(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        BusyState& mState;
    };

private:
    struct Control {
        QPointer<QWidget> widget;
        bool wasEnabled = true;
    };
    QList<Control> mControls;
    std::function<void()> mOnIdle;
    int mDepth = 0;
};

} // namespace tw
