#pragma once
// The project archive's view over the real windows: the save dialog, the splash window as
// progress display, the main window's transparency, and the desktop's file manager.

#include "ProjectZip.h"

#include <QPointer>
#include <functional>

class QLabel;
class QWidget;

namespace tw {

// The splash window's parts that show the progress (any may be missing).
struct SplashParts {
    QWidget* window = nullptr;
    QLabel* label2 = nullptr;        // message text
    QWidget* pbar = nullptr;         // busy indicator
    QLabel* lbZipProgress = nullptr; // percentage
    QWidget* panel1 = nullptr;       // background panel
};

class ZipWindowView : public IZipView {
public:
    // `splash` is asked for the splash window's parts each time they are needed.
    ZipWindowView(QWidget* mainWindow, std::function<SplashParts()> splash);

    // Replaces the save dialog (tests answer it without a person).
    using SaveDialog = std::function<QString(const QString& folder, const QString& name)>;
    void SetSaveDialog(SaveDialog dialog) { fSaveDialog = std::move(dialog); }

    QString AskArchivePath(const QString& folder, const QString& proposedName) override;
    void BeginProgress(const QString& message) override;
    void ShowProgress(const QString& percentText) override;
    void EndProgress(const QString& message) override;
    bool OpenFolder(const QString& folder) override;

private:
    QPointer<QWidget> fMain;
    std::function<SplashParts()> fSplash;
    SaveDialog fSaveDialog;
};

} // namespace tw
