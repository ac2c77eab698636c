// Test tool for the process runner: performs its arguments as a little script, in order.
//   out N [C]        write N bytes of C (default 'x') in one write
//   seq N            write N bytes of numbered lines "000000001\n" ... (the last may be cut)
//   text S           write S; \n, \r, \t, \\ and \xHH are understood (\x00 gives a zero byte)
//   sleep MS         pause
//   argv             print every argument of this tool as "[arg]", one a line
//   cwd              print the current folder and a line break
//   cwdfile PATH     write the current folder into PATH
//   pidfile PATH     write this process's id into PATH
//   helper PATH      start a helper process that ignores SIGTERM and sleeps for a minute;
//                    its id goes into PATH before this tool goes on
//   exit N           end with exit code N
//   kill             end by SIGKILL
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

void WriteAll(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(1, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::_Exit(2);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

std::string CurrentDir() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view cmd = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : "";
        if (cmd == "out") {
            const long n = std::atol(next);
            char c = 'x';
            if (i + 2 < argc && std::string_view(argv[i + 2]).size() == 1) {
                c = argv[i + 2][0];
                ++i;
            }
            ++i;
            WriteAll(std::string(static_cast<size_t>(n), c));
        } else if (cmd == "seq") {
            const long n = std::atol(next);
            ++i;
            std::string all;
            all.reserve(static_cast<size_t>(n) + 16);
            char line[32];
            for (long k = 1; static_cast<long>(all.size()) < n; ++k) {
                std::snprintf(line, sizeof line, "%09ld\n", k);
                all += line;
            }
            all.resize(static_cast<size_t>(n));
            for (size_t off = 0; off < all.size(); off += 65536)
                WriteAll(std::string_view(all).substr(off, 65536));
        } else if (cmd == "text") {
            WriteAll(Unescape(next));
            ++i;
        } else if (cmd == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(next)));
            ++i;
        } else if (cmd == "argv") {
            for (int k = 1; k < argc; ++k) {
                // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on the
                // "[" + std::string + "]" form, a known false positive.
                std::string shown(1, '[');
                shown.append(argv[k]).append("]\n");
                WriteAll(shown);
            }
        } else if (cmd == "cwd") {
            WriteAll(CurrentDir() + "\n");
        } else if (cmd == "cwdfile") {
            std::ofstream(next) << CurrentDir();
            ++i;
        } else if (cmd == "pidfile") {
            std::ofstream(next) << ::getpid();
            ++i;
        } else if (cmd == "helper") {
            const pid_t helper = ::fork();
            if (helper == 0) {
                std::signal(SIGTERM, SIG_IGN);
                std::this_thread::sleep_for(std::chrono::seconds(60));
                std::_Exit(0);
            }
            std::ofstream(next) << helper;
            ++i;
        } else if (cmd == "exit") {
            return std::atoi(next);
        } else if (cmd == "kill") {
            std::raise(SIGKILL);
        }
    }
    return 0;
}
