#include "OrvFormSR.h"

#include "MessageBox.h"
#include "TextToInt.h"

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
    fIniFile = std::make_unique<TIniFile>(fIniFileName);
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

bool TOrvFormSR::ReadRegINI(const QString& key, bool def) const {
    if (key.isEmpty())
        return def;
    const auto value = OptionStore().Read(QString(), key);
    if (!value || value->type != RegValue::Type::DWord)
        return def;
    return value->number != 0;
}

QString TOrvFormSR::ReadRegINI(const QString& key, const QString& def) const {
    if (key.isEmpty())
        return def;
    const auto value = OptionStore().Read(QString(), key);
    if (!value || value->type != RegValue::Type::String)
        return def;
    return value->text;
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

void TOrvFormSR::RestorePos() {
    bPosCanSave = true;
    bWasReadPos = true;
}

void TOrvFormSR::SavePos() {}

void TOrvFormSR::ResetPos() {
    bWasReadPos = true;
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
