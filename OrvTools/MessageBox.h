#pragma once
// Message boxes go through one function so tests can answer them without a person.

#include <QString>
#include <functional>

namespace tw {

// Flag values as the platform's message-box flags.
enum MessageBoxFlags : unsigned {
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100, // the second button (No) is the default
};
enum MessageBoxResult : int { IDOK = 1, IDYES = 6, IDNO = 7 };

inline const QString kCaptionError = QStringLiteral(" BŁĄD !");
inline const QString kCaptionInfo = QStringLiteral(" INFORMACJA");
inline const QString kCaptionQuestion = QStringLiteral(" PYTANIE");

using MessageBoxHandler =
    std::function<int(const QString& text, const QString& caption, unsigned flags)>;

// Installs the function that shows boxes (the window's QMessageBox, or a test's answer).
// Returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows a modal box and returns the pressed button's identifier. Without a handler the text
// goes to the debug output and IDOK is returned.
int ShowMessageBox(const QString& text, const QString& caption, unsigned flags);

} // namespace tw
