/*
 * Looks up the glyph for an icon given by name, in a fixed table that is built on the first call
 * and then reused.
 */
#include "shell/tab_icons.h"

#include <QHash>

// The match is exact and case-sensitive, so a new icon name needs its own row here before it shows
// its own glyph.
Icon tabIcon(const QString& iconName)
{
    // Code points of the Material Icons font.
    static const QHash<QString, char16_t> glyphs = {
        {QStringLiteral("add_box"), 0xe146},
        {QStringLiteral("description"), 0xe873},
        {QStringLiteral("verified_user"), 0xe8e8},
        {QStringLiteral("notifications"), 0xe7f4},
        {QStringLiteral("map"), 0xe55b},
        {QStringLiteral("chat_bubble"), 0xe0ca},
        {QStringLiteral("person"), 0xe7fd},
        {QStringLiteral("info_outline"), 0xe88f},
        {QStringLiteral("dashboard_outlined"), 0xe871},
        {QStringLiteral("newspaper_outlined"), 0xeb81},
        {QStringLiteral("assignment_ind_outlined"), 0xe85e},
        {QStringLiteral("history"), 0xe889},
        {QStringLiteral("filter_alt_outlined"), 0xef4f},
        {QStringLiteral("apartment"), 0xea40},
        {QStringLiteral("settings"), 0xe8b8},
        {QStringLiteral("store"), 0xe8d1},
        {QStringLiteral("more_horiz"), 0xe5d3},
    };
    // A name without a row falls back to Icon::Info instead of failing: "map" gives 0xe55b, while
    // "Map" gives the info glyph.
    return static_cast<Icon>(glyphs.value(iconName, char16_t(Icon::Info)));
}
