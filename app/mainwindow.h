#pragma once
// The main window: start-up and mode, the deferred chain of timers and posted events,
// the log, the auto-close fade, and the controls of the manual programmer.

#include "BuildInfo.h"
#include "BusyState.h"
#include "CommandLine.h"
#include "LogConsole.h"
#include "MemoryUsage.h"
#include "ProbeActions.h"
#include "UploadWorkflow.h"
#include "UsbLister.h"

#include <QDateTime>
#include <QEvent>
#include <QMainWindow>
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
class ZipWindowView;
class IProcessRunner;
class IStoredFiles;
class TmxStorage;
class TForm2;
class UpdateCheck;
class UpdatePanel;
struct UpdateConfig;

// Posted events of the main window (never sent).
inline constexpr QEvent::Type WM_PREPARE_TOOLS = QEvent::Type(1124);
inline constexpr QEvent::Type WM_INSTALL = QEvent::Type(1125);
inline constexpr QEvent::Type WM_CONFIGURE_WORKSPACE = QEvent::Type(1126);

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

class MainWindow : public QMainWindow, private IUploadView {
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
    TOrvFormSR& Settings() { return *formSR_; }
    bool IdeMode() const { return ideMode_; }

    // The files carried inside the executable, and the splash window.
    TmxStorage& mxStorage1() { return *mxStorage1_; }
    IStoredFiles& StoredFiles() { return *storedFiles_; }
    TForm2& Form2() { return *form2_; }

    QTimer* Timer1() { return &timer1_; }
    QTimer* Timer2() { return &timer2_; }
    QTimer* Timer3() { return &timer3_; }

    // The deferred steps in the order they ran, for checks ("WM_INSTALL", "PrepareTools", ...).
    const QStringList& DeferredTrace() const { return trace_; }

    // Chooses the firmware file for manual uploads (a file dialog unless replaced by a test).
    using OpenFileDialog = std::function<QString(const QString& initialFolder)>;
    void SetOpenFileDialog(OpenFileDialog dialog) { openFileDialog_ = std::move(dialog); }

    TOrvUsbDetector& Detector() { return *detector_; }
    UpdateCheck& Update() { return *updateCheck_; }
    UpdatePanel& UpdateStatusPanel() { return *updatePanel_; }
    const QStringList& ComDescList() const { return mComDescList; }
    UploadWorkflow& Upload() { return upload_; }
    UploadWorkflow::Outcome LastUploadOutcome() const { return lastOutcome_; }
    // Busy while any programmer run is in progress; closing waits for it to end.
    BusyState& Busy() { return busy_; }
    bool ClosePending() const { return closePending_; }
    IProcessRunner& Runner() { return runner_; }

    // The project archive behind the ZIP and project-folder buttons.
    ProjectZip& Zip() { return *projectZip_; }
    ZipWindowView& ZipView() { return *zipView_; }

    // Handlers of the manual controls.
    void rbSWDClick();
    void rbUARTClick();
    void cbxComPortChange();
    void cbxComPortDropDown();
    void btnOpenFileClick();
    void btnUploadClick();
    void btnCheckUCClick();
    void btnResetClick();
    void btnEraseClick();
    void BuildPortDescriptions();

    // Entry points of the deferred chain.
    void FirmwareUpload();
    void Install();
    void PrepareTools();
    // Runs `done` once the status panel shows the answer (the window stays responsive).
    void CheckForUpdate(std::function<void()> done = {});
    // Status panel 1 clicked: the updater dialog; a finished update restarts the program.
    void RunUpdateWizard();
    bool WebUpdate1AppRestart() { return true; }
    void ConfigureWorkspace();
    void AutoCloseFade();

protected:
    bool event(QEvent* e) override;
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

    void EnableStates(bool announcePort);
    std::optional<QString> SelectedDescription() const;
    void WriteSelectedLine();
    void ShowPortHint();
    void FillPortItems();
    void CreateIdeMode(const CommandLine& commandLine);
    void CreateManualMode();
    void WriteHeaderLines(const QString& displayPath);
    void ReadBuildFiles();
    // One light-red line: something the user should know that does not stop the work.
    void WriteProblem(const QString& text);
    void SetupStatusBar();
    UpdateConfig UpdateSettings() const;
    void SetupLinkLabel();
    void SetLinkHover(bool hover);
    void ConnectControls();
    void Trace(const QString& step);
    void SetupBusyState();
    bool DeferClose();

    std::unique_ptr<Ui::MainWindow> ui_;
    LogConsole log_;
    ProgramState state_;
    QString executablePath_;
    std::unique_ptr<TOrvFormSR> formSR_;
    std::unique_ptr<TOrvUsbDetector> detector_;
    std::unique_ptr<TmxStorage> mxStorage1_;
    std::unique_ptr<IStoredFiles> storedFiles_;
    QString toolsProgrammer_; // the programmer the tools archive carries
    std::unique_ptr<TForm2> form2_;
    IProcessRunner& runner_;
    BusyState busy_;
    bool closePending_ = false;
    UploadWorkflow upload_;
    UploadWorkflow::Outcome lastOutcome_ = UploadWorkflow::Outcome::NotStarted;
    QStringList mComDescList;
    UsbLister usbLister_; // WdiCreateList of the USB device lister
    OpenFileDialog openFileDialog_;
    QLabel* statusPanel0_ = nullptr;
    QLabel* statusPanel1_ = nullptr;
    UpdatePanel* updatePanel_ = nullptr;
    std::unique_ptr<UpdateCheck> updateCheck_;
    QTimer timer1_;
    QTimer timer2_;
    QTimer timer3_;
    bool ideMode_ = false;
    QStringList trace_;
    std::unique_ptr<ZipWindowView> zipView_;
    std::unique_ptr<ProjectZip> projectZip_; // goes first: stops a packing still running
};

} // namespace tw
