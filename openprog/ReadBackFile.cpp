/*
 * Turns memory read back from a chip into file contents and saves them atomically. SaveUpload
 * picks either Intel HEX text or the raw bytes by the ".hex" name test. It writes the text to a
 * mkstemp file beside the target, syncs and closes it, then renames it over the path. On any
 * failure it unlinks the temporary file.
 */
#include "ReadBackFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace readback {

namespace {

void Record(std::string& out, uint8_t type, uint16_t offset, const unsigned char* data,
            size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    const auto put = [&out](uint8_t byte) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    };
    // The checksum is the two's complement of the low byte of the sum of the count, both offset
    // bytes, the type and the data. The end record sums to 1, which gives ":00000001FF".
    uint8_t sum = static_cast<uint8_t>(size + (offset >> 8) + (offset & 0xFF) + type);
    out += ':';
    put(static_cast<uint8_t>(size));
    put(static_cast<uint8_t>(offset >> 8));
    put(static_cast<uint8_t>(offset & 0xFF));
    put(type);
    for (size_t i = 0; i < size; ++i) {
        put(data[i]);
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    put(static_cast<uint8_t>(-sum));
    out += '\n';
}

} // namespace

std::string IntelHexText(const unsigned char* data, size_t size, uint32_t address) {
    std::string out;
    out.reserve(size * 2 + size / 16 * 12 + 64);
    // Starting at -1 makes the first pass always write a type-04 record, even for address 0.
    long upper = -1;
    for (size_t at = 0; at < size;) {
        const uint64_t where = uint64_t(address) + at;
        if (long(where >> 16) != upper) {
            upper = long(where >> 16);
            const unsigned char high[2] = {static_cast<unsigned char>(upper >> 8),
                                           static_cast<unsigned char>(upper & 0xFF)};
            Record(out, 4, 0, high, 2);
        }
        // At 0x0800FFF8 the room is 8, so an 8-byte record ends the segment. The next pass then
        // writes a new type-04 record for 0x0801.
        const size_t room = 0x10000 - (where & 0xFFFF);
        const size_t n = std::min({size_t(16), size - at, room});
        Record(out, 0, static_cast<uint16_t>(where & 0xFFFF), data + at, n);
        at += n;
    }
    Record(out, 1, 0, nullptr, 0);
    return out;
}

bool IsHexName(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".hex";
}

bool SaveUpload(const std::string& path, const unsigned char* data, size_t size, uint32_t address,
                std::string* error) {
    const std::string text = IsHexName(path)
                                 ? IntelHexText(data, size, address)
                                 : std::string(reinterpret_cast<const char*>(data), size);
    std::string temp = path + ".partXXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    // The umask can only be read by setting it, so it is restored at once. mkstemp creates the
    // file as 0600; with umask 022 the fchmod gives 0644, as for any new file.
    const mode_t mask = ::umask(0); // mkstemp's file is the user's only: as a new file would be
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried. A zero or failed write stops the loop, and the size
        // check below reports it.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // Each errno is saved right after its step, because later calls overwrite it. A short write
    // reports the write's errno, a failed sync reports the sync's, and otherwise the failure of
    // close or rename is reported.
    const int writeErrno = errno;
    const bool written = done == text.size() && ::fsync(fd) == 0;
    const int syncErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        *error = std::strerror(done != text.size() ? writeErrno : written ? errno : syncErrno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace readback
