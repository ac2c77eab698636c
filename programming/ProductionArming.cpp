/*
 * Builds a production request from the window's state and hands it to ArmRun, stopping at the
 * first step that cannot go on. The firmware file is checked first, then the record folder (kept,
 * or asked for), then the probe when the transport is SWD. Each stop after the file check clears
 * the Production box, and only a run that arms locks the tool controls.
 */
#include "ProductionArming.h"

#include <QFileInfo>

namespace tw {

// False without a note when a run is already armed.
bool ArmProduction(IProductionArmingView& view) {
    if (view.ProductionArmed())
        return false;
    ProductionRequest request;
    request.upload = view.ControlsRequest();
    if (request.upload.firmwareFile.isEmpty()) {
        view.WriteProductionNote(QStringLiteral("\nProduction: open the file the boards get\n"));
        return false;
    }
    QString folder = view.KeptRecordFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = view.AskRecordFolder();
        if (folder.isEmpty()) {
            view.UncheckProduction();
            return false;
        }
        // Kept before the probe question, so a folder the user picked stays kept even when that
        // question is then cancelled.
        view.KeepRecordFolder(folder);
    }
    if (request.upload.transport == Transport::SWD) {
        const std::optional<QString> probe = view.ChooseProbe();
        if (!probe) {
            view.UncheckProduction();
            return false;
        }
        request.upload.probeSerial = *probe;
    }
    request.tools = view.ToolsFound();
    request.recordFolder = folder;
    if (!view.ArmRun(request)) {
        view.UncheckProduction();
        return false;
    }
    view.LockForProduction();
    return true;
}

} // namespace tw
