// The programmer's command lines: whatever the firmware path, the port and the start address
// hold, the argument list is the one built for plain stand-in values with the stand-ins
// replaced by the texts, so each text stays one argument (or one piece of "port=") and adds
// or removes nothing.
#include "CliContract.h"
#include "FuzzInput.h"

namespace {

const QString kFile = QStringLiteral("\x01"
                                     "file");
const QString kPort = QStringLiteral("\x01"
                                     "port");
const QString kStart = QStringLiteral("\x01"
                                      "start");

QStringList Substituted(QStringList args, const QString& file, const QString& port,
                        const QString& start) {
    for (QString& arg : args) {
        if (arg.startsWith(kFile))
            arg = file;
        else if (arg == kStart)
            arg = start;
        else if (arg == QStringLiteral("port=") + kPort)
            arg = QStringLiteral("port=") + port;
    }
    return args;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw::fuzz::Pieces pieces(data, size);
    const QString file = pieces.NextText();
    const QString port = pieces.NextText();
    const QString start = pieces.NextText();
    const bool verify = !pieces.Next().isEmpty();
    // The stand-in keeps the one property of the path the command depends on.
    const QString fileStandIn =
        kFile + (tw::IsRawBinary(file) ? QStringLiteral(".bin") : QString());
    for (tw::Transport transport : {tw::Transport::SWD, tw::Transport::UART}) {
        const QStringList args = tw::UploadArguments(transport, port, file, verify, start);
        const QStringList expected = Substituted(
            tw::UploadArguments(transport, kPort, fileStandIn, verify, kStart), file, port, start);
        if (args != expected)
            tw::fuzz::Fail("upload arguments depend on the texts' content",
                           args.join(QLatin1Char('|')));
    }
    const QStringList reset = tw::ResetArguments(start);
    if (reset != Substituted(tw::ResetArguments(kStart), file, port, start))
        tw::fuzz::Fail("reset arguments depend on the start address", reset.join(QLatin1Char('|')));
    return 0;
}
