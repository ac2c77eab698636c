#pragma once
// What the settings component needs of the window it serves: its bounds, its state and the
// primary screen's size. The widget implementation is in FormWindowWidget.h; tests use a
// fake window on a fake screen.

#include <QList>
#include <QRect>
#include <QSize>

namespace tw {

class IFormWindow {
public:
    // Window state as it is stored: the ordinal of normal, minimised and maximised.
    enum State : int { Normal = 0, Minimized = 1, Maximized = 2 };

    virtual ~IFormWindow() = default;

    // The window's client area in screen pixels, without the window manager's frame (which
    // is unknown before the window is shown): saved, and placed again by Move.
    // While maximised these are the maximised bounds; while minimised, the normal ones.
    virtual QRect Bounds() const = 0;
    virtual void Resize(int width, int height) = 0;
    virtual void Move(int left, int top) = 0;
    virtual State WindowState() const = 0;
    virtual void ShowMaximized() = 0;
    // Size of the primary screen in pixels.
    virtual QSize PrimaryScreenSize() const = 0;
    // The screens' available areas (less panels and docks), the primary screen first; none
    // when unknown, and then a restored position is applied as it was stored.
    virtual QList<QRect> AvailableScreenAreas() const { return {}; }
};

} // namespace tw
