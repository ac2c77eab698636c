#include "mainwindow.h"

#include "AppState.h"
#include "DropDownComboBox.h"
#include "FormPictures.h"
#include "FormWindowWidget.h"
#include "IdeStart.h"
#include "LogColors.h"
#include "LogPalette.h"
#include "MessageBox.h"
#include "OrvFormSR.h"
#include "OrvTools.h"
#include "OrvToolsGui.h"
#include "PortChoice.h"
#include "ProductionWindowView.h"
#include "ProgramInstall.h"
#include "ProjectZip.h"
#include "SerialPorts.h"
#include "Settings.h"
#include "StLinkPresence.h"
#include "StLinkProbes.h"
#include "TForm2.h"
#include "ToolPreparationView.h"
#include "UpdateCheck.h"
#include "UpdatePanel.h"
#include "UpdateSettings.h"
#include "UpdaterProcess.h"
#include "WebUpdateWizard.h"
#include "WindowWorkspaceView.h"
#include "ZipWindowView.h"
#include "orv_usb_detector.h"
#include "platform/PortAccess.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QUrl>
#include <cstdlib>
#include <stdexcept>

namespace tw {

namespace {

using LogFace::kConsolas;

// A text that Qt shows as typed in a tooltip, even when it looks like markup.
QString PlainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

// The form's pictures are carried decoded and set here, not named in the form: loading
// image files while the form is built took a noticeable part of the start-up time.
void SetFormPictures(Ui::MainWindow& ui) {
    ui.Image8->setIcon(FormPicture(u"update"));
    ui.btnReset->setIcon(FormPicture(u"reset"));
    ui.AdvGlowButton1->setIcon(FormPicture(u"workspace"));
    ui.BtnZipProject->setIcon(FormPicture(u"zip"));
    ui.btnOpenProjFolder->setIcon(FormPicture(u"folder"));
    ui.imgLowerButtons->setPixmap(FormPicture(u"chip"));
    ui.imgFailed->setPixmap(FormPicture(u"fail"));
    ui.imgOK->setPixmap(FormPicture(u"ok"));
}

} // namespace

MainWindow::MainWindow(const CommandLine& commandLine, const QString& executablePath,
                       QWidget* parent)
    : QMainWindow(parent), ui_(new Ui::MainWindow), log_((ui_->setupUi(this), ui_->Memo1)),
      context_(std::make_unique<ProgramContext>(this, executablePath, log_)),
      detector_(std::make_unique<TOrvUsbDetector>(this)), ports_(*detector_),
      upload_(log_, context_->Runner(), *this),
      probes_([] { return ListStLinkProbes(); },
              {[this] { return Settings().Read(settings::kProbeSerial); },
               [this](const QString& serial) { Settings().Save(settings::kProbeSerial, serial); }}),
      chain_(*this, state_.ToolsPrepared), fade_(*this) {
    SetFormPictures(*ui_);
    Settings().SetFormWindow(WidgetFormWindow(this));
    Settings().Loaded();
    context_->LoadStore();
    form2_ = std::make_unique<TForm2>(this);
    detector_->SetUsbAspIdText(Settings().Read(settings::kUsbAspId));
    detector_->OnNewComInfo = [](QObject*, const QList<TOrvComInfo>&, int) {
        // OrvUsbDetector1NewComInfo: the details of a new port are not used.
    };
    AttachFormSR(form2_.get(), executablePath, true);
    zipView_ = std::make_unique<ZipWindowView>(this, [this] {
        return SplashParts{form2_.get(), form2_->Label2(), form2_->pbar(), form2_->lbZipProgress(),
                           form2_->Panel1()};
    });
    projectZip_ = std::make_unique<ProjectZip>(*zipView_, Settings(), log_);
    probeQuestion_ = [this](const QList<StLinkProbe>& probes) {
        QStringList labels;
        for (const StLinkProbe& p : probes)
            labels << p.Label();
        bool ok = false;
        const QString chosen = QInputDialog::getItem(
            this, kCaptionQuestion,
            QStringLiteral("Several ST-Link probes are connected. Which one should be used?"),
            labels, 0, false, &ok);
        return ok ? int(labels.indexOf(chosen)) : -1;
    };
    openFileDialog_ = [this](const QString& initialFolder) {
        return QFileDialog::getOpenFileName(
            this, QString(), initialFolder,
            QStringLiteral("( Boot Files *.hex, *.bin, *.elf ) (*.hex *.bin *.elf);;"
                           "HEX (*.hex);;BIN (*.bin);;ELF (*.elf)"));
    };

    SetupStatusBar();
    SetupLinkLabel();
    ConnectControls();
    SetupBusyState();
    SetupProbeRow();
    SetupProduction();

    // Start-up: version, the program's folder, the arguments and the mode.
    statusPanel0_->setText(QStringLiteral("Tarnwick  ") + VersionText());
    state_.InstallDir = context_->InstallDir();
    // Manual mode cleans up after its first frame (nothing it shows depends on it).
    context_->PrepareFolders(commandLine.IdeMode);
    // The IDE mode's header names the tools in use at once; manual mode searches for them
    // after its first frame.
    if (commandLine.IdeMode)
        context_->FindTools();
    // Without the USB device lister's entry point the program cannot go on.
    if (!context_->LoadUsbLister())
        std::_Exit(EXIT_FAILURE);

    state_.Chip = {};
    log_.Clear();

    state_.FirmwareFile = commandLine.BuildBase;
    state_.BuildBase = commandLine.BuildBase;
    state_.ProjectDir = commandLine.ProjectDir;
    state_.ProjectName = commandLine.ProjectName;
    state_.BuildConfig = commandLine.BuildConfig;

    ideMode_ = commandLine.IdeMode;
    try {
        if (ideMode_)
            CreateIdeMode(commandLine);
        else
            CreateManualMode();
        // Opened from a file manager: the file is chosen as the "Open file" button does.
        if (!ideMode_ && !commandLine.FileToOpen.isEmpty()) {
            if (const QString problem = commandLine.FileToOpenProblem(); problem.isEmpty())
                ChooseFirmwareFile(commandLine.FileToOpen);
            else
                WriteProblem(problem);
        }
    } catch (const std::exception& e) {
        // The application's standard error display; the rest of creation is skipped.
        ShowMessageBox(QString::fromUtf8(e.what()), kCaptionError, MB_ICONERROR);
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateIdeMode(const CommandLine& commandLine) {
    const IdeLaunch launch = ReadIdeLaunch(commandLine, Settings());
    if (!launch.ready)
        return; // idle window, transport row visible
    state_.FirmwareFile = launch.firmwareFile;
    state_.FirmwareDate = launch.firmwareDate;
    SetCheckedSilently(ui_->cbxAutoClose, launch.autoClose);
    state_.AutoCloseDelay = launch.autoCloseDelay;
    Timer3()->setInterval(state_.AutoCloseDelay);
    if (!ui_->cbxAutoClose->isChecked() && !state_.ToolsPrepared)
        Timer2()->start();

    WriteIdeHeader(log_, launch, state_.BuildConfig);
    WriteToolsInUse(ProgrammerFront(context_->Runner(), context_->Tools()), log_);
    ui_->Panel2->hide();
    state_.ManualUpload = false;

    ReadBuildFiles(state_.BuildBase, state_.Build, log_);
    Timer1()->start();
}

void MainWindow::WriteProblem(const QString& text) {
    log_.WriteLog(text + QLatin1Char('\n'), kConsolas, 10, false, Palette::LightRed);
}

// The selector's items from the port list; the port chosen before stays chosen.
void MainWindow::FillPortItems() {
    const QString current = ui_->cbxComPort->currentText();
    QSignalBlocker block(ui_->cbxComPort);
    ui_->cbxComPort->clear();
    for (const PortRecord& p : ports_.Records())
        ui_->cbxComPort->addItem(p.name, p.tag);
    ui_->cbxComPort->setCurrentIndex(ui_->cbxComPort->findText(current));
}

void MainWindow::CreateManualMode() {
    SetCheckedSilently(ui_->cbxAutoClose, false);
    SetCheckedSilently(productionView_->Box(), Settings().Read(settings::kProduction));
    ui_->Panel2->show();
    // The rest is not in the first frame and comes right after it, so that the window is on
    // the screen as early as it can be.
    afterFirstFrame_ = std::make_unique<AfterFirstFrame>(this, [this] {
        try {
            FinishManualMode();
        } catch (const std::exception& e) {
            ShowMessageBox(QString::fromUtf8(e.what()), kCaptionError, MB_ICONERROR);
        }
    });
}

// The leftovers of cut-short writes, the tools, the ports with their choice and the probes;
// then the installation chain.
void MainWindow::FinishManualMode() {
    context_->CleanUpLeftovers();
    context_->FindTools();
    // The port list and the descriptions below come from one reading of the system's ports.
    const SerialPortsSnapshot portsOnce;
    try {
        ports_.ReadNames();
        FillPortItems();
        ports_.ReadDescriptions();
    } catch (const std::exception& e) {
        ShowMessageBox(QStringLiteral("Error #01, ") + QString::fromUtf8(e.what()), kCaptionError,
                       MB_ICONERROR);
    }
    // The port the user chose last, found by its stable name after replugging; otherwise an
    // ST-Link's virtual COM port, which is announced as a choice would be. The first port's
    // hint stays while the port chosen has none to give.
    if (ui_->cbxComPort->count() > 0)
        ui_->cbxComPort->setCurrentIndex(0);
    ShowPortHint();
    const PortChoice choice = ChoosePort(ports_.Records(), Settings().Read(settings::kComPort));
    if (choice.reason == PortChoice::Reason::Remembered) {
        ui_->cbxComPort->setCurrentIndex(choice.index);
        ShowPortHint();
    } else if (choice.reason == PortChoice::Reason::StLink) {
        ui_->cbxComPort->setCurrentIndex(choice.index);
        cbxComPortChange();
    }
    FillProbeItems();
    Timer2()->start();
}

// The controls' values, as every upload and production run reads them.
UploadRequest MainWindow::ControlsRequest() const {
    UploadRequest request;
    request.firmwareFile = state_.FirmwareFile;
    request.transport = ui_->rbSWD->isChecked() ? Transport::SWD : Transport::UART;
    request.port = ui_->cbxComPort->currentText();
    request.verify = ui_->cbxVerify->isChecked();
    request.startAddr = ui_->edStartAddr->text();
    request.manualUpload = state_.ManualUpload;
    return request;
}

void MainWindow::FirmwareUpload() {
    chain_.Note(QStringLiteral("FirmwareUpload"));
    UploadRequest request = ControlsRequest();
    if (request.transport == Transport::SWD) {
        const std::optional<QString> probe = ChooseProbe();
        if (!probe)
            return; // the question was cancelled
        request.probeSerial = *probe;
    }
    try {
        lastOutcome_ = upload_.FirmwareUpload(request, context_->Tools(), state_.ProjectName,
                                              state_.Build, state_.Chip, state_.Usage);
    } catch (const std::exception& e) {
        ShowMessageBox(QString::fromUtf8(e.what()), kCaptionError, MB_ICONERROR);
    }
}

void MainWindow::SetBusy(bool busy) {
    if (busy) {
        busy_.Enter();
        return;
    }
    busy_.Leave();
    ui_->Memo1->setCursorWidth(1);
}

// The controls that start a programmer or clear the log wait while one runs; a close asked
// for meanwhile happens when the last run has ended.
void MainWindow::SetupBusyState() {
    for (QWidget* control :
         std::initializer_list<QWidget*>{ui_->btnCheckUC, ui_->btnErase, ui_->btnReset,
                                         ui_->AdvGlowButton3, ui_->AdvGlowButton1})
        busy_.DisableWhileBusy(control);
    busy_.SetOnIdle([this] {
        if (closePolicy_.Pending())
            QTimer::singleShot(0, this, &QWidget::close);
    });
}

void MainWindow::LookForStLink() {
    tw::LookForStLink(
        log_, [this] { return ListUsbDevices(context_->Lister()); }, state_.InstallDir);
}

bool MainWindow::AutoCloseAllowed() const {
    return ui_->cbxAutoClose->isChecked() && !state_.SetupRequested;
}

void MainWindow::ArmAutoClose() {
    Timer3()->start();
}

void MainWindow::ShowMemoryUsage(const MemoryDisplay& d) {
    ui_->lbFlashUsed->setText(d.FlashUsedText);
    ui_->lbRamUsed->setText(d.RamUsedText);
    ui_->lbFlash->setText(d.FlashText);
    ui_->lbRam->setText(d.RamText);
    ui_->barFlash->setValue(d.FlashBar);
    ui_->barRAM->setValue(d.RamBar);
    ui_->pnlMemory->show();
    ui_->imgOK->hide();
    ui_->imgFailed->hide();
    ui_->pbar->show();
}

void MainWindow::ShowUploadResult(bool succeeded, bool manualUpload) {
    // A manual upload has no project to pack or open.
    if (manualUpload)
        ui_->Panel2->show();
    ui_->BtnZipProject->setVisible(!manualUpload);
    ui_->btnOpenProjFolder->setVisible(!manualUpload);
    ui_->imgLowerButtons->hide();
    ui_->pbar->hide();
    ui_->imgOK->setVisible(succeeded);
    ui_->imgFailed->setVisible(!succeeded);
}

void MainWindow::ScrollLogToEnd() {
    tw::ScrollLogToEnd(ui_->Memo1);
}

// The transport's enable states; choosing the UART also names the selected port in between.
void MainWindow::EnableStates(bool announcePort) {
    ui_->cbxComPort->setEnabled(ui_->rbUART->isChecked());
    if (announcePort && ui_->rbUART->isChecked()) {
        WriteSelectedLine();
        WarnIfPortDenied();
    }
    const bool swd = ui_->rbSWD->isChecked();
    probeBox_->setVisible(swd && probeBox_->count() > 1);
    ui_->btnCheckUC->setVisible(swd);
    ui_->btnErase->setVisible(swd);
    ui_->btnReset->setVisible(swd);
}

void MainWindow::rbSWDClick() {
    EnableStates(false);
}

void MainWindow::rbUARTClick() {
    EnableStates(true);
}

// The description of the selected port; none for a port that came after start-up.
std::optional<QString> MainWindow::SelectedDescription() const {
    const PortRecord* port = ports_.Find(ui_->cbxComPort->currentText());
    if (port == nullptr || port->description.isEmpty())
        return std::nullopt;
    return port->description;
}

void MainWindow::WriteSelectedLine() {
    if (const auto desc = SelectedDescription())
        log_.WriteLog(QStringLiteral("\nSelected: ") + ui_->cbxComPort->currentText() +
                          QStringLiteral(" - ") + *desc + QLatin1Char('\n'),
                      kConsolas, 10, false, Palette::Lavender);
}

void MainWindow::ShowPortHint() {
    const auto desc = SelectedDescription();
    if (!desc)
        return;
    QString hint = QLatin1Char(' ') + *desc + QLatin1Char(' ');
    // The name that stays when the adapter is plugged in again.
    if (const PortRecord* port = ports_.Find(ui_->cbxComPort->currentText());
        port != nullptr && !port->byId.isEmpty())
        hint += QStringLiteral("\n ") + port->byId + QLatin1Char(' ');
    ui_->cbxComPort->setToolTip(PlainToolTip(hint));
}

// The probe row: the connected ST-Links (serial number, board), shown when there are several;
// the one picked is kept and named in every SWD command.
void MainWindow::SetupProbeRow() {
    probeBox_ = new DropDownComboBox(this);
    probeBox_->setObjectName(QStringLiteral("cbxProbe"));
    probeBox_->setToolTip(QStringLiteral(" The ST-Link the chip work goes through "));
    ui_->layProbe->insertWidget(2, probeBox_);
    probeBox_->hide();
    connect(probeBox_, &DropDownComboBox::dropDown, this, &MainWindow::FillProbeItems);
    connect(probeBox_, &QComboBox::activated, this,
            [this] { probes_.Keep(probeBox_->currentData().toString()); });
}

void MainWindow::FillProbeItems() {
    const QString chosen = probes_.Kept();
    QSignalBlocker block(probeBox_);
    probeBox_->clear();
    for (const StLinkProbe& p : probes_.Connected())
        probeBox_->addItem(p.Label(), p.serial);
    probeBox_->setCurrentIndex(qMax(0, probeBox_->findData(chosen)));
    probeBox_->setVisible(ui_->rbSWD->isChecked() && probeBox_->count() > 1);
}

// The ST-Link the SWD commands go through: the one chosen before when it is connected, a lone
// one without a question; with several and none chosen the user is asked once, and the answer
// kept. Nothing when the question was cancelled; an empty serial when no probe is seen.
std::optional<QString> MainWindow::ChooseProbe() {
    const ProbeSelection::Result chosen = probes_.Choose(this);
    if (!chosen.Usable())
        return std::nullopt;
    return chosen.serial;
}

int MainWindow::AskForProbe(const QList<StLinkProbe>& probes) {
    return probeQuestion_ ? probeQuestion_(probes) : -1;
}

// A port chosen that this user may not open is said at once, not at the upload.
void MainWindow::WarnIfPortDenied() {
    const QString port = ui_->cbxComPort->currentText();
    if (!port.isEmpty() && platform::AccessOfPort(port) == platform::PortAccess::Denied)
        WriteProblem(platform::PortDeniedAdvice(port));
}

void MainWindow::cbxComPortChange() {
    if (ui_->rbUART->isChecked())
        WriteSelectedLine();
    ShowPortHint();
}

void MainWindow::cbxComPortDropDown() {
    ports_.ReadNames();
    FillPortItems();
}

void MainWindow::btnOpenFileClick() {
    const QString file = openFileDialog_(Settings().Read(settings::kOpenFolder));
    if (!file.isEmpty())
        ChooseFirmwareFile(file);
}

void MainWindow::ChooseFirmwareFile(const QString& file) {
    const QFileInfo info(file);
    Settings().Save(settings::kOpenFolder, info.absolutePath() + QLatin1Char('/'));
    state_.FirmwareFile = info.absoluteFilePath();
    // File names are shown as typed, never as markup.
    statusPanel1_->setText(QStringLiteral("File to upload: ") + info.fileName().toHtmlEscaped());
    ui_->btnUpload->setEnabled(true);
    ui_->btnUpload->setToolTip(PlainToolTip(QLatin1Char(' ') + info.fileName() + QLatin1Char(' ')));
    // The "Production" box waited for the file.
    if (productionView_->Box()->isChecked())
        tw::ArmProduction(*this);
}

// A production run: every board connected in turn gets the opened file.
void MainWindow::SetupProduction() {
    productionView_ = std::make_unique<ProductionWindowView>(
        ui_->layTransport, ui_->layPanel2, [this](bool busy) { SetBusy(busy); },
        [this] { ScrollLogToEnd(); });
    production_ = std::make_unique<ProductionRun>(log_, context_->Runner(), *productionView_);
    production_->SetOnEnded([this] { ProductionEnded(); });
    // Boards with their own ST-Link bring another probe each time: never a question mid-run.
    production_->SetProbePicker([this] { return probes_.ForEachBoard(); });
    detector_->OnUsbDetect = [this](QObject*, const QString&, const QString& vid,
                                    const QString& pid, int inout) {
        production_->UsbDeviceChanged(vid, pid, inout == 1);
    };
    detector_->OnComDetect = [this](QObject*, const QString& port, int inout) {
        production_->PortChanged(port, inout == 1);
    };
    connect(productionView_->Box(), &QCheckBox::clicked, this, [this](bool ticked) {
        Settings().Save(settings::kProduction, ticked);
        if (ticked)
            tw::ArmProduction(*this);
        else
            production_->Disarm();
    });
}

bool MainWindow::ProductionArmed() const {
    return production_->Armed();
}

ToolsInUse MainWindow::ToolsFound() const {
    return context_->Tools();
}

QString MainWindow::KeptRecordFolder() const {
    return context_->Settings().Read(settings::kProductionDir);
}

QString MainWindow::AskRecordFolder() {
    return BrowseForFolder(QStringLiteral("Folder of the production records"),
                           settings::DefaultFolder(), true);
}

void MainWindow::KeepRecordFolder(const QString& folder) {
    Settings().Save(settings::kProductionDir, folder);
}

bool MainWindow::ArmRun(const ProductionRequest& request) {
    return production_->Arm(request);
}

void MainWindow::UncheckProduction() {
    SetCheckedSilently(productionView_->Box(), false);
}

void MainWindow::WriteProductionNote(const QString& text) {
    log_.WriteLog(text, kConsolas, 10, false, Palette::clGray);
}

// Nothing else may start a tool while the run is armed.
void MainWindow::LockForProduction() {
    productionLocked_.clear();
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui_->btnUpload, ui_->btnOpenFile, ui_->btnCheckUC, ui_->btnErase, ui_->btnReset,
             probeBox_, ui_->rbSWD, ui_->rbUART, ui_->cbxComPort, ui_->edStartAddr, ui_->cbxVerify,
             ui_->AdvGlowButton1}) {
        productionLocked_.append({w, w->isEnabled()});
        w->setEnabled(false);
    }
}

void MainWindow::ProductionEnded() {
    SetCheckedSilently(productionView_->Box(), false);
    for (const auto& [widget, enabled] : productionLocked_)
        if (widget)
            widget->setEnabled(enabled);
    productionLocked_.clear();
}

void MainWindow::btnUploadClick() {
    if (upload_.Running()) { // the log belongs to the running upload
        upload_.NoteAlreadyRunning();
        return;
    }
    if (busy_.Busy()) { // another programmer run ("check µC") has the chip and the log
        log_.WriteLog(QStringLiteral("\nthe programmer is busy, this request is ignored\n"),
                      kConsolas, 10, false, Palette::clGray);
        return;
    }
    state_.ManualUpload = true;
    log_.Clear();
    ui_->cbxAutoClose->setFocus();
    if (ui_->rbUART->isChecked())
        WriteSelectedLine();
    log_.WriteLog(QStringLiteral("wait..."), kConsolas, 10, false, Palette::LightYellow);
    Timer1()->setInterval(100);
    Timer1()->start();
}

// The probe buttons: one programmer run on the chosen probe, while nothing else runs.
void MainWindow::RunOnProbe(bool clearLog,
                            const std::function<void(const ProgrammerFront&)>& action) {
    if (busy_.Busy())
        return;
    if (clearLog)
        log_.Clear();
    ui_->cbxAutoClose->setFocus();
    const std::optional<QString> probe = ChooseProbe();
    if (!probe)
        return;
    BusyState::Guard busy(busy_);
    action(ProgrammerFront(context_->Runner(), context_->Tools(),
                           ProgrammerLink{Transport::SWD, {}, *probe}));
}

void MainWindow::btnCheckUCClick() {
    RunOnProbe(true, [this](const ProgrammerFront& front) {
        CheckConnectedMcu(front, state_.Chip, log_);
    });
}

void MainWindow::btnResetClick() {
    QString problem;
    const std::optional<quint32> start = StartAddressOf(ui_->edStartAddr->text(), &problem);
    if (!start) {
        WriteProblem(problem + QStringLiteral(", the chip was not reset"));
        return;
    }
    RunOnProbe(false, [this, start](const ProgrammerFront& front) { front.Reset(*start, log_); });
}

void MainWindow::btnEraseClick() {
    RunOnProbe(false, [this](const ProgrammerFront& front) { front.Erase(log_); });
}

void MainWindow::Install() {
    chain_.Note(QStringLiteral("Install"));
    ide::InstallProgram(state_.InstallDir, context_->ExecutablePath(), StoredFiles(), log_);
}

void MainWindow::PrepareTools() {
    chain_.Note(QStringLiteral("PrepareTools"));
    PrepareToolsBehindSplash(*form2_, log_, StoredFiles(), state_.InstallDir,
                             context_->ToolsProgrammer());
    // The manual programmer says which tools it uses once they are in place.
    if (state_.ManualUpload)
        WriteToolsInUse(ProgrammerFront(context_->Runner(), context_->Tools()), log_);
}

void MainWindow::CheckForUpdate(std::function<void()> done) {
    chain_.Note(QStringLiteral("CheckForUpdate"));
    updateCheck_->CheckForUpdate(std::move(done));
}

UpdateConfig MainWindow::UpdateSettings() const {
    return ProgramUpdateConfig(
        VersionText(),
        [this] { return context_->Settings().ReadStoredText(settings::kUpdateSerial.name); },
        [this](const QString& serial) {
            context_->Settings().Save(settings::kUpdateSerial, serial);
        });
}

// The network work of an update runs in the update helper's process.
std::unique_ptr<Updater> MainWindow::MakeUpdater() const {
    return std::make_unique<UpdaterProcess>(UpdateSettings(),
                                            FindUpdateHelper(context_->ExecutablePath()));
}

void MainWindow::RunUpdateWizard() {
    QString reason;
    const QUrl url = updateCheck_->ControlUrl(&reason);
    WebUpdateWizard wizard(MakeUpdater(), url, reason, context_->ExecutablePath(), this);
    wizard.SetPicture(FormPicture(u"update").scaled(48, 48));
    if (wizard.exec() != QDialog::Accepted || !wizard.Installed() || !WebUpdate1AppRestart())
        return;
    // The new version starts from scratch, as a manual programmer.
    QProcess::startDetached(context_->ExecutablePath(), {});
    close();
}

void MainWindow::ConfigureWorkspace() {
    chain_.Note(QStringLiteral("ConfigureWorkspace"));
    ide::WindowWorkspaceView view(*this, Settings());
    ide::ConfigureWorkspace(state_.SetupRequested, state_.InstallDir, view, log_);
}

void MainWindow::AutoCloseFade() {
    chain_.Note(QStringLiteral("AutoCloseFade"));
    fade_.Start();
}

bool MainWindow::AutoCloseTicked() const {
    return ui_->cbxAutoClose->isChecked();
}

bool MainWindow::StillShown() const {
    return !TerminationRequested() && isVisible();
}

void MainWindow::LeaveTop() {
    SetStayOnTop(this, false, false);
}

void MainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (state_.SetupRequested || !(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier))
        return;
    state_.SetupRequested = true;
    Settings().ResetPos();
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->geometry();
        move(area.width() / 2 - width() / 2, area.height() / 2 - height() / 2);
    }
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (closePolicy_.DeferClose()) {
        e->ignore();
        return;
    }
    if (production_->Armed())
        production_->Disarm(); // waiting for a board: nothing is lost
    Settings().SavePos();
    QMainWindow::closeEvent(e);
}

