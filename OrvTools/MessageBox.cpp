#include "MessageBox.h"

#include <QDebug>
#include <utility>

namespace tw {

namespace {
MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}
} // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return std::exchange(Handler(), std::move(handler));
}

int ShowMessageBox(const QString& text, const QString& caption, unsigned flags) {
    // A copy, so a handler that installs another one while its box is open stays alive.
    const MessageBoxHandler handler = Handler();
    if (!handler) {
        qDebug().noquote() << caption << ":" << text;
        return IDOK;
    }
    return handler(text, caption, flags);
}

} // namespace tw
