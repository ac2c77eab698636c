// The bare window of the benchmarks: a QMainWindow whose central widget is a QTextEdit,
// 720x740 like the program's window, in an executable that links Qt Widgets and nothing else.
// It ends right after its first paint (start-up), or stays open with --stay (idle memory).

#include "FirstPaint.h"

#include <QApplication>
#include <QMainWindow>
#include <QTextEdit>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tw::bench::FirstPaint firstPaint;
    if (!QCoreApplication::arguments().contains(QStringLiteral("--stay")))
        app.installEventFilter(&firstPaint);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("bare"));
    w.setCentralWidget(new QTextEdit);
    w.resize(720, 740);
    w.show();
    return QApplication::exec();
}
