#pragma once
// Answers every message box with OK while it lives and keeps the texts shown, so a test can
// check which boxes a piece of code showed (or that it showed none).

#include "MessageBox.h"

#include <QStringList>

namespace tw::test {

class MessageCatcher {
public:
    MessageCatcher()
        : previous_(SetMessageBoxHandler([this](const QString& text, const QString&, unsigned) {
              texts_ << text;
              return int(IDOK);
          })) {}
    ~MessageCatcher() { SetMessageBoxHandler(previous_); }
    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;

    const QStringList& texts() const { return texts_; }

private:
    QStringList texts_;
    MessageBoxHandler previous_;
};

} // namespace tw::test
