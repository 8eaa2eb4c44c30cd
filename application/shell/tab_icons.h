#pragma once

#include "ui/icon_font.h"

#include <QString>

// The glyph of a Material icon that the tab table names ("add_box", "newspaper_outlined").
// The regular icon font has no outlined variants, so those names take the filled glyph.
Icon tabIcon(const QString& iconName);

// Glyphs of the shell's own screens that the kit's icon list does not carry.
namespace ShellIcons {
inline constexpr Icon chevronRight = static_cast<Icon>(0xe5cc);
inline constexpr Icon star = static_cast<Icon>(0xe838);
inline constexpr Icon server = static_cast<Icon>(0xe875); // dns
} // namespace ShellIcons
