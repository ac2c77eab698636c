#pragma once
// The main window: it wires the controls to the program's capabilities (the upload workflow,
// the start-up chain, the port list, the IDE start, the fade, the project ZIP, the update
// check, the workspace set-up) and shows what they report.

#include "AfterFirstFrame.h"
#include "AutoCloseFade.h"
#include "BuildInfo.h"
#include "BusyState.h"
#include "ClosePolicy.h"
#include "CommandLine.h"
#include "LogConsole.h"
#include "MemoryUsage.h"
#include "PortList.h"
#include "ProbeActions.h"
#include "ProbeSelection.h"
#include "ProductionArming.h"
#include "ProgramContext.h"
#include "StLinkProbes.h"
#include "StartupChain.h"
#include "UploadWorkflow.h"
#include "platform/WindowOpacity.h"

#include <QDateTime>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class MainWindow;
}
class QLabel;

namespace tw {

class TOrvFormSR;
class TOrvUsbDetector;
class TForm2;
class ProjectZip;
class DropDownComboBox;
class ProductionRun;
class ProductionWindowView;
class ZipWindowView;
class IProcessRunner;
class IStoredFiles;
class TmxStorage;
class TForm2;
class UpdateCheck;
class Updater;
class UpdatePanel;
struct UpdateConfig;

// Program-wide values, owned by the main window and living until the program ends.
struct ProgramState {
    QString FirmwareFile;
    QString BuildBase;
    QString ProjectDir;
    QString ProjectName;
    QString BuildConfig;
    QDateTime FirmwareDate;
    QString InstallDir; // ends with "/"
    int AutoCloseDelay = 3000;
    bool ManualUpload = true;
    bool ToolsPrepared = false;
    bool SetupRequested = false;
    bool UpdateChecked = false;
    ConnectedChip Chip; // ToolOutput and ConnectedFamily of the last chip query
    BuildInfo Build;    // RamLength, FlashLength, TargetMcu, TargetMcuSuffix, TargetFamily
    MemoryUsage Usage;  // FlashUsed, RamUsed
};

class MainWindow : public QMainWindow,
                   private IUploadView,
                   private IStartupSteps,
                   private IFadeView,
                   private IProbeQuestion,
                   private ICloseView,
                   private IProductionArmingView {
    Q_OBJECT
public:
    // `commandLine` decides the mode; `executablePath` names the settings store and the INI
    // file and is the program copied into the program's folder (empty: the running
    // executable).
    explicit MainWindow(const CommandLine& commandLine, const QString& executablePath = {},
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    Ui::MainWindow* ui() const { return ui_.get(); }
    LogConsole& Log() { return log_; }
    ProgramState& State() { return state_; }
    TOrvFormSR& Settings() { return context_->Settings(); }
    ProgramContext& Context() { return *context_; }
    bool IdeMode() const { return ideMode_; }

    // The files carried inside the executable, and the splash window.
    TmxStorage& mxStorage1() { return context_->Store(); }
    IStoredFiles& StoredFiles() { return context_->StoredFiles(); }
    TForm2& Form2() { return *form2_; }

    QTimer* Timer1() { return chain_.Timer1(); }
    QTimer* Timer2() { return chain_.Timer2(); }
    QTimer* Timer3() { return fade_.Timer3(); }
    tw::AutoCloseFade& Fade() { return fade_; }

    // The deferred steps in the order they ran, for checks ("WM_INSTALL", "PrepareTools", ...).
    const QStringList& DeferredTrace() const { return chain_.Trace(); }

    // Manual mode waits with what its first frame does not show (the tool search, the ports
    // and their choice, the probes, the installation chain's timer) until that frame is on
    // the screen. Done when it has run (always in IDE mode, which does it all at creation).
    bool StartFinished() const { return !afterFirstFrame_ || afterFirstFrame_->Ran(); }
    // Runs it now unless it has run: a window that is not shown (checks) need not wait.
    void FinishStartNow() {
        if (afterFirstFrame_)
            afterFirstFrame_->RunNow();
    }

    // Chooses the firmware file for manual uploads (a file dialog unless replaced by a test).
    using OpenFileDialog = std::function<QString(const QString& initialFolder)>;
    void SetOpenFileDialog(OpenFileDialog dialog) { openFileDialog_ = std::move(dialog); }
    // Asks which of several connected ST-Links to use; the index chosen, -1 when cancelled (a
    // list box unless replaced by a test).
    using ProbeQuestion = std::function<int(const QList<StLinkProbe>& probes)>;
    void SetProbeQuestion(ProbeQuestion question) { probeQuestion_ = std::move(question); }

    TOrvUsbDetector& Detector() { return *detector_; }
    UpdateCheck& Update() { return *updateCheck_; }
    UpdatePanel& UpdateStatusPanel() { return *updatePanel_; }
    const PortList& Ports() const { return ports_; }
    UploadWorkflow& Upload() { return upload_; }
    UploadWorkflow::Outcome LastUploadOutcome() const { return lastOutcome_; }
    // Busy while any programmer run is in progress; closing waits for it to end.
    BusyState& Busy() { return busy_; }
    bool ClosePending() const { return closePolicy_.Pending(); }
    IProcessRunner& Runner() { return context_->Runner(); }

    // The project archive behind the ZIP and project-folder buttons.
    ProjectZip& Zip() { return *projectZip_; }
    ZipWindowView& ZipView() { return *zipView_; }
    ProductionRun& Production() { return *production_; }
    ProductionWindowView& ProductionView() { return *productionView_; }

    // Handlers of the manual controls.
    void rbSWDClick();
    void rbUARTClick();
    void cbxComPortChange();
    void cbxComPortDropDown();
    void btnOpenFileClick();
    void ChooseFirmwareFile(const QString& file);
    void btnUploadClick();
    void btnCheckUCClick();
    void btnResetClick();
    void btnEraseClick();

    // Entry points of the deferred chain.
    void FirmwareUpload() override;
    void Install() override;
    void PrepareTools() override;
    // Runs `done` once the status panel shows the answer (the window stays responsive).
    void CheckForUpdate(std::function<void()> done = {}) override;
    // Status panel 1 clicked: the updater dialog; a finished update restarts the program.
    void RunUpdateWizard();
    bool WebUpdate1AppRestart() { return true; }
    void ConfigureWorkspace() override;
    // Starts the fade now; it runs on, the window closes at its end.
    void AutoCloseFade();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // IUploadView
    void SetBusy(bool busy) override;
    void LookForStLink() override;
    bool AutoCloseAllowed() const override;
    void ArmAutoClose() override;
    void ShowMemoryUsage(const MemoryDisplay& display) override;
    void ShowUploadResult(bool succeeded, bool manualUpload) override;
    void ScrollLogToEnd() override;

    // IStartupSteps
    bool ManualMode() const override { return state_.ManualUpload; }

    // IFadeView
    bool AutoCloseTicked() const override;
    bool StillShown() const override;
    void LeaveTop() override;
    void SetOpacity(double opacity) override { platform::SetWindowOpacity(this, opacity); }
    void Close() override { close(); }

    // IProbeQuestion
    int AskForProbe(const QList<StLinkProbe>& probes) override;

    // ICloseView
    bool ProgrammerBusy() const override { return busy_.Busy(); }
    void WriteCloseNote(const QString& text, const LogFont& font) override;
    bool AskToStop(const QString& question) override;
    void StopProgrammer() override;

    // IProductionArmingView
    bool ProductionArmed() const override;
    UploadRequest ControlsRequest() const override;
    ToolsInUse ToolsFound() const override;
    std::optional<QString> ChooseProbe() override;
    QString KeptRecordFolder() const override;
    QString AskRecordFolder() override;
    void KeepRecordFolder(const QString& folder) override;
    bool ArmRun(const ProductionRequest& request) override;
    void UncheckProduction() override;
    void LockForProduction() override;
    void WriteProductionNote(const QString& text) override;

    void RunOnProbe(bool clearLog, const std::function<void(const ProgrammerFront&)>& action);
    void SetupProbeRow();
    void FillProbeItems();
    void SetupProduction();
    void ProductionEnded();
    void EnableStates(bool announcePort);
    std::optional<QString> SelectedDescription() const;
    void WriteSelectedLine();
    void WarnIfPortDenied();
    void ShowPortHint();
    void FillPortItems();
    void CreateIdeMode(const CommandLine& commandLine);
    void CreateManualMode();
    void FinishManualMode();
    // One light-red line: something the user should know that does not stop the work.
    void WriteProblem(const QString& text);
    void SetupStatusBar();
    UpdateConfig UpdateSettings() const;
    std::unique_ptr<Updater> MakeUpdater() const;
    void SetupLinkLabel();
    void SetLinkHover(bool hover);
    void ConnectControls();
    void SetupBusyState();

    std::unique_ptr<Ui::MainWindow> ui_;
    LogConsole log_;
    ProgramState state_;
    std::unique_ptr<ProgramContext> context_;
    std::unique_ptr<TOrvUsbDetector> detector_;
    PortList ports_;
    std::unique_ptr<TForm2> form2_;
    BusyState busy_;
    ClosePolicy closePolicy_{*this};
    UploadWorkflow upload_;
    UploadWorkflow::Outcome lastOutcome_ = UploadWorkflow::Outcome::NotStarted;
    OpenFileDialog openFileDialog_;
    DropDownComboBox* probeBox_ = nullptr;
    ProbeQuestion probeQuestion_;
    ProbeSelection probes_;
    QLabel* statusPanel0_ = nullptr;
    QLabel* statusPanel1_ = nullptr;
    UpdatePanel* updatePanel_ = nullptr;
    std::unique_ptr<UpdateCheck> updateCheck_;
    StartupChain chain_;
    tw::AutoCloseFade fade_;
    std::unique_ptr<AfterFirstFrame> afterFirstFrame_; // manual mode: the rest of the start
    bool ideMode_ = false;
    std::unique_ptr<ZipWindowView> zipView_;
    std::unique_ptr<ProductionWindowView> productionView_;
    std::unique_ptr<ProductionRun> production_;
    QList<QPair<QPointer<QWidget>, bool>> productionLocked_; // controls and their state before
    std::unique_ptr<ProjectZip> projectZip_; // goes first: stops a packing still running
};

} // namespace tw
