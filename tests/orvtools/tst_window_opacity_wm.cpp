// The fade a compositor shows: under a window manager that frames the window (openbox), each
// opacity set lands in _NET_WM_WINDOW_OPACITY of the window and of the frame the compositor
// draws, and full opacity removes it again.

#include "platform/WindowOpacity.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

xcb_connection_t* Connection() {
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(const char* name) {
    xcb_connection_t* c = Connection();
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

std::optional<quint32> Opacity(xcb_window_t window) {
    xcb_connection_t* c = Connection();
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, Atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    std::optional<quint32> value;
    if (r && r->format == 32 && xcb_get_property_value_length(r) == 4)
        value = *static_cast<const quint32*>(xcb_get_property_value(r));
    std::free(r);
    return value;
}

// The window the window manager put around `client`: the child of the root that holds it.
xcb_window_t Frame(xcb_window_t client) {
    xcb_connection_t* c = Connection();
    xcb_window_t w = client;
    for (int depth = 0; depth < 8; ++depth) {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!t)
            return client;
        const xcb_window_t parent = t->parent, root = t->root;
        std::free(t);
        if (parent == root || parent == XCB_WINDOW_NONE)
            return w;
        w = parent;
    }
    return w;
}

} // namespace

class TestWindowOpacityWm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!Connection())
            QFAIL("needs an X server with a window manager (run through with-openbox.sh)");
    }

    void fadeSteps_data() {
        QTest::addColumn<double>("level");
        QTest::addColumn<qint64>("property"); // -1: none
        QTest::newRow("half") << 0.5 << qint64(0x80000000);
        QTest::newRow("fade step 205/255")
            << 205 / 255.0 << qint64(qRound64(205 / 255.0 * 0xffffffffu));
        QTest::newRow("clear") << 0.0 << qint64(0);
        QTest::newRow("opaque again: no property") << 1.0 << qint64(-1);
    }

    void fadeSteps() {
        QFETCH(double, level);
        QFETCH(qint64, property);
        QWidget w;
        w.resize(240, 160);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto client = xcb_window_t(w.winId());
        // The window manager frames the window: wait until it has.
        QTRY_VERIFY_WITH_TIMEOUT(Frame(client) != client, 10000);
        tw::platform::SetWindowOpacity(&w, 0.3); // something set before
        tw::platform::SetWindowOpacity(&w, level);
        const std::optional<quint32> expected =
            property < 0 ? std::nullopt : std::optional<quint32>(quint32(property));
        QTRY_COMPARE_WITH_TIMEOUT(Opacity(client), expected, 5000);
        // What the compositor reads: openbox copies the client's value onto its frame.
        QTRY_COMPARE_WITH_TIMEOUT(Opacity(Frame(client)), expected, 5000);
    }
};

QTEST_MAIN(TestWindowOpacityWm)
#include "tst_window_opacity_wm.moc"
