// Helper of tst_production_kill: a production run on a fake runner that finds a new board as
// soon as the last one has gone, every fifth one failing, and writes the run's record into
// <folder>. After each board (its line in the record, then the tally) it prints the number of
// boards done so far, one line each, until it is killed or the boards run out.
//
//   productionwriter <folder>

#include "FakeLog.h"
#include "FakeProductionView.h"
#include "FakeRunner.h"
#include "ProductionRun.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

using namespace tw;
using tw::test::FakeRunner;

namespace {

constexpr int kBoards = 20000;

FakeRunner::Script Chip() {
    return FakeRunner::Output({QStringLiteral("ST-LINK SN  : 066DFF575251717867154417\n"
                                              "Device ID   : 0x413\n"
                                              "Device name : STM32F405xx/F407xx/F415xx/F417xx\n")});
}

class CountingView : public test::FakeProductionView {
public:
    explicit CountingView(test::FakeLog& log) : mLog(log) {}
    void ShowTally(const ProductionTally& tally) override {
        std::printf("%d\n", tally.passed + tally.failed);
        std::fflush(stdout);
        mLog.Clear();
    }

private:
    test::FakeLog& mLog;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: productionwriter <folder>\n");
        return 1;
    }
    FakeRunner runner;
    for (int board = 1; board <= kBoards; ++board) {
        FakeRunner::Script upload =
            FakeRunner::Output({QStringLiteral("File download complete\n")});
        if (board % 5 == 0) {
            upload = FakeRunner::Output({QStringLiteral("Error: failed to download the File\n")});
            upload.result = FakeRunner::Exit(1);
        }
        FakeRunner::Script gone =
            FakeRunner::Output({QStringLiteral("Error: No STM32 target found!\n")});
        gone.result = FakeRunner::Exit(1);
        runner.scripts << Chip() << Chip() << upload << gone;
    }
    test::FakeLog log;
    CountingView view(log);
    ProductionRun run(log, runner, view);
    run.SetPollIntervalMs(0);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QFile firmware(folder + QStringLiteral("/firmware.bin"));
    if (!firmware.open(QIODevice::WriteOnly) || firmware.write("image") != 5)
        return 1;
    firmware.close();
    ProductionRequest request;
    request.upload.firmwareFile = firmware.fileName();
    request.tools = ToolsInUse(folder + QStringLiteral("/program/"));
    request.recordFolder = folder + QStringLiteral("/records");
    request.readUniqueId = false;
    if (!run.Arm(request))
        return 2;
    return app.exec();
}
