#pragma once
// Putting the launch configuration into an IDE workspace: the IDE lists an external tool
// once its launch file lies in the workspace's ".metadata/.plugins/org.eclipse.debug.core/
// .launches" folder. Reports the workspace configured last, asks (the first time on its
// own, later on request), lets the user pick the workspace and copies the file there.

#include "LogSink.h"

#include <QString>

namespace tw::ide {

// The IDE's process, for the restart notice.
inline const QString kIdeProcessName = QStringLiteral("stm32cubeide");

// What the workspace set-up asks of the window around it.
class IWorkspaceView {
public:
    virtual ~IWorkspaceView() = default;
    // The option store: the folder configured last ("workspace_configured") and whether
    // the question was asked before ("firstQuestionOK").
    virtual QString ReadString(const QString& key, const QString& def) const = 0;
    virtual bool ReadBool(const QString& key, bool def) const = 0;
    virtual void SaveString(const QString& key, const QString& value) = 0;
    virtual void SaveBool(const QString& key, bool value) = 0;
    // A modal box; returns the pressed button (IDYES, IDOK...).
    virtual int ShowMessageBox(const QString& text, const QString& caption, unsigned flags) = 0;
    // The folder picker without a way to make new folders; empty when cancelled.
    virtual QString BrowseForFolder(const QString& title, const QString& initialFolder) = 0;
    // The window becomes fully opaque (a fade may have started).
    virtual void MakeOpaque() = 0;
    virtual bool IsProcessRunning(const QString& name) const = 0;
};

// `setupRequested`: SHIFT was held at start or the user asked for a new workspace; the
// question is then asked even when a workspace is configured and it was asked before.
// `installDir` (ends with "/") holds the launch file in its "Launch" folder.
void ConfigureWorkspace(bool setupRequested, const QString& installDir, IWorkspaceView& view,
                        ILogSink& log);

// The launch-configuration folder of a workspace.
QString LaunchesFolder(const QString& workspace);

} // namespace tw::ide
