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

} // namespace tw
