#pragma once
// The workspace set-up's view as a window gives it: the window's option store, the
// program's message boxes, the folder picker, the window's opacity and the process list.

#include "WorkspaceSetup.h"

class QWidget;

namespace tw {
class TOrvFormSR;
}

namespace tw::ide {

class WindowWorkspaceView : public IWorkspaceView {
public:
    WindowWorkspaceView(QWidget& window, TOrvFormSR& settings)
        : window_(window), settings_(settings) {}

    QString ReadString(const QString& key, const QString& def) const override;
    bool ReadBool(const QString& key, bool def) const override;
    void SaveString(const QString& key, const QString& value) override;
    void SaveBool(const QString& key, bool value) override;
    int ShowMessageBox(const QString& text, const QString& caption, unsigned flags) override;
    QString BrowseForFolder(const QString& title, const QString& initialFolder) override;
    void MakeOpaque() override;
    bool IsProcessRunning(const QString& name) const override;

private:
    QWidget& window_;
    TOrvFormSR& settings_;
};

} // namespace tw::ide
