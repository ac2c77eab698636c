#pragma once
// The settings component of a form: the program's options in the per-user option store,
// the INI file beside the executable, and the form's window-position memory.
//
// Options live in the store named after the executable's base name (its file name less a
// trailing ".exe"), so a renamed copy of the program has options of its own, while copies
// under the same name share them. Option calls read and write the store on every call,
// cache nothing and never throw.

#include "FormWindow.h"
#include "IniFile.h"
#include "RegStore.h"
#include "Settings.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tw {

class TOrvFormSR : public QObject {
    Q_OBJECT
public:
    enum TApplicationIniName : quint8 {
        asAppIniName = 0, // the executable's path with ".ini" (Tarnwick -> Tarnwick.ini)
        asCustom = 1,     // exactly IniFileName
    };
    // IniFileName value meaning "named after the executable".
    static inline const QString kAppIniPlaceholder = QStringLiteral("[ApplicationExeName.ini]");

    // `owner` is the form served (it also owns the component). `executablePath` names the
    // stores; empty means the running executable.
    explicit TOrvFormSR(QObject* owner, const QString& executablePath = QString());
    ~TOrvFormSR() override;

    // Called by the owner once it is fully built: creates IniFile and hooks the owner's
    // show and destroy. Later calls do nothing.
    void Loaded();

    // Option store. Reads give `def` when the key name is empty, the store or the value is
    // absent, or the value has another type; the integer read also when the text is not a
    // whole number. Writes return false when the key name is empty or the write fails.
    bool ReadRegINI(const QString& key, bool def) const;
    QString ReadRegINI(const QString& key, const QString& def) const;
    QString ReadRegINI(const QString& key, const char* def) const {
        return ReadRegINI(key, QString::fromUtf8(def));
    }
    int ReadRegINI(const QString& key, int def) const;
    // The text option as stored, for an option whose loss must not pass for "not set": an
    // empty text when it was never set; nothing when it cannot be read (the store cannot be
    // read, the value is too long or of another type) or the key name is empty.
    std::optional<QString> ReadStoredText(const QString& key) const;
    bool SaveRegINI(const QString& key, bool value);
    bool SaveRegINI(const QString& key, const QString& value);
    bool SaveRegINI(const QString& key, const char* value) {
        return SaveRegINI(key, QString::fromUtf8(value));
    }
    // Stored as decimal text.
    bool SaveRegINI(const QString& key, int value);

    // The same through a declared key (Settings.h): its name and its default.
    template <typename T> T Read(const settings::Key<T>& key) const {
        return ReadRegINI(key.name, key.Default());
    }
    template <typename T> bool Save(const settings::Key<T>& key, const T& value) {
        return SaveRegINI(key.name, value);
    }

    // Told about every option that could not be saved (not for an empty key name): the
    // option's name and the store's file. The window says so in its log.
    using SaveFailureHandler = std::function<void(const QString& key, const QString& store)>;
    void SetSaveFailureHandler(SaveFailureHandler handler) { fOnSaveFailure = std::move(handler); }
    // Told, once per option and store, about a stored value too long to be read (over
    // 1 MiB), which reads as absent; and once about a store that cannot be read at all (a
    // pipe, a device or a folder in its place, a file over 16 MiB, no permission), whose
    // options read as absent until it can be read again: one line for the window's log.
    using ReadProblemHandler = std::function<void(const QString& text)>;
    void SetReadProblemHandler(ReadProblemHandler handler) { fOnReadProblem = std::move(handler); }

    // The INI file, or nullptr before Loaded. Named after the executable, it is beside the
    // executable, or in the per-user configuration folder when the executable's folder cannot
    // be written (IniLocation.h); IniFileName keeps the name beside the executable.
    TIniFile* IniFile() const { return fIniFile.get(); }

    // INI file naming. Any text other than the placeholder switches TypeIniName to
    // asCustom and is then the file name, unchanged; the placeholder (or asAppIniName)
    // names the file after the executable.
    QString IniFileName() const { return fIniFileName; }
    void SetIniFileName(const QString& value);
    TApplicationIniName TypeIniName() const { return fTypeIniName; }
    void SetTypeIniName(TApplicationIniName value);

