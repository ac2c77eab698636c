#include "FormWindowWidget.h"

#include <QGuiApplication>
#include <QScreen>

namespace tw {

QRect TWidgetFormWindow::Bounds() const {
    if (!fForm)
        return {};
    // The client area, without the window manager's frame: the frame is not known until the
    // window is on the screen, so the client area is what is saved and what is restored, and
    // a position holds over restarts instead of creeping up by the title bar's height.
    return fForm->geometry();
}

void TWidgetFormWindow::Resize(int width, int height) {
    if (fForm)
        fForm->resize(width, height);
}

void TWidgetFormWindow::Move(int left, int top) {
    if (!fForm)
        return;
    // setGeometry places the client area whether or not the window is shown yet (move()
    // places the frame once the window manager has framed it).
    fForm->setGeometry(QRect(QPoint(left, top), fForm->size()));
}

IFormWindow::State TWidgetFormWindow::WindowState() const {
    if (!fForm)
        return Normal;
    const Qt::WindowStates s = fForm->windowState();
    if (s & Qt::WindowMinimized)
        return Minimized;
    if (s & Qt::WindowMaximized)
        return Maximized;
    return Normal;
}

void TWidgetFormWindow::ShowMaximized() {
    if (fForm)
        fForm->setWindowState((fForm->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

QSize TWidgetFormWindow::PrimaryScreenSize() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

QList<QRect> TWidgetFormWindow::AvailableScreenAreas() const {
    QList<QRect> areas;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary != nullptr)
        areas << primary->availableGeometry();
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            areas << screen->availableGeometry();
    return areas;
}

TOrvFormSR* AttachFormSR(QWidget* form, const QString& executablePath, bool restoreOnlyPosition) {
    auto* sr = new TOrvFormSR(form, executablePath);
    sr->SetRestoreOnlyPosition(restoreOnlyPosition);
    sr->SetFormWindow(WidgetFormWindow(form));
    sr->Loaded();
    return sr;
}

} // namespace tw
