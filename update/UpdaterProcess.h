#pragma once
// The updater the window uses: the update helper does the network work in a process of its
// own (the network and TLS libraries stay out of the window's process), this side keeps the
// serial store, owns the verified download and installs it.

#include "Updater.h"

#include <QJsonObject>
#include <QProcess>

namespace tw {

// The update helper that came with `program`: beside it, or in the package's private folder
// relative to it. Empty when there is none.
QString UpdateHelperOf(const QString& program);
// The update helper the program at `executable` uses: the one that came with it, with the
// running process, or the one installed in the package's private folder. Empty when there is
// none.
QString FindUpdateHelper(const QString& executable);

class UpdaterProcess : public Updater {
    Q_OBJECT
public:
    // `helper` is the helper's path; an empty or missing one makes every check and download
    // fail with a reason.
    UpdaterProcess(UpdateConfig config, QString helper, QObject* parent = nullptr);
    ~UpdaterProcess() override;

    void Check(const QUrl& controlUrl) override;
    void Download(const QString& targetExecutable) override;
    bool Install(QString* reason) override;
    void Abort() override;
    bool Busy() const override { return pending_ != Pending::None; }

    void Release() override;

private:
    enum class Pending { None, Check, Download };

    bool Start(QString* reason);
    void EndHelper(); // closes its input and waits (briefly) for its end
    void Send(const QJsonObject& command);
    void Read();
    void Event(const QJsonObject& event);
    void Ended();
    void Finish(const QString& reason); // ends the pending request with a failure
    void Discard();                     // removes a download that was not installed

    QString helper_;
    QProcess process_;
    QByteArray buffer_;
    Pending pending_ = Pending::None;
    bool released_ = false; // the helper was told to end (its input is closed)
    int abortedId_ = 0;     // a download being aborted, until the helper reports its end
    int requestId_ = 0;     // of the running (or last) request; the helper echoes it
};

} // namespace tw
