#include "UpdateCheck.h"

#include "UpdateVersion.h"

#include <QTimer>

namespace tw {

UpdateCheck::UpdateCheck(IUpdateView& view, bool& updateChecked,
                         std::function<QString()> serverAddress, std::unique_ptr<Updater> updater,
                         QString ownVersionText, QObject* parent)
    : QObject(parent), view_(view), updateChecked_(updateChecked),
      serverAddress_(std::move(serverAddress)), ownVersionText_(std::move(ownVersionText)),
      updater_(std::move(updater)) {
    connect(updater_.get(), &Updater::checked, this, &UpdateCheck::Answered);
}

QUrl UpdateCheck::ControlUrl(QString* reason) const {
    return ControlFileAddress(serverAddress_(), reason);
}

void UpdateCheck::CheckForUpdate(std::function<void()> done) {
    if (done)
        waiting_.append(std::move(done));
    if (running_)
        return;
    if (updateChecked_) {
        const auto waiting = std::exchange(waiting_, {});
        for (const auto& f : waiting)
            f();
        return;
    }
    updateChecked_ = true;
    running_ = true;
    QString reason;
    const QUrl url = ControlUrl(&reason);
    if (url.isEmpty()) {
        UpdateCheckResult result;
        result.reason = reason;
        QTimer::singleShot(0, this, [this, result] { Answered(result); });
        return;
    }
    updater_->Check(url); // an address not allowed answers "no" at once
}

void UpdateCheck::Answered(const UpdateCheckResult& result) {
    running_ = false;
    updater_->Release(); // nothing more is asked of it until the next check
    updateAvailable_ = result.available;
    newVersionText_ = result.newVersionText;
    lastReason_ = result.reason;
    if (CallsForUpdate(updateAvailable_, ownVersionText_, newVersionText_))
        view_.ShowCallToAction(CallToActionHtml(newVersionText_));
    else if (result.answered)
        view_.ShowCurrentVersion(kCurrentVersionPanelText);
    else
        view_.ShowCheckFailed(kCheckFailedPanelText, CheckFailedTooltip(result.reason));
    const auto waiting = std::exchange(waiting_, {});
    for (const auto& f : waiting)
        f();
}

} // namespace tw
