#include "AppState.h"
#include "CommandLineMode.h"
#include "InfoOptions.h"
#include "LogColors.h"
#include "MessageBox.h"
#include "OrvToolsGui.h"
#include "mainwindow.h"
#include "platform/FontConfigWarmUp.h"
#include "platform/HomeFolder.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    // Every folder of the program is built on the home folder: it is settled first.
    const bool homeKnown = tw::platform::EnsureHomeFolder();
    // Subcommands run without any window (over SSH, in scripts and CI).
    if (tw::IsCommandLineMode(argc, argv)) {
        if (!homeKnown) {
            std::fputs("Tarnwick: the home folder is unknown: HOME is not set and the user "
                       "database names no home folder for this user\n",
                       stderr);
            return tw::cli_exit::kBadInput;
        }
        return tw::RunCommandLineMode(argc, argv);
    }
    if (const std::optional<int> exitCode = tw::RunInfoOptions(argc, argv))
        return *exitCode;
    // Without a display the window cannot open; say what works instead of Qt's abort.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("Tarnwick: no display for the window; the subcommands (upload, check, erase, "
                   "reset, info) need none: Tarnwick --help\n",
                   stderr);
        return 1;
    }
    tw::platform::FontConfigWarmUp fonts; // meanwhile the application connects to the display
    QApplication app(argc, argv);
    fonts.Wait();
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    tw::InstallWidgetMessageBoxes();
    tw::RegisterFontSubstitutes();
    if (!homeKnown) {
        tw::ShowMessageBox(
            QStringLiteral("The home folder is unknown: HOME is not set and the user "
                           "database names no home folder for this user."),
            tw::kCaptionError, tw::MB_ICONERROR);
        return 1;
    }
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, [] { tw::RequestTermination(); });

    QStringList args = QApplication::arguments();
    args.removeFirst();
    const tw::CommandLine commandLine(args);
    tw::MainWindow w(commandLine);
    w.show();
    return QApplication::exec();
}
