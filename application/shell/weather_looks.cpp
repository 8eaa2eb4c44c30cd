/*
 * Picks one row of a fixed table from the weather and time texts of the welcome content and turns
 * it into the look of a screen. Both fromContent functions clean the texts, let choose() find a
 * key and row() fetch its entry, then copy out their own set of colours. The weather is tried
 * before the time of day, and clear-night takes whatever is left. The screens differ in two ways:
 * the sign-in look knows fewer weather keys, and only it asks the local clock when no time is
 * given.
 */
#include "shell/weather_looks.h"

#include "platform/clock.h"

#include <array>

namespace {

// Packed as 0xAARRGGBB and turned into QColor only when a look is built.
struct SignInColours {
    QRgb background, mid, end, accent;
};
// The panel colour is the one with an alpha below 0xFF: 0xCC is 204 of 255, so about 80 percent
// opaque.
struct WelcomeColours {
    QRgb background, mid, end, panel, accent;
};

// One row per look: the key that picks it, its symbol (code points) and texts, and the colours
// of each screen that uses it.
struct LookRow {
    // Lower case, because the texts compared with it are lowered first and the comparison is
    // exact.
    const char16_t* key;
    std::array<char32_t, 2> symbol; // 0: unused
    const char16_t* title;
    const char16_t* subtitle;
    std::optional<SignInColours> signIn;
    WelcomeColours welcome;
};

// clang-format off
const std::array<LookRow, 11> kLooks{{
    {u"storm", {0x26C8, 0}, u"Storm Watch", u"Thunderstorms nearby",
     SignInColours{0xFF12172D, 0xFF1B223F, 0xFF0C1020, 0xFF9EAFFF},
     {0xFF12172D, 0xFF1B223F, 0xFF0C1020, 0xCC11172B, 0xFF9EAFFF}},
    {u"snow", {0x2744, 0xFE0F}, u"Winter Conditions", u"Cold conditions across the region",
     SignInColours{0xFF1B324E, 0xFF36506B, 0xFF182535, 0xFFBCE3FF},
     {0xFF1B324E, 0xFF36506B, 0xFF182535, 0xCC162433, 0xFFBCE3FF}},
    {u"rain", {0x1F327, 0}, u"Rainfall Across ZEL", u"Wet conditions across the region",
     SignInColours{0xFF10283D, 0xFF1A3A56, 0xFF0D1B2D, 0xFF79C9FF},
     {0xFF10283D, 0xFF1A3A56, 0xFF0D1B2D, 0xCC0F1D2D, 0xFF79C9FF}},
    {u"fog", {0x1F32B, 0}, u"Reduced Visibility", u"Low-visibility conditions",
     SignInColours{0xFF2A2E35, 0xFF3A414A, 0xFF22262C, 0xFFD0D6DE},
     {0xFF2A2E35, 0xFF3A414A, 0xFF22262C, 0xCC25292F, 0xFFD0D6DE}},
    {u"wind", {0x1F4A8, 0}, u"Windy Conditions", u"Windy across the region",
     SignInColours{0xFF183039, 0xFF21424E, 0xFF12252D, 0xFF9DE8EB},
     {0xFF183039, 0xFF21424E, 0xFF12252D, 0xCC15272E, 0xFF9DE8EB}},
    {u"cloudy-night", {0x2601, 0xFE0F}, u"Overnight Outlook", u"Cloud cover over Zel Region",
     std::nullopt,
     {0xFF0D1327, 0xFF151C35, 0xFF0A0F20, 0xCC0D1224, 0xFFA9B4F3}},
    {u"cloudy-day", {0x26C5, 0xFE0F}, u"Cloud Cover", u"Cloudy skies across the region",
     std::nullopt,
     {0xFF34486B, 0xFF536681, 0xFF26354E, 0xCC222C40, 0xFFFFC979}},
    {u"clear-night", {0x1F319, 0}, u"Night Watch", u"Clear overnight conditions",
     SignInColours{0xFF101634, 0xFF1C2351, 0xFF0A0F24, 0xFFC9D7FF},
     {0xFF0A122A, 0xFF10183C, 0xFF090F22, 0xCC0C1226, 0xFFC2D2FF}},
    {u"morning", {0x1F324, 0}, u"Morning Briefing", u"Clear morning conditions",
     SignInColours{0xFF3E5F99, 0xFF84AEEB, 0xFFF1A85E, 0xFFFFD788},
     {0xFF3C5F98, 0xFF77A2DB, 0xFFF2A964, 0xCC1E2840, 0xFFFFD684}},
    {u"afternoon", {0x2600, 0xFE0F}, u"Afternoon Operations", u"Clear daytime conditions",
     SignInColours{0xFF2363AF, 0xFF5A9BF0, 0xFFF0A04A, 0xFFFFC96D},
     {0xFF1F63AE, 0xFF4691E8, 0xFFF2A24A, 0xCC182534, 0xFFFFCB7A}},
    {u"evening", {0x1F307, 0}, u"Evening Watch", u"Calm evening conditions",
     SignInColours{0xFF372344, 0xFF7B4358, 0xFFF07A33, 0xFFFFB269},
     {0xFF3B234C, 0xFF8E4B54, 0xFFED7A34, 0xCC231526, 0xFFFFB46C}},
}};
// clang-format on

// The weather keys each screen looks for first, in order; then the times of day.
constexpr std::array<const char16_t*, 5> kSignInThemes{u"storm", u"snow", u"rain", u"fog", u"wind"};
// A weather key listed here beats the time of day. With the weather clear-night and the time
// morning, the welcome gate shows clear-night, while the sign-in screen, whose list lacks that
// key, shows morning.
constexpr std::array<const char16_t*, 8> kWelcomeThemes{
    u"storm", u"snow", u"rain", u"fog", u"wind", u"cloudy-night", u"cloudy-day", u"clear-night"};
constexpr std::array<const char16_t*, 3> kTimes{u"morning", u"afternoon", u"evening"};
// Has to stay the key of a row in kLooks that has sign-in colours: row() calls itself with it and
// would not end if it were missing.
constexpr const char16_t* kFallback = u"clear-night";

// Missing and blank texts both come out empty, so callers test only for that.
QString trimmed(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

// Returns a reference into the static table, which stays valid for the whole run.
const LookRow& row(QStringView key)
{
    for (const LookRow& look : kLooks) {
        if (key == look.key) {
            return look;
        }
    }
    return row(kFallback);
}

// The key of the first of `themes` equal to the theme, else of the times equal to the time,
// else the fallback.
template <std::size_t N>
QStringView choose(const std::array<const char16_t*, N>& themes, const QString& theme,
                   const QString& time)
{
    // The result views a literal from the arrays, never the caller's strings, so it may outlive
    // them. For the sign-in screen, the theme cloudy-day with the time afternoon matches nothing
    // here and gets afternoon from the second loop.
    for (const char16_t* key : themes) {
        if (theme == key) {
            return key;
        }
    }
    for (const char16_t* key : kTimes) {
        if (time == key) {
            return key;
        }
    }
    return kFallback;
}

QString symbolOf(const LookRow& look)
{
    QString out;
    for (char32_t cp : look.symbol) {
        if (cp != 0) {
            // A code point above 0xFFFF becomes two UTF-16 units, so {0x1F327, 0} gives a string
            // of length 2, as {0x2744, 0xFE0F} does with two code points.
            out += QString::fromUcs4(&cp, 1);
        }
    }
    return out;
}

} // namespace

QString LoginVisual::resolveTimeOfDay(const std::optional<QString>& timeOfDay)
{
    // Given text is passed on without a check against the known times; a word such as dusk comes
    // back as it is, and choose() then finds no time for it.
    const QString given = trimmed(timeOfDay).toLower();
    if (!given.isEmpty()) {
        return given;
    }
    // Only the hour counts and both ends belong to the band: 11:59 is still morning, 12:00 is
    // afternoon, 20:59 is evening, and 21:00 to 4:59 is night.
    const int hour = Clock::now().toLocalTime().time().hour();
    if (hour >= 5 && hour <= 11) {
        return QStringLiteral("morning");
    }
    if (hour >= 12 && hour <= 16) {
        return QStringLiteral("afternoon");
    }
    if (hour >= 17 && hour <= 20) {
        return QStringLiteral("evening");
    }
    return QStringLiteral("night");
}

LoginVisual LoginVisual::fromContent(const std::optional<WelcomeContent>& content)
{
    const QString theme = content ? trimmed(content->weatherTheme).toLower() : QString();
    const QString time = resolveTimeOfDay(content ? content->timeOfDay : std::nullopt);
    const QStringView key = choose(kSignInThemes, theme, time);
    const LookRow& look = row(key);
    // Dereferenced without a test, which holds because only the two cloudy rows lack sign-in
    // colours and choose() cannot return their keys from kSignInThemes, kTimes or kFallback. A key
    // added to kSignInThemes needs a row with these colours.
    const SignInColours colours = *look.signIn;
    // A weather look keeps the resolved time (stars at night); a time look names its own.
    const bool weather = key == theme;
    QString timeOfDay = weather ? time : key.toString();
    if (key == kFallback) {
        // The fallback's key is clear-night, but the time handed on is the plain word night. This
        // also replaces a given time that matched no look.
        timeOfDay = QStringLiteral("night");
    }
    return LoginVisual{QColor::fromRgba(colours.background),
                       QColor::fromRgba(colours.mid),
                       QColor::fromRgba(colours.end),
                       QColor::fromRgba(colours.accent),
                       symbolOf(look),
                       QString::fromUtf16(look.title),
                       QString::fromUtf16(look.subtitle),
                       timeOfDay};
}

WelcomeVisual WelcomeVisual::fromContent(const std::optional<WelcomeContent>& content)
{
    const QString theme = content ? trimmed(content->weatherTheme).toLower() : QString();
    // No clock is asked here: without a time and a listed weather the gate gets the clear-night
    // look at any hour.
    const QString time = content ? trimmed(content->timeOfDay).toLower() : QString();
    const LookRow& look = row(choose(kWelcomeThemes, theme, time));
    const WelcomeColours& c = look.welcome;
    // fromRgba keeps the alpha byte, which the see-through panel colour depends on.
    return WelcomeVisual{QColor::fromRgba(c.background), QColor::fromRgba(c.mid),
                         QColor::fromRgba(c.end),        QColor::fromRgba(c.panel),
                         QColor::fromRgba(c.accent),     symbolOf(look),
                         QString::fromUtf16(look.title), QString::fromUtf16(look.subtitle)};
}

QString loginWeatherHeadline(const std::optional<WelcomeContent>& content)
{
    if (!content) {
        return {};
    }
    QStringList parts;
    if (const QString e = trimmed(content->weatherEmoji); !e.isEmpty()) {
        parts << e;
    }
    if (const QString s = trimmed(content->weatherSummary); !s.isEmpty()) {
        parts << s;
    }
    // Tests whether there is a value, not what it is, so 0 degrees is shown as 0°F.
    if (content->weatherTemperatureF) {
        parts << QString::number(*content->weatherTemperatureF) + QStringLiteral("°F");
    }
    // Joining only the parts that exist leaves no stray gap: a summary of Light rain with 54
    // degrees and no emoji gives "Light rain  54°F".
    return parts.join(QStringLiteral("  "));
}
