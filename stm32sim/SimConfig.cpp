/*
 * Builds the simulator's Config from the [sim] section of an INI file, then lets environment
 * variables override it key by key, then turns the text values into typed fields. A missing or
 * unreadable file yields an empty map, so every field keeps its default. Each value that cannot be
 * understood overwrites `problem`, so only the last one found is reported: flags first, then
 * delay, fault, pause point and the pause_file check.
 */
#include "SimConfig.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <unistd.h>

namespace sim {

namespace {

// Strips spaces, tabs, CR and LF at both ends; an all-blank line becomes empty, e.g. "  a b \r"
// gives "a b".
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Key = value pairs of section [sim]; section and key names are not case-sensitive.
std::map<std::string, std::string> ReadIniSection(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    bool inSim = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[') {
            // The whole trimmed header is compared after lowercasing, so "[SIM]" opens the section
            // but "[ sim ]" does not, and any other header closes it.
            inSim = Lower(line) == "[sim]";
            continue;
        }
        const auto eq = line.find('=');
        if (!inSim || eq == std::string::npos)
            continue;
        std::string value = Trim(line.substr(eq + 1));
        // One pair of surrounding quotes is removed, so `""` becomes an empty value.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Keys are lowercased but values keep their case; a key repeated later in the section
        // replaces the earlier value.
        values[Lower(Trim(line.substr(0, eq)))] = value;
    }
    return values;
}

// Accepts only a whole decimal number from 0 to 600000; "30ms" fails on the trailing text, and an
// overflowing number fails the upper bound.
bool ParseInt(const std::string& text, int& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < 0 || v > 600000)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

std::string ExecutableDir() {
    char buf[4096];
    // readlink does not NUL-terminate, so the returned length builds the string.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    const std::string path(buf, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    // "/opt/sim/tool" gives "/opt/sim"; a file directly under the root gives "/".
    return slash == 0 ? "/" : path.substr(0, slash);
}

Config LoadConfig(const std::string& iniPath, const std::string& defaultJournal) {
    auto values = ReadIniSection(iniPath);
    const std::pair<const char*, const char*> overrides[] = {
        {"device_name", "TARNWICK_SIM_DEVICE_NAME"},
        {"device_id", "TARNWICK_SIM_DEVICE_ID"},
        {"flash_size", "TARNWICK_SIM_FLASH_SIZE"},
        {"cpu", "TARNWICK_SIM_CPU"},
        {"fault", "TARNWICK_SIM_FAULT"},
        {"line_delay_ms", "TARNWICK_SIM_LINE_DELAY_MS"},
        {"flush", "TARNWICK_SIM_FLUSH"},
        {"crlf", "TARNWICK_SIM_CRLF"},
        {"journal", "TARNWICK_SIM_JOURNAL"},
        {"protected", "TARNWICK_SIM_PROTECTED"},
        {"pause_at", "TARNWICK_SIM_PAUSE_AT"},
        {"pause_file", "TARNWICK_SIM_PAUSE_FILE"},
    };
    for (const auto& [key, env] : overrides) {
        const char* v = std::getenv(env);
        // An empty environment variable is ignored, so it cannot clear a value set in the INI
        // file.
        if (v && *v)
            values[key] = v;
    }

    Config c;
    c.journal = defaultJournal;
    // An empty value leaves the field at its default, so journal falls back to defaultJournal.
    auto take = [&](const char* key, std::string& field) {
        const auto it = values.find(key);
        if (it != values.end() && !it->second.empty())
            field = it->second;
    };
    take("device_name", c.deviceName);
    take("device_id", c.deviceId);
    take("flash_size", c.flashSize);
    take("cpu", c.cpu);
    take("journal", c.journal);
    take("pause_file", c.pauseFile);

    // Unlike `take`, an empty value here is reported as a problem, since only exactly "0" or "1"
    // is accepted.
    auto flag = [&](const char* key, bool& field) {
        const auto it = values.find(key);
        if (it == values.end())
            return;
        if (it->second == "0" || it->second == "1")
            field = it->second == "1";
        else
            c.problem = std::string(key) + " must be 0 or 1, not '" + it->second + "'";
    };
    flag("flush", c.flush);
    flag("crlf", c.crlf);
    flag("protected", c.startProtected);

    if (const auto it = values.find("line_delay_ms"); it != values.end()) {
        if (!ParseInt(it->second, c.lineDelayMs))
            c.problem = "line_delay_ms must be a number of milliseconds, not '" + it->second + "'";
    }

    if (const auto it = values.find("fault"); it != values.end()) {
        const std::string f = Lower(it->second);
        // Fault names match regardless of case, and an empty value means no fault.
        if (f == "none" || f.empty())
            c.fault = Fault::None;
        else if (f == "no_probe")
            c.fault = Fault::NoProbe;
        else if (f == "no_target")
            c.fault = Fault::NoTarget;
        else if (f == "uart_timeout")
            c.fault = Fault::UartTimeout;
        else if (f == "download_fail")
            c.fault = Fault::DownloadFail;
        else
            c.problem = "unknown fault '" + it->second + "'";
    }

    if (const auto it = values.find("pause_at"); it != values.end()) {
        const std::string at = Lower(it->second);
        if (at == "none" || at.empty())
            c.pauseAt = PauseAt::None;
        else if (at == "connect")
            c.pauseAt = PauseAt::Connect;
        else if (at == "download")
            c.pauseAt = PauseAt::Download;
        else
            c.problem = "unknown pause point '" + it->second + "'";
    }
    // Checked after both sources are merged, so a pause_file from either the INI file or the
    // environment satisfies it.
    if (c.pauseAt != PauseAt::None && c.pauseFile.empty())
        c.problem = "pause_at needs pause_file";
    return c;
}

} // namespace sim
