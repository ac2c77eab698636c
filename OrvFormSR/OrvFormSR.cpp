#include "OrvFormSR.h"

#include "IniLocation.h"
#include "MessageBox.h"
#include "ScreenFit.h"
#include "Settings.h"
#include "TextToInt.h"
#include "platform/UserSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <exception>

namespace tw {

QString ExecutableBaseName(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

QString ExecutableIniPath(const QString& executablePath) {
    if (executablePath.isEmpty())
        return {};
    const QFileInfo info(executablePath);
    return info.dir().filePath(ExecutableBaseName(executablePath) + QStringLiteral(".ini"));
}

TOrvFormSR::TOrvFormSR(QObject* owner, const QString& executablePath)
    : QObject(owner),
      fExecutablePath(executablePath.isEmpty() ? QCoreApplication::applicationFilePath()
                                               : executablePath),
      fBaseName(ExecutableBaseName(fExecutablePath)), fMasterForm(owner) {
    // The stored naming of every instance: named after the executable.
    SetIniFileName(kAppIniPlaceholder);
    SetTypeIniName(asAppIniName);
}

TOrvFormSR::~TOrvFormSR() {
    UnhookForm();
}

void TOrvFormSR::Loaded() {
    if (fLoaded)
        return;
    fLoaded = true;
    HookForm();
    // The file named after the executable moves to the per-user configuration folder when the
    // executable's folder cannot be written; a custom name stays as it is.
    fIniFile = std::make_unique<TIniFile>(fTypeIniName == asAppIniName ? UsableIniPath(fIniFileName)
                                                                       : fIniFileName);
}

void TOrvFormSR::SetIniFileName(const QString& value) {
    const bool placeholder = value.trimmed() == kAppIniPlaceholder;
    if (!placeholder)
        fTypeIniName = asCustom;
    else
        fTypeIniName = asAppIniName; // the placeholder is never a file name of its own
    fIniFileName = fTypeIniName == asCustom ? value : ExecutableIniPath(fExecutablePath);
}

void TOrvFormSR::SetTypeIniName(TApplicationIniName value) {
    fTypeIniName = value;
    if (value == asAppIniName)
        SetIniFileName(kAppIniPlaceholder);
}

std::optional<RegValue> TOrvFormSR::ReadValue(const QString& subkey, const QString& key,
                                              bool* unreadable) const {
    const TRegStore store = OptionStore();
    QString why;
    auto value = store.Read(subkey, key, &why);
    if (unreadable)
        *unreadable = !why.isEmpty() || (value && value->type == RegValue::Type::TooLong);
    if (!why.isEmpty()) {
        if (fOnReadProblem && !fReportedUnreadable.contains(store.FilePath())) {
            fReportedUnreadable.insert(store.FilePath());
            fOnReadProblem(QStringLiteral("the settings file cannot be read (%1); the settings "
                                          "read as not set and none is saved")
                               .arg(why));
        }
        return std::nullopt;
    }
    fReportedUnreadable.remove(store.FilePath());
    if (!value || value->type != RegValue::Type::TooLong)
        return value;
    const QString name = subkey.isEmpty() ? key : subkey + QLatin1Char('\\') + key;
    if (fOnReadProblem && !fReportedTooLong.contains(name.toLower())) {
        fReportedTooLong.insert(name.toLower());
        fOnReadProblem(QStringLiteral("the setting \"%1\" in %2 is longer than 1 MiB; it is read "
                                      "as not set")
                           .arg(name, store.FilePath()));
    }
    return std::nullopt;
}

bool TOrvFormSR::ReadRegINI(const QString& key, bool def) const {
    if (key.isEmpty())
        return def;
    const auto value = ReadValue(QString(), key);
    if (!value || value->type != RegValue::Type::DWord)
        return def;
    return value->number != 0;
}

QString TOrvFormSR::ReadRegINI(const QString& key, const QString& def) const {
    if (key.isEmpty())
        return def;
    const auto value = ReadValue(QString(), key);
    if (!value || value->type != RegValue::Type::String)
        return def;
    return value->text;
}

std::optional<QString> TOrvFormSR::ReadStoredText(const QString& key) const {
    if (key.isEmpty())
        return std::nullopt;
    bool unreadable = false;
    const auto value = ReadValue(QString(), key, &unreadable);
    if (unreadable || (value && value->type != RegValue::Type::String))
        return std::nullopt;
    return value ? value->text : QString();
}

int TOrvFormSR::ReadRegINI(const QString& key, int def) const {
    return TextToInt(ReadRegINI(key, QString())).value_or(def);
}

bool TOrvFormSR::SaveValue(const QString& key, const RegValue& value) {
    if (key.isEmpty())
        return false;
    TRegStore store = OptionStore();
    if (store.Write(QString(), key, value))
        return true;
    if (fOnSaveFailure)
        fOnSaveFailure(key, store.FilePath());
    return false;
}

bool TOrvFormSR::SaveRegINI(const QString& key, bool value) {
    return SaveValue(key, RegValue::DWord(value ? 1 : 0));
}

bool TOrvFormSR::SaveRegINI(const QString& key, const QString& value) {
    return SaveValue(key, RegValue::String(value));
}

bool TOrvFormSR::SaveRegINI(const QString& key, int value) {
    return SaveRegINI(key, QString::number(value));
}

QString TOrvFormSR::FormName() const {
    return fMasterForm ? fMasterForm->objectName() : QString();
}

QString TOrvFormSR::PositionKey() const {
    const QString form = FormName();
    return fTypeIniName == asCustom ? form + QLatin1Char('_') + fIniFileName : form;
}

int TOrvFormSR::ReadPosValue(const QString& name, int def) const {
    const auto value = ReadValue(PositionKey(), name);
    if (!value || value->type != RegValue::Type::String)
        return def;
    return TextToInt(value->text).value_or(def);
}

bool TOrvFormSR::SavePosValue(const QString& name, int value) {
    return OptionStore().Write(PositionKey(), name, RegValue::String(QString::number(value)));
}

void TOrvFormSR::RestorePos() {
    bPosCanSave = true;
    if (fWindow && (fUseRegistry || fIniFile)) {
        namespace s = settings;
        const auto read = [this](const QString& name, int def) {
            return fUseRegistry ? ReadPosValue(name, def)
                                : fIniFile->ReadInteger(FormName(), name, def);
        };
        // Only the low byte of the stored state counts.
        if (fUseRegistry && (ReadPosValue(s::kPosMaximized, 0) & 0xFF) == IFormWindow::Maximized) {
            fWindow->ShowMaximized();
        } else {
            if (!fRestoreOnlyPosition) {
                const QRect now = fWindow->Bounds();
                const int width = read(s::kPosWidth, now.width());
                const int height = read(s::kPosHeight, now.height());
                fWindow->Resize(width, height);
            }
            // The centring defaults use the size just applied.
            const QSize screen = fWindow->PrimaryScreenSize();
            const QRect sized = fWindow->Bounds();
            const int top = read(s::kPosTop, (screen.height() - sized.height()) / 2);
            const int left = read(s::kPosLeft, (screen.width() - sized.width()) / 2);
            // Saved on a monitor that is gone or at another scale: brought onto the screens.
            const QRect stored(QPoint(left, top), sized.size());
            const QRect shown = KeepOnScreen(stored, fWindow->AvailableScreenAreas());
            if (shown.size() != stored.size())
                fWindow->Resize(shown.width(), shown.height());
            fWindow->Move(shown.left(), shown.top());
        }
    }
    bWasReadPos = true;
}

void TOrvFormSR::SavePos() {
    if (!fWindow)
        return;
    const IFormWindow::State state = fWindow->WindowState();
    if (!bWasReadPos)
        return;
    namespace s = settings;
    const QRect b = fWindow->Bounds();
    if (fUseRegistry) {
        SavePosValue(s::kPosMaximized, state);
        SavePosValue(s::kPosWidth, b.width());
        SavePosValue(s::kPosHeight, b.height());
        SavePosValue(s::kPosTop, b.y());
        SavePosValue(s::kPosLeft, b.x());
    } else if (fIniFile) {
        // Raises when the INI file cannot be written; the hooks show that in the error box.
        const QString section = FormName();
        fIniFile->WriteInteger(section, s::kPosTop, b.y());
        fIniFile->WriteInteger(section, s::kPosLeft, b.x());
        fIniFile->WriteInteger(section, s::kPosWidth, b.width());
        fIniFile->WriteInteger(section, s::kPosHeight, b.height());
    }
}

void TOrvFormSR::ResetPos() {
    if (fWindow) {
        const QSize screen = fWindow->PrimaryScreenSize();
        const QRect b = fWindow->Bounds();
        fWindow->Move(screen.width() / 2 - b.width() / 2, screen.height() / 2 - b.height() / 2);
    }
    bWasReadPos = true;
}

QString TOrvFormSR::RunEntryName() const {
    const QString custom = fCustomRunAppName.trimmed();
    if (!custom.isEmpty())
        return QFileInfo(custom).completeBaseName();
    return fBaseName;
}

bool TOrvFormSR::StartWithWindows() {
    fStartWithWindows = AutostartEntryExists(RunEntryName());
    return fStartWithWindows;
}

void TOrvFormSR::SetStartWithWindows(bool value) {
    if (value == fStartWithWindows)
        return;
    fStartWithWindows = value;
    const QString entry = RunEntryName();
    const bool exists = AutostartEntryExists(entry);
    if (value && !exists)
        WriteAutostartEntry(entry, fCustomRunAppName.trimmed().isEmpty() ? fExecutablePath
                                                                         : fCustomRunAppName);
    else if (!value && exists)
        RemoveAutostartEntry(entry);
}

bool TOrvFormSR::IsWindowsAdmin() const {
    return IsUserAdmin();
}

void TOrvFormSR::HookForm() {
    if (fMasterForm == nullptr || fHooked)
        return;
    fHooked = true;
    fMasterForm->installEventFilter(this);
    connect(fMasterForm, &QObject::destroyed, this, &TOrvFormSR::OwnerDestroyed,
            Qt::DirectConnection);
}

void TOrvFormSR::UnhookForm() {
    if (fMasterForm == nullptr || !fHooked)
        return;
    fHooked = false;
    fMasterForm->removeEventFilter(this);
    disconnect(fMasterForm, &QObject::destroyed, this, &TOrvFormSR::OwnerDestroyed);
}

template <typename F> void TOrvFormSR::RunHooked(F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        ShowMessageBox(QString::fromStdString(e.what()), QCoreApplication::applicationName(),
                       MB_ICONERROR);
    }
}

bool TOrvFormSR::eventFilter(QObject* watched, QEvent* event) {
    // Only the show the program asks for, not the window system's re-show after minimising.
    if (watched == fMasterForm && event->type() == QEvent::Show && !event->spontaneous())
        RunHooked([this] { RestorePos(); });
    return QObject::eventFilter(watched, event);
}

void TOrvFormSR::OwnerDestroyed() {
    if (bPosCanSave)
        RunHooked([this] { SavePos(); });
    UnhookForm();
    fMasterForm = nullptr;
}

} // namespace tw
