#pragma once
// Answering modal dialogs in tests: the dialog's own event loop runs, and a timer acts on
// the dialog once it is the active modal widget.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tw::test {

// Runs `act` on the first modal dialog of type T once it is open.
template <typename T> void WhenModalOpens(std::function<void(T*)> act) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start();
}

} // namespace tw::test
