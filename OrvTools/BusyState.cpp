#include "BusyState.h"

#include <QGuiApplication>

namespace tw {

void BusyState::DisableWhileBusy(QWidget* control) {
    mControls.append({control, control->isEnabled()});
    if (Busy())
        control->setEnabled(false);
}

void BusyState::Enter() {
    if (mDepth++ > 0)
        return;
    for (Control& c : mControls) {
        if (!c.widget)
            continue;
        c.wasEnabled = c.widget->isEnabled();
        c.widget->setEnabled(false);
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void BusyState::Leave() {
    if (mDepth == 0 || --mDepth > 0)
        return;
    for (const Control& c : mControls)
        if (c.widget)
            c.widget->setEnabled(c.wasEnabled);
    QGuiApplication::restoreOverrideCursor();
    if (mOnIdle)
        mOnIdle();
}

} // namespace tw
