#include "AppState.h"
#include "InfoOptions.h"
#include "LogColors.h"
#include "OrvToolsGui.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    if (const std::optional<int> exitCode = tw::RunInfoOptions(argc, argv))
        return *exitCode;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    tw::InstallWidgetMessageBoxes();
    tw::RegisterFontSubstitutes();
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, [] { tw::RequestTermination(); });

    QStringList args = QApplication::arguments();
    args.removeFirst();
    const tw::CommandLine commandLine(args);
    tw::MainWindow w(commandLine);
    w.show();
    return QApplication::exec();
}
