#pragma once
// Helpers that act on widgets and windows.

#include <QString>

class QAbstractButton;
class QTextEdit;
class QWidget;

namespace tw {

// Sets a check box (or any checkable button) without running its handlers: its signals
// are blocked while the state changes.
void SetCheckedSilently(QAbstractButton* button, bool checked);

// Scrolls the log to its last line.
void ScrollLogToEnd(QTextEdit* log);

// Asks for a folder, starting in `initialFolder` (may be empty). Without `allowNewFolder`
// the dialog offers no way to make a new folder. Returns the chosen folder, or empty text
// when the dialog was cancelled.
QString BrowseForFolder(const QString& title, const QString& initialFolder, bool allowNewFolder);

// Puts a top-level window into (or out of) the stay-on-top band without moving or resizing
// it; it is activated only when `activate` is true.
void SetStayOnTop(QWidget* window, bool onTop, bool activate);

// Makes ShowMessageBox show QMessageBox windows: icon and Yes/No buttons from the flags,
// the caption as the window title, owned by the active window.
void InstallWidgetMessageBoxes();

} // namespace tw
