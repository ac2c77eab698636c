#include "WindowWorkspaceView.h"

#include "MessageBox.h"
#include "OrvFormSR.h"
#include "OrvTools.h"
#include "OrvToolsGui.h"

#include <QWidget>

namespace tw::ide {

QString WindowWorkspaceView::ReadString(const QString& key, const QString& def) const {
    return settings_.ReadRegINI(key, def);
}

bool WindowWorkspaceView::ReadBool(const QString& key, bool def) const {
    return settings_.ReadRegINI(key, def);
}

void WindowWorkspaceView::SaveString(const QString& key, const QString& value) {
    settings_.SaveRegINI(key, value);
}

void WindowWorkspaceView::SaveBool(const QString& key, bool value) {
    settings_.SaveRegINI(key, value);
}

int WindowWorkspaceView::ShowMessageBox(const QString& text, const QString& caption,
                                        unsigned flags) {
    return tw::ShowMessageBox(text, caption, flags);
}

QString WindowWorkspaceView::BrowseForFolder(const QString& title, const QString& initialFolder) {
    return tw::BrowseForFolder(title, initialFolder, false);
}

void WindowWorkspaceView::MakeOpaque() {
    window_.setWindowOpacity(1.0);
}

bool WindowWorkspaceView::IsProcessRunning(const QString& name) const {
    return tw::IsProcessRunning(name);
}

} // namespace tw::ide
