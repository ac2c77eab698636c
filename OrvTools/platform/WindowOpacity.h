#pragma once
// A top-level window's opacity, as the desktop's compositor sees it.

#include <QtGlobal>

class QWidget;

namespace tw::platform {

// Sets `window`'s opacity (0 clear, 1 opaque). Under X11 the window's _NET_WM_WINDOW_OPACITY
// is written as well, on the client window the window manager copies it from: Qt 6.4's own
// setting leaves it unset there, and a compositor then shows no fade at all.
void SetWindowOpacity(QWidget* window, qreal level);

} // namespace tw::platform
