#include "OrvToolsGui.h"

#include "MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QToolButton>

namespace tw {

void SetCheckedSilently(QAbstractButton* button, bool checked) {
    if (button == nullptr)
        return;
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

void ScrollLogToEnd(QTextEdit* log) {
    if (log == nullptr)
        return;
    QScrollBar* bar = log->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QString BrowseForFolder(const QString& title, const QString& initialFolder, bool allowNewFolder) {
    QFileDialog dialog(QApplication::activeWindow(), title, initialFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!allowNewFolder) {
        // Native pickers cannot be told to hide their "new folder" button; Qt's own dialog
        // disables it in read-only mode, and we hide it as well.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setOption(QFileDialog::ReadOnly, true);
        if (auto* newFolder = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton")))
            newFolder->hide();
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

void SetStayOnTop(QWidget* window, bool onTop, bool activate) {
    if (window == nullptr)
        return;
    window = window->window();
    const bool isOnTop = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (isOnTop != onTop) {
        // Changing the flags hides the window; show it again where it was.
        const bool wasVisible = window->isVisible();
        const QRect geometry = window->geometry();
        const bool noActivate = window->testAttribute(Qt::WA_ShowWithoutActivating);
        window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (wasVisible) {
            window->setGeometry(geometry);
            window->setAttribute(Qt::WA_ShowWithoutActivating, noActivate || !activate);
            window->show();
            window->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
        }
    }
    if (activate && window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
}

namespace {

int ShowWidgetMessageBox(const QString& text, const QString& caption, unsigned flags) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (flags & MB_ICONERROR)
        icon = QMessageBox::Critical;
    else if (flags & MB_ICONQUESTION)
        icon = QMessageBox::Question;
    else if (flags & MB_ICONINFORMATION)
        icon = QMessageBox::Information;
    const bool yesNo = (flags & 0xF) == MB_YESNO;
    QMessageBox box(icon, caption, text,
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    QApplication::activeWindow());
    if (yesNo)
        box.setDefaultButton((flags & MB_DEFBUTTON2) ? QMessageBox::No : QMessageBox::Yes);
    const int pressed = box.exec();
    if (!yesNo)
        return IDOK;
    // Closing a Yes/No box any other way counts as No.
    return pressed == QMessageBox::Yes ? IDYES : IDNO;
}

} // namespace

void InstallWidgetMessageBoxes() {
    SetMessageBoxHandler(ShowWidgetMessageBox);
}

} // namespace tw
