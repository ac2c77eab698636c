#include "ToolPreparationView.h"

#include "OrvTools.h"
#include "TForm2.h"
#include "platform/EmbeddedImage.h"

#include <QGuiApplication>

namespace tw {

SplashToolView::~SplashToolView() {
    SetHourglass(false);
}

void SplashToolView::ShowSplash() {
    splash_.show();
    splash_.raise();
}

void SplashToolView::HideSplash() {
    splash_.hide();
}

bool SplashToolView::SplashVisible() const {
    return splash_.isVisible();
}

void SplashToolView::SetHourglass(bool on) {
    // The override cursor is a stack: push once, pop once.
    if (on == hourglass_)
        return;
    hourglass_ = on;
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void SplashToolView::Wait(unsigned ms) {
    WaitWithMessages(ms);
}

void PrepareToolsBehindSplash(TForm2& splash, ILogSink& log, IStoredFiles& store,
                              const QString& installDir, const QString& programmer) {
    SplashToolView view(splash);
    ToolPreparation(log, store, view, installDir, OpenOcdArchive(), ToolsArchive(programmer))
        .PrepareTools();
    ReleaseEmbeddedStorePages();
}

} // namespace tw
