// Helper of tst_killwrite: writes one of the program's files with the program's own write
// code, either once (version 0 or 1, to learn the two versions' bytes) or over and over,
// alternating the two versions, until it is killed.
//
//   killwriter <mode> <folder> 0|1     one write of that version; exit code 2: it failed
//   killwriter <mode> <folder> serve   writers on request, see main()

#include "FileReplace.h"
#include "IniFile.h"
#include "RegStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace tw;

namespace {

// Large enough that one write takes a few milliseconds, so kills land inside writes. The
// settings files are parsed before every write, slowly for values this long; theirs are
// shorter to keep the rounds quick.
int gSize = 1 << 20;
constexpr int kParsedSize = 64 << 10;

// The payload of a version: printable, different in every line between the versions.
QByteArray MakePayload(int version) {
    QByteArray bytes;
    bytes.reserve(gSize);
    for (int line = 0; bytes.size() < gSize; ++line)
        bytes += QByteArray::number(line * 2 + version).rightJustified(10, 'v' - version) +
                 QByteArray(53, char('a' + version));
    return bytes;
}

// Made once, so the writes follow each other with nothing in between.
const QByteArray& Payload(int version) {
    static const QByteArray versions[2] = {MakePayload(0), MakePayload(1)};
    return versions[version & 1];
}

const QString& PayloadText(int version) {
    static const QString versions[2] = {QString::fromLatin1(Payload(0)),
                                        QString::fromLatin1(Payload(1))};
    return versions[version & 1];
}

QString Target(const QString& folder, const QString& mode) {
    static const std::map<QString, QString> names = {
        {QStringLiteral("replace"), QStringLiteral("data.bin")},
        {QStringLiteral("copy"), QStringLiteral("copy.bin")},
        {QStringLiteral("optionstore"), QStringLiteral("Tarnwick.reg")},
        {QStringLiteral("ini"), QStringLiteral("Tarnwick.ini")},
    };
    const auto it = names.find(mode);
    return it == names.end() ? QString() : folder + QLatin1Char('/') + it->second;
}

// One write of `version`; false when the write failed.
using Writer = std::function<bool(int version)>;

Writer MakeWriter(const QString& mode, const QString& target, const QString& sourceFolder) {
    if (mode == QStringLiteral("replace"))
        return [=](int v) { return WriteFileAtomically(target, Payload(v)); };
    if (mode == QStringLiteral("copy")) {
        // The sources live outside the watched folder, written once.
        for (int v : {0, 1}) {
            const QString source = sourceFolder + QStringLiteral("/source%1.bin").arg(v);
            if (!QFile::exists(source))
                WriteFileAtomically(source, Payload(v));
        }
        return [=](int v) {
            QString error;
            const bool ok = CopyFileAtomically(
                sourceFolder + QStringLiteral("/source%1.bin").arg(v), target, &error);
            if (!ok)
                std::fprintf(stderr, "%s\n", qPrintable(error));
            return ok;
        };
    }
    if (mode == QStringLiteral("optionstore"))
        return [=](int v) {
            TRegStore store(target, QStringLiteral("Tarnwick"));
            return store.Write(QStringLiteral("Form1"), QStringLiteral("Notes"),
                               RegValue::String(PayloadText(v)));
        };
    if (mode == QStringLiteral("ini"))
        return [=](int v) {
            try {
                TIniFile(target).WriteString(QStringLiteral("Notes"), QStringLiteral("Text"),
                                             PayloadText(v));
                return true;
            } catch (const TIniFileError&) {
                return false;
            }
        };
    return {};
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: killwriter <mode> <folder> 0|1|serve\n");
        return 1;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString target = Target(folder, mode);
    const Writer write =
        target.isEmpty() ? Writer() : MakeWriter(mode, target, folder + QStringLiteral("/.."));
    if (!write) {
        std::fprintf(stderr, "unknown mode %s\n", argv[1]);
        return 1;
    }
    if (mode == QStringLiteral("optionstore") || mode == QStringLiteral("ini"))
        gSize = kParsedSize;
    PayloadText(0);
    if (std::strcmp(argv[3], "serve") != 0)
        return write(std::atoi(argv[3])) ? 0 : 2;

    // One writer per "write" line, forked (much quicker than starting a program); its
    // process id is printed for the killer. A "wait" line waits for it to end and prints
    // "killed" or "exited <code>". A "time" line makes four writes here and prints the
    // microseconds one took on average (0 when one failed).
    char line[64];
    pid_t child = -1;
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strcmp(line, "write\n") == 0) {
            child = fork();
            if (child == 0)
                for (int v = 0;; v ^= 1)
                    if (!write(v))
                        _exit(2);
            std::printf("%d\n", int(child));
        } else if (std::strcmp(line, "time\n") == 0) {
            QElapsedTimer timer;
            timer.start();
            bool ok = true;
            for (int v = 0; v < 4; ++v)
                ok = write(v & 1) && ok;
            std::printf("%lld\n", ok ? timer.nsecsElapsed() / 4000 : 0LL);
        } else if (std::strcmp(line, "wait\n") == 0) {
            int status = 0;
            if (child <= 0 || waitpid(child, &status, 0) != child)
                std::printf("exited -1\n");
            else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                std::printf("killed\n");
            else
                std::printf("exited %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            child = -1;
        }
        std::fflush(stdout);
    }
    return 0;
}