    bool RestoreOnlyPosition() const { return fRestoreOnlyPosition; }
    void SetRestoreOnlyPosition(bool value) { fRestoreOnlyPosition = value; }
    // Positions in the option store (true) or in the INI file (false).
    bool UseRegistry() const { return fUseRegistry; }
    void SetUseRegistry(bool value) { fUseRegistry = value; }
    QString Version() const { return QStringLiteral("1.3"); }

    // The executable's file name less a trailing ".exe"; names the option store.
    const QString& BaseName() const { return fBaseName; }
    // The option store (program key and the per-window subkeys).
    TRegStore OptionStore() const { return TRegStore::ForBaseName(fBaseName); }
    QObject* MasterForm() const { return fMasterForm; }

    // The window whose position is remembered (the owner form seen through a small view).
    // Without one the position calls only keep their flags.
    void SetFormWindow(std::unique_ptr<IFormWindow> window) { fWindow = std::move(window); }

    // Window position memory. The owner's show runs RestorePos before the owner's own show
    // handling; its destruction runs SavePos after a restore. Values live under the
    // option-store subkey named after the owner (PositionKey) as decimal text:
    // "maximized" (0 normal, 1 minimised, 2 maximised), "Width", "Height", "Top", "Left";
    // or, with UseRegistry false, as integers "Top", "Left", "Width", "Height" in the INI
    // file section named after the owner (no window state).
    //
    // RestorePos: maximised when "maximized" is 2; otherwise the stored size (unless
    // RestoreOnlyPosition) and then the stored top and left, each absent value giving the
    // current size or the centre of the primary screen. A stored frame that is no longer on
    // the screens' available area (a monitor gone, another scale) is moved onto it, and
    // shrunk when larger (KeepOnScreen); one that is on it is applied as stored.
    virtual void RestorePos();
    // Stores the window's state and bounds, once a position was restored or reset.
    virtual void SavePos();
    // Centres the window on the primary screen and allows SavePos; writes nothing.
    virtual void ResetPos();
    // The option-store subkey of this form's position: the owner's name, followed by "_"
    // and the INI file name when that is custom.
    QString PositionKey() const;

    // Start with the session: the autostart entry named RunEntryName that starts
    // CustomRunAppName, or the running executable when that is blank.
    bool StartWithWindows();
    void SetStartWithWindows(bool value);
    QString CustomRunAppName() const { return fCustomRunAppName; }
    void SetCustomRunAppName(const QString& value) { fCustomRunAppName = value; }
    // The file name part of CustomRunAppName without its extension; when that is blank, the
    // executable's base name.
    QString RunEntryName() const;

    // True when the user may administer this machine (see IsUserAdmin).
    bool IsWindowsAdmin() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool bPosCanSave = false;
    bool bWasReadPos = false;

private:
    void HookForm();
    void UnhookForm();
    void OwnerDestroyed();
    // Runs a position call from a hook; its errors go to the error box, not further.
    template <typename F> void RunHooked(F&& call);
    bool SaveValue(const QString& key, const RegValue& value);
    // The stored value, or nothing when absent, too long or the store cannot be read (both
    // reported); `unreadable` (may be null) tells the last two apart from absent.
    std::optional<RegValue> ReadValue(const QString& subkey, const QString& key,
                                      bool* unreadable = nullptr) const;
    QString FormName() const;
    int ReadPosValue(const QString& name, int def) const;
    bool SavePosValue(const QString& name, int value);

    QString fExecutablePath;
    QString fBaseName;
    QString fIniFileName = kAppIniPlaceholder;
    TApplicationIniName fTypeIniName = asAppIniName;
    QObject* fMasterForm = nullptr;
    bool fUseRegistry = true;
    bool fRestoreOnlyPosition = false;
    bool fLoaded = false;
    bool fHooked = false;
    bool fStartWithWindows = false;
    QString fCustomRunAppName;
    std::unique_ptr<TIniFile> fIniFile;
    SaveFailureHandler fOnSaveFailure;
    ReadProblemHandler fOnReadProblem;
    mutable QSet<QString> fReportedTooLong;    // subkey and name, already reported
    mutable QSet<QString> fReportedUnreadable; // stores reported unreadable, until readable
    std::unique_ptr<IFormWindow> fWindow;
};

// The executable's file name less a trailing ".exe" (only when present).
QString ExecutableBaseName(const QString& executablePath);
// The INI file named after the executable: its folder + base name + ".ini".
QString ExecutableIniPath(const QString& executablePath);

} // namespace tw
