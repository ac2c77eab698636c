#pragma once
// The updater's dialog "Tarnwick Updater": checks as soon as it opens, shows the running
// and the offered version, downloads with a progress bar, installs, and asks the window to
// restart the program. The default button (Enter) always takes the next step.

#include "Updater.h"

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tw {

class WebUpdateWizard : public QDialog {
    Q_OBJECT
public:
    enum class Step { Checking, Offer, Downloading, Downloaded, Installed, Finished };

    // `updater` does the work. `controlUrl` may be invalid: `urlReason` then says why.
    // `targetExecutable` is the file the new version replaces.
    WebUpdateWizard(std::unique_ptr<Updater> updater, const QUrl& controlUrl,
                    const QString& urlReason, QString targetExecutable, QWidget* parent = nullptr);

    void SetPicture(const QPixmap& picture);

    Step CurrentStep() const { return step_; }
    // True once the new version is in place: the caller restarts the program.
    bool Installed() const { return step_ == Step::Installed; }
    QString StatusText() const;

    QPushButton* NextButton() const { return btnNext_; }

protected:
    void reject() override;

private:
    void Start();
    void Checked(const UpdateCheckResult& result);
    void Next();
    void Downloaded(bool ok, const QString& reason);
    void Finish(const QString& text);
    void SetStep(Step step, const QString& status);

    std::unique_ptr<Updater> updater_;
    QUrl controlUrl_;
    QString urlReason_;
    QString targetExecutable_;
    Step step_ = Step::Checking;
    QLabel* picture_;
    QLabel* lbStatus_;
    QLabel* lbVersions_;
    QProgressBar* progress_;
    QPushButton* btnNext_;
    QPushButton* btnCancel_;
};

} // namespace tw
