#pragma once
// Memory read back from a chip, saved as the vendor's programmer saves an upload: the raw bytes,
// or an Intel HEX file for a ".hex" name. Plain C++, no Qt, for the open programmer and the
// simulated programmer alike.

#include <cstdint>
#include <string>

namespace readback {

// Intel HEX: a type-04 record (upper 16 address bits) wherever they change, one data record
// per 16 bytes (never across a 64 KiB boundary), the end record; lines end in "\n".
std::string IntelHexText(const unsigned char* data, size_t size, uint32_t address);

// True when the file name ends in ".hex" (any letter case): the upload is saved as Intel HEX;
// any other name gets the raw bytes.
bool IsHexName(const std::string& path);

// The bytes read from `address` saved at `path` as its name asks: written whole under a
// temporary name in the same folder, flushed to the disk and renamed over `path`, so that an
// interrupted run never leaves a partial file there. False with `error` set (the system's text).
bool SaveUpload(const std::string& path, const unsigned char* data, size_t size, uint32_t address,
                std::string* error);

} // namespace readback