void MainWindow::WriteCloseNote(const QString& text, const LogFont& font) {
    upload_.Interpreter().WriteNote(text, font);
}

bool MainWindow::AskToStop(const QString& question) {
    return ShowMessageBox(question, kCaptionQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
           IDYES;
}

void MainWindow::StopProgrammer() {
    context_->Runner().StopRuns(); // the window closes when the run has ended
}

// Esc closes the window from any control. A list, menu or dialog that is open takes the key
// first and closes itself, so Esc reaches the window only when none is open.
void MainWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void MainWindow::SetupStatusBar() {
    statusPanel0_ = new QLabel(this);
    statusPanel0_->setObjectName(QStringLiteral("StatusPanel0"));
    statusPanel0_->setFixedWidth(160);
    statusPanel1_ = new QLabel(this);
    statusPanel1_->setObjectName(QStringLiteral("StatusPanel1"));
    statusPanel1_->setMinimumWidth(50);
    statusPanel1_->setTextFormat(Qt::RichText);
    ui_->StatusBar1->addWidget(statusPanel0_);
    ui_->StatusBar1->addWidget(statusPanel1_, 1);
    updatePanel_ = new UpdatePanel(statusPanel1_, this);
    connect(updatePanel_, &UpdatePanel::clicked, this, &MainWindow::RunUpdateWizard);
    updateCheck_ = std::make_unique<UpdateCheck>(
        *updatePanel_, state_.UpdateChecked,
        [this] { return Settings().Read(settings::kUpdateServer); }, MakeUpdater(), VersionText());
}

void MainWindow::SetupLinkLabel() {
    const QString url = Settings().Read(settings::kMakerUrl);
    ui_->lbConfig->setText(url);
    ui_->lbConfig->installEventFilter(this);
    SetLinkHover(false);
}

void MainWindow::SetLinkHover(bool hover) {
    QFont f = LogFontFor(kConsolas, 10, hover);
    f.setPixelSize(16);
    f.setUnderline(true);
    ui_->lbConfig->setFont(f);
    QPalette pal = ui_->lbConfig->palette();
    pal.setColor(QPalette::WindowText, LogColor(hover ? Palette::clYellow : Palette::clBlue));
    ui_->lbConfig->setPalette(pal);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ui_->lbConfig) {
        if (e->type() == QEvent::Enter)
            SetLinkHover(true);
        else if (e->type() == QEvent::Leave)
            SetLinkHover(false);
        else if (e->type() == QEvent::MouseButtonRelease)
            QDesktopServices::openUrl(QUrl(ui_->lbConfig->text()));
    }
    return QMainWindow::eventFilter(watched, e);
}

