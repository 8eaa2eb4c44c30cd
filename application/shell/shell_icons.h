#pragma once

#include "ui/icon_font.h"

// Glyphs of the icon font that the sign-in and welcome screens use beyond the kit's set.
namespace ShellIcons {
inline constexpr Icon Campaign = Icon(0xef49);
inline constexpr Icon Group = Icon(0xe7ef);
inline constexpr Icon Favorite = Icon(0xe87d);
inline constexpr Icon OpenInNew = Icon(0xe89e);
inline constexpr Icon Launch = Icon(0xe895);
inline constexpr Icon Badge = Icon(0xea67);
inline constexpr Icon Logout = Icon(0xe9ba);
inline constexpr Icon Save = Icon(0xe161);
inline constexpr Icon Mail = Icon(0xe158);
inline constexpr Icon RateReview = Icon(0xe560);
} // namespace ShellIcons
