// The update helper: the network half of the program's updater, in a process of its own so
// that the window never loads the network and TLS libraries. It reads commands from its
// standard input and writes events to its standard output, one JSON object per line (see
// UpdateHelperProtocol.h), and ends when its input ends.

#include "UpdateHelperProtocol.h"
#include "WebUpdate.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace tw;
namespace helper = tw::update_helper;

// The request the events belong to: the "id" of the last check or download command.
QJsonValue currentId;

void Send(QJsonObject event) {
    event.insert(QStringLiteral("id"), currentId);
    const QByteArray line = helper::Line(event);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// Starts from the serial the window's process knows and reports each higher one it accepts.
class ReportedSerial : public IUpdateSerialStore {
public:
    explicit ReportedSerial(qint64 serial) : serial_(serial) {}
    std::optional<qint64> LastSerial() const override { return serial_; }
    void SetLastSerial(qint64 serial) override {
        serial_ = serial;
        Send({{QStringLiteral("event"), QStringLiteral("serial")},
              {QStringLiteral("serial"), QString::number(serial)}});
    }

private:
    qint64 serial_;
};

void Command(WebUpdate& web, const QByteArray& line) {
    const QJsonObject command = helper::Parse(line);
    const QString name = command.value(QStringLiteral("cmd")).toString();
    if (name == QLatin1String("check") || name == QLatin1String("download")) {
        web.Abort(); // what it ends is still reported under its own id
        currentId = command.value(QStringLiteral("id"));
    }
    if (name == QLatin1String("check"))
        web.Check(QUrl(command.value(QStringLiteral("url")).toString(), QUrl::StrictMode));
    else if (name == QLatin1String("download"))
        web.Download(command.value(QStringLiteral("target")).toString());
    else if (name == QLatin1String("abort"))
        web.Abort();
    else
        std::fprintf(stderr, "%s: unknown command ignored\n", qPrintable(helper::kHelperName));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    UpdateConfig config;
    qint64 lastSerial = 0;
    QString reason;
    if (!helper::ConfigOf(arguments, &config, &lastSerial, &reason)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(helper::kHelperName), qPrintable(reason));
        return 64;
    }
    config.serials = std::make_shared<ReportedSerial>(lastSerial);

    WebUpdate web(config);
    QObject::connect(&web, &Updater::checked,
                     [](const UpdateCheckResult& result) { Send(helper::CheckedEvent(result)); });
    QObject::connect(&web, &Updater::progress, [](qint64 received, qint64 total) {
        Send({{QStringLiteral("event"), QStringLiteral("progress")},
              {QStringLiteral("received"), QString::number(received)},
              {QStringLiteral("total"), QString::number(total)}});
    });
    QObject::connect(&web, &Updater::downloaded, [&web](bool ok, const QString& why) {
        QJsonObject event{{QStringLiteral("event"), QStringLiteral("downloaded")},
                          {QStringLiteral("ok"), ok}};
        if (ok)
            event.insert(QStringLiteral("file"), web.TakeVerifiedDownload());
        else
            event.insert(QStringLiteral("reason"), why);
        Send(event);
    });

    // Commands are read as they arrive, on the one thread the updater runs on; the end of the
    // input ends the helper.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &web, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            return;
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, qsizetype(n));
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.size() <= helper::kMaxLineBytes)
                Command(web, line);
        }
        if (pending.size() > helper::kMaxLineBytes)
            pending.clear(); // no command is that long
    });
    const int code = QCoreApplication::exec();
    return code;
}
