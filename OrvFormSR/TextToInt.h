#pragma once
// Integer text as the settings files hold it.

#include <QString>
#include <optional>

namespace tw {

// Converts a whole number: optional leading spaces, an optional sign, then decimal digits
// or hexadecimal digits after "$", "0x" or "0X" (up to 32 bits, taken as a signed value).
// Anything else, including trailing characters ("12ab") and decimal values outside the
// int range, gives no value.
std::optional<int> TextToInt(const QString& text);

} // namespace tw
