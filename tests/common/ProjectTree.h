#pragma once
// A small project tree as a user's project folder holds it: hidden files, build output,
// empty folders, a read-only file, names with Polish letters, a link to a file and a link
// that points back up the tree.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include "ProcessRunner.h"

namespace tw::test {

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Makes the tree under `root`; returns the names an archive of it must list (folders end
// with "/").
inline QStringList MakeProjectTree(const QString& root) {
    const QDir d(root);
    const auto file = [&](const QString& name, const QByteArray& bytes) {
        WriteFile(d.filePath(name), bytes);
    };
    file(".cproject", "<?xml version=\"1.0\"?><cproject/>\n");
    file(".settings/language.settings.xml", "<project/>\n");
    file("Core/Src/main.c", QByteArray("int main(void) { for (;;) {} }\n").repeated(200));
    file("Core/Src/źródło_główne.c", "/* zażółć gęślą jaźń */\n");
    file("Debug/Blink.elf", QByteArray(70000, '\x7f'));
    file("Release/Blink.map", "Memory Configuration\n");
    file("readonly.ld", "MEMORY { }\n");
    QFile::setPermissions(d.filePath("readonly.ld"),
                          QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    d.mkpath("empty/nested empty");
    QFile::link("Core/Src/main.c", d.filePath("main_link.c"));
    QFile::link("..", d.filePath("Core/up"));
    return {".cproject",
            ".settings/",
            ".settings/language.settings.xml",
            "Core/",
            "Core/Src/",
            "Core/Src/main.c",
            "Core/Src/źródło_główne.c",
            "Core/up",
            "Debug/",
            "Debug/Blink.elf",
            "Release/",
            "Release/Blink.map",
            "empty/",
            "empty/nested empty/",
            "main_link.c",
            "readonly.ld"};
}

// Runs an Info-ZIP tool; returns its exit code and output. Started through the program's
// own runner (posix_spawn): a fork of this multi-threaded test would stop ThreadSanitizer.
inline int RunInfoZip(const QString& program, const QStringList& args, QString* output) {
    QString text;
    const RunResult r = DefaultProcessRunner().Run(
        program, args, {}, [&](const QString& chunk) { text += chunk; },
        RunLimits{.timeoutMs = 120000});
    if (output)
        *output = text;
    return r.end == RunResult::End::Exited ? r.exitCode : -1;
}

// The entry names of an archive as Info-ZIP's zipinfo lists them, sorted.
inline QStringList InfoZipNames(const QString& archive) {
    QString out;
    if (RunInfoZip("unzip", {"-Z1", archive}, &out) != 0)
        return {QStringLiteral("<unzip failed: %1>").arg(out)};
    QStringList names = out.split('\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

} // namespace tw::test
