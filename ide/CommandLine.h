#pragma once
// The command line and the mode it asks for, read once by the program's entry and handed to
// the main window. The IDE starts the program with four arguments: the build output's base
// path (without extension), the project folder, the project name and the build configuration;
// a file manager starts it with the firmware file to open.

#include <QString>
#include <QStringList>
#include <initializer_list>

namespace tw {

struct CommandLine {
    // Reads the arguments without the program's name; missing ones read as empty text and
    // arguments beyond the fourth are ignored. Implicit, so a window can be made from the
    // argument list directly.
    CommandLine(const QStringList& args = {}); // NOLINT(google-explicit-constructor)
    CommandLine(std::initializer_list<QString> args) : CommandLine(QStringList(args)) {}

    QString BuildBase;   // first argument, unchanged
    QString ProjectDir;  // second argument with "/" appended
    QString ProjectName; // third argument
    QString BuildConfig; // fourth argument

    // IDE mode: every one of the four values is non-blank after trimming. The project folder
    // always ends in "/", so an empty second argument alone does not prevent it.
    bool IdeMode = false;

    // A single non-blank argument: the file the manual window opens with, as a file manager
    // passes it (relative names are taken from the current folder). Empty otherwise.
    QString FileToOpen;

    // Why FileToOpen cannot be opened ("" when it can): it is missing, or is no .hex, .bin
    // or .elf file.
    QString FileToOpenProblem() const;

    QString ElfFile() const { return BuildBase + QStringLiteral(".elf"); }
    QString MapFile() const { return BuildBase + QStringLiteral(".map"); }
};

} // namespace tw
