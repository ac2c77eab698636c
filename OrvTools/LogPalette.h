#pragma once
// Colours of the log, as 24-bit values with red in the low byte and blue in the high byte.

#include <QtGlobal>

namespace tw::Palette {

inline constexpr quint32 clAqua = 16776960;      // labels and headings
inline constexpr quint32 clYellow = 65535;       // highlighted values
inline constexpr quint32 clWhite = 16777215;     // plain values
inline constexpr quint32 clGray = 8421504;       // waiting notes, secondary remarks
inline constexpr quint32 clSilver = 12632256;    // progress notes of actions
inline constexpr quint32 LightRed = 8421631;     // warnings and errors
inline constexpr quint32 ErrorRed = 8684799;     // tool error lines, mismatching chips, bar < 25 %
inline constexpr quint32 clLime = 65280;         // bar at 100 %
inline constexpr quint32 LightBlue = 16742777;   // "Release"
inline constexpr quint32 PaleBlue = 16762566;    // "Profil: "
inline constexpr quint32 Azure = 16744448;       // last configured workspace path
inline constexpr quint32 Pink = 16744703;        // notices, voltage values
inline constexpr quint32 Lavender = 16106206;    // "Selected: " port line
inline constexpr quint32 LightYellow = 12582911; // "wait..." after Upload, tool output lines
inline constexpr quint32 Green = 46848;          // successful USB re-enumeration
inline constexpr quint32 Orange = 33023;         // bar 25 % .. < 50 %
inline constexpr quint32 clBlack = 0;            // invisible text on the black log
inline constexpr quint32 LogDefault = 8454143;   // the log's default font colour
inline constexpr quint32 clBlue = 16711680;      // link label
inline constexpr quint32 BarRam = 65408;         // RAM gauge

// Splits a palette value into its red, green and blue parts.
constexpr int RedOf(quint32 v) { return int(v & 0xFF); }
constexpr int GreenOf(quint32 v) { return int((v >> 8) & 0xFF); }
constexpr int BlueOf(quint32 v) { return int((v >> 16) & 0xFF); }

} // namespace tw::Palette
