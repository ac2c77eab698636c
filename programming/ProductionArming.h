#pragma once
// Arming a production run from the window: the file must be open; the record folder is the
// one kept, asked for once when none is kept or it is gone; with SWD the probe is chosen now
// (several connected and none chosen: the question comes once); nothing else may start a tool
// while the run is armed. Whatever stops the arming clears the "Production" box.

#include "ProductionRun.h"

#include <QString>
#include <optional>

namespace tw {

class IProductionArmingView {
public:
    virtual ~IProductionArmingView() = default;
    virtual bool ProductionArmed() const = 0;
    // The controls' values, as every upload reads them.
    virtual UploadRequest ControlsRequest() const = 0;
    virtual ToolsInUse ToolsFound() const = 0;
    // The probe the SWD commands go through; nothing when the question was cancelled.
    virtual std::optional<QString> ChooseProbe() = 0;
    virtual QString KeptRecordFolder() const = 0;
    // The folder the user picks; empty when cancelled.
    virtual QString AskRecordFolder() = 0;
    virtual void KeepRecordFolder(const QString& folder) = 0;
    // Arms the run (it says itself why it will not, a record it cannot write included).
    virtual bool ArmRun(const ProductionRequest& request) = 0;
    virtual void UncheckProduction() = 0;
    // Disables the controls that start a tool; they come back when the run ends.
    virtual void LockForProduction() = 0;
    virtual void WriteProductionNote(const QString& text) = 0;
};

// True when the run was armed now.
bool ArmProduction(IProductionArmingView& view);

} // namespace tw
