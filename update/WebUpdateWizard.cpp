#include "WebUpdateWizard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {

WebUpdateWizard::WebUpdateWizard(std::unique_ptr<Updater> updater, const QUrl& controlUrl,
                                 const QString& urlReason, QString targetExecutable,
                                 QWidget* parent)
    : QDialog(parent), updater_(std::move(updater)), controlUrl_(controlUrl), urlReason_(urlReason),
      targetExecutable_(std::move(targetExecutable)) {
    setObjectName(QStringLiteral("WebUpdateWizard1"));
    setWindowTitle(QStringLiteral("Tarnwick Updater"));
    setModal(true);
    setMinimumSize(460, 200);

    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("imgWizard"));
    picture_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    picture_->setMinimumWidth(64);
    lbStatus_ = new QLabel(this);
    lbStatus_->setObjectName(QStringLiteral("lbStatus"));
    lbStatus_->setWordWrap(true);
    lbStatus_->setTextFormat(Qt::PlainText);
    lbVersions_ = new QLabel(this);
    lbVersions_->setObjectName(QStringLiteral("lbVersions"));
    lbVersions_->setTextFormat(Qt::PlainText);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("barDownload"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    btnNext_ = new QPushButton(QStringLiteral("Next"), this);
    btnNext_->setObjectName(QStringLiteral("btnNext"));
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));

    auto* text = new QVBoxLayout;
    text->addWidget(lbStatus_);
    text->addWidget(lbVersions_);
    text->addStretch(1);
    text->addWidget(progress_);
    auto* body = new QHBoxLayout;
    body->addWidget(picture_);
    body->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnNext_);
    buttons->addWidget(btnCancel_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(body, 1);
    all->addLayout(buttons);

    connect(btnNext_, &QPushButton::clicked, this, &WebUpdateWizard::Next);
    connect(btnCancel_, &QPushButton::clicked, this, &WebUpdateWizard::reject);
    connect(updater_.get(), &Updater::checked, this, &WebUpdateWizard::Checked);
    connect(updater_.get(), &Updater::progress, this, [this](qint64 received, qint64 total) {
        progress_->setValue(total > 0 ? int(received * 100 / total) : 0);
    });
    connect(updater_.get(), &Updater::downloaded, this, &WebUpdateWizard::Downloaded);

    lbVersions_->setText(
        QStringLiteral("Installed version: %1").arg(updater_->Config().ownVersion));
    // The check starts as soon as the dialog is up.
    QTimer::singleShot(0, this, &WebUpdateWizard::Start);
    SetStep(Step::Checking, QStringLiteral("Checking for a new version..."));
}

void WebUpdateWizard::SetPicture(const QPixmap& picture) {
    picture_->setPixmap(picture);
}

QString WebUpdateWizard::StatusText() const {
    return lbStatus_->text();
}

void WebUpdateWizard::SetStep(Step step, const QString& status) {
    step_ = step;
    lbStatus_->setText(status);
    const bool next = step == Step::Offer || step == Step::Downloaded;
    btnNext_->setVisible(next);
    btnNext_->setEnabled(next);
    btnNext_->setText(step == Step::Downloaded ? QStringLiteral("Install && restart")
                                               : QStringLiteral("Download"));
    btnCancel_->setText(step == Step::Finished ? QStringLiteral("Close")
                                               : QStringLiteral("Cancel"));
    progress_->setVisible(step == Step::Downloading || step == Step::Downloaded);
    QPushButton* def = next ? btnNext_ : btnCancel_;
    def->setDefault(true);
    def->setAutoDefault(true);
    (next ? btnCancel_ : btnNext_)->setDefault(false);
    def->setFocus();
}

void WebUpdateWizard::Start() {
    if (!controlUrl_.isValid()) {
        Finish(QStringLiteral("The update server's address is not usable: ") + urlReason_ +
               QStringLiteral(". The program is unchanged."));
        return;
    }
    updater_->Check(controlUrl_);
}

void WebUpdateWizard::Checked(const UpdateCheckResult& result) {
    if (!result.newVersionText.isEmpty())
        lbVersions_->setText(QStringLiteral("Installed version: %1\nVersion on the server: %2")
                                 .arg(updater_->Config().ownVersion, result.newVersionText));
    if (!result.available) {
        Finish(QStringLiteral("No update is installed: ") + result.reason +
               QStringLiteral(". The program is unchanged."));
        return;
    }
    SetStep(Step::Offer, QStringLiteral("Version %1 is available (%2 bytes).")
                             .arg(result.newVersionText)
                             .arg(result.info.size));
}

void WebUpdateWizard::Next() {
    if (step_ == Step::Offer) {
        progress_->setValue(0);
        SetStep(
            Step::Downloading,
            QStringLiteral("Downloading version %1...").arg(updater_->LastCheck().newVersionText));
        updater_->Download(targetExecutable_);
    } else if (step_ == Step::Downloaded) {
        QString reason;
        if (!updater_->Install(&reason)) {
            Finish(QStringLiteral("The update was not installed: ") + reason +
                   QStringLiteral(". The program is unchanged."));
            return;
        }
        SetStep(Step::Installed, QStringLiteral("Version %1 is installed; the program restarts.")
                                     .arg(updater_->LastCheck().newVersionText));
        accept();
    }
}

void WebUpdateWizard::Downloaded(bool ok, const QString& reason) {
    if (step_ != Step::Downloading)
        return;
    if (!ok) {
        Finish(QStringLiteral("The update was not installed: ") + reason +
               QStringLiteral(". The program is unchanged."));
        return;
    }
    progress_->setValue(100);
    SetStep(Step::Downloaded, QStringLiteral("Version %1 is downloaded and verified.")
                                  .arg(updater_->LastCheck().newVersionText));
}

void WebUpdateWizard::Finish(const QString& text) {
    SetStep(Step::Finished, text);
}

void WebUpdateWizard::reject() {
    // Closing stops a running check or download; a download is then discarded.
    updater_->Abort();
    QDialog::reject();
}

} // namespace tw