void MainWindow::ConnectControls() {
    connect(ui_->cbxAutoClose, &QCheckBox::clicked, this, [this] {
        if (!ui_->cbxAutoClose->isChecked() && !state_.ToolsPrepared)
            Timer2()->start();
        Settings().Save(settings::kAutoClose, ui_->cbxAutoClose->isChecked());
    });
    connect(ui_->Image8, &QToolButton::clicked, this, [this] {
        state_.UpdateChecked = false;
        CheckForUpdate();
    });
    connect(ui_->AdvGlowButton3, &QPushButton::clicked, this, [this] { log_.Clear(); });
    connect(ui_->AdvGlowButton1, &QToolButton::clicked, this, [this] {
        state_.SetupRequested = true;
        log_.Clear();
        ConfigureWorkspace();
    });
    connect(ui_->rbSWD, &QRadioButton::clicked, this, &MainWindow::rbSWDClick);
    connect(ui_->rbUART, &QRadioButton::clicked, this, &MainWindow::rbUARTClick);
    connect(ui_->cbxComPort, &QComboBox::activated, this, [this] {
        // The user's pick is remembered by the name that survives replugging.
        if (const PortRecord* port = ports_.Find(ui_->cbxComPort->currentText()))
            Settings().Save(settings::kComPort, port->Stable());
        cbxComPortChange();
        WarnIfPortDenied();
    });
    connect(ui_->cbxComPort, &DropDownComboBox::dropDown, this, &MainWindow::cbxComPortDropDown);
    connect(ui_->btnOpenFile, &QPushButton::clicked, this, &MainWindow::btnOpenFileClick);
    connect(ui_->btnUpload, &QPushButton::clicked, this, &MainWindow::btnUploadClick);
    connect(ui_->btnCheckUC, &QPushButton::clicked, this, &MainWindow::btnCheckUCClick);
    connect(ui_->btnReset, &QToolButton::clicked, this, &MainWindow::btnResetClick);
    connect(ui_->btnErase, &QPushButton::clicked, this, &MainWindow::btnEraseClick);
    connect(ui_->BtnZipProject, &QToolButton::clicked, this,
            [this] { projectZip_->AddProjectToZIP(state_.ProjectDir, state_.ProjectName); });
    connect(ui_->btnOpenProjFolder, &QToolButton::clicked, this,
            [this] { projectZip_->OpenProjectFolder(state_.ProjectDir); });
}

} // namespace tw
