// The update helper: the network half of the program's updater, in a process of its own so
// that the window never loads the network and TLS libraries. It reads commands from its
// standard input and writes events to its standard output, one JSON object per line (see
// UpdateHelperProtocol.h), and ends when its input ends.

#include "UpdateHelperProtocol.h"
#include "WebUpdate.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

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
    qint64 LastSerial() const override { return serial_; }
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

    // Commands arrive on a reading thread and are carried out on the main one, in order.
    std::thread reader([&web] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (qsizetype(line.size()) > helper::kMaxLineBytes)
                continue;
            QMetaObject::invokeMethod(
                &web, [&web, bytes = QByteArray::fromStdString(line)] { Command(web, bytes); },
                Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int code = QCoreApplication::exec();
    reader.join();
    return code;
}
