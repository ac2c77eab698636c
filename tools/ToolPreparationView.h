#pragma once
// The window side of tool preparation: the splash window, the hour-glass cursor and the
// waits that keep the window alive.

#include "ToolPreparation.h"

namespace tw {

class TForm2;

class SplashToolView : public IToolPreparationView {
public:
    explicit SplashToolView(TForm2& splash) : splash_(splash) {}
    ~SplashToolView() override;

    void ShowSplash() override;
    void HideSplash() override;
    bool SplashVisible() const override;
    void SetHourglass(bool on) override;
    void Wait(unsigned ms) override;

private:
    TForm2& splash_;
    bool hourglass_ = false;
};

// The window's tool preparation: OpenOCD and the tools for `programmer` unpacked from the
// program's stored files into `installDir` (ends with "/") behind the splash window; then the
// store's pages read for them are given back, as they need not stay in memory.
void PrepareToolsBehindSplash(TForm2& splash, ILogSink& log, IStoredFiles& store,
                              const QString& installDir, const QString& programmer);

} // namespace tw
