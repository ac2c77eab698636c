#pragma once
// The once-per-run update check and its status panel: asks the updater whether a newer
// version exists and shows the call to action, the current-version text, or that the check
// could not be made.

#include "Updater.h"

#include <QObject>
#include <functional>
#include <memory>

namespace tw {

// What the check asks of the window's status panel.
class IUpdateView {
public:
    virtual ~IUpdateView() = default;
    // The blinking call to action (HTML), dark appearance, button face on.
    virtual void ShowCallToAction(const QString& html) = 0;
    // The plain current-version text; appearance unchanged.
    virtual void ShowCurrentVersion(const QString& text) = 0;
    // The check could not be made (no answer, or no control file to believe): `text` in
    // grey, `reason` as its tooltip; appearance otherwise unchanged.
    virtual void ShowCheckFailed(const QString& text, const QString& reason) = 0;
};

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    // `updateChecked` is the program-wide flag (cleared by the forced re-check);
    // `serverAddress` gives the update server's address at the time of each check;
    // `ownVersionText` is the program's version text ("ver.1.0.0.18").
    // `updater` does the checks.
    UpdateCheck(IUpdateView& view, bool& updateChecked, std::function<QString()> serverAddress,
                std::unique_ptr<Updater> updater, QString ownVersionText,
                QObject* parent = nullptr);

    // Runs once per run (until the flag is cleared). The window stays responsive; `done`
    // runs when the panel shows the answer (at once when the check is not due). A call
    // while a check is running only adds `done` to that check.
    void CheckForUpdate(std::function<void()> done = {});

    bool Running() const { return running_; }
    bool UpdateAvailable() const { return updateAvailable_; }
    const QString& NewVersionText() const { return newVersionText_; }
    // Why the last check found nothing to install (for the log of a curious developer).
    const QString& LastReason() const { return lastReason_; }
    // The control file's address on the configured server; invalid when it is no address.
    QUrl ControlUrl(QString* reason) const;

private:
    void Answered(const UpdateCheckResult& result);

    IUpdateView& view_;
    bool& updateChecked_;
    std::function<QString()> serverAddress_;
    QString ownVersionText_;
    std::unique_ptr<Updater> updater_;
    bool running_ = false;
    bool updateAvailable_ = false;
    QString newVersionText_;
    QString lastReason_;
    QList<std::function<void()>> waiting_;
};

} // namespace tw
