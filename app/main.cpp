#include "AppState.h"
#include "InfoOptions.h"
#include "LogColors.h"
#include "MessageBox.h"
#include "OrvToolsGui.h"
#include "mainwindow.h"
#include "platform/HomeFolder.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    if (const std::optional<int> exitCode = tw::RunInfoOptions(argc, argv))
        return *exitCode;
    // Every folder of the program is built on the home folder: it is settled first.
    const bool homeKnown = tw::platform::EnsureHomeFolder();
    QApplication app(argc, argv);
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
