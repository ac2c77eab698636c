#include "WindowOpacity.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace tw::platform {

namespace {

xcb_atom_t OpacityAtom(xcb_connection_t* c) {
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom != XCB_ATOM_NONE)
        return atom;
    static const char kName[] = "_NET_WM_WINDOW_OPACITY";
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, quint16(std::strlen(kName)), kName), nullptr);
    if (reply != nullptr) {
        atom = reply->atom;
        std::free(reply);
    }
    return atom;
}

} // namespace

void SetWindowOpacity(QWidget* window, qreal level) {
    level = qBound(qreal(0), level, qreal(1));
    window->setWindowOpacity(level);
    const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr ||
        !window->testAttribute(Qt::WA_WState_Created))
        return; // another platform (Wayland, offscreen): Qt's own setting is all there is
    xcb_connection_t* c = x11->connection();
    const xcb_atom_t atom = OpacityAtom(c);
    if (atom == XCB_ATOM_NONE)
        return;
    const auto id = xcb_window_t(window->winId());
    // Fully opaque is the property's absence, as the compositors read it.
    if (level >= 1.0) {
        xcb_delete_property(c, id, atom);
    } else {
        const quint32 value = quint32(qRound64(level * 0xffffffffu));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom, XCB_ATOM_CARDINAL, 32, 1, &value);
    }
    xcb_flush(c);
}

} // namespace tw::platform
