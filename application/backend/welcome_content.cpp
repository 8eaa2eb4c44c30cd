#include "backend/welcome_content.h"

#include <cmath>

using namespace JsonRead;

namespace {
// A number is truncated toward zero; anything else must read as a whole decimal number.
std::optional<qint64> wholeNumber(const Json* value)
{
    if (value && value->is_number_float()) {
        const double d = std::trunc(value->get<double>());
        // Outside this range the conversion is undefined; no real reading comes near it.
        if (!std::isfinite(d) || std::fabs(d) >= 9.0e18) {
            return std::nullopt;
        }
        return static_cast<qint64>(d);
    }
    return intOf(value);
}
} // namespace

WelcomeContent WelcomeContent::fromJson(const Json& object)
{
    WelcomeContent c;
    c.greeting = textOrEmpty(firstOf(object, {"greeting"}));
    c.factText = textOrEmpty(firstOf(object, {"factText", "fact_text"}));
    c.factSource = textOrEmpty(firstOf(object, {"factSource", "fact_source"}));
    c.timeOfDay = textForm(firstOf(object, {"timeOfDay", "time_of_day"}));
    c.weatherSummary = textForm(firstOf(object, {"weatherSummary", "weather_summary"}));
    c.weatherTemperatureF =
        wholeNumber(firstOf(object, {"weatherTemperatureF", "weather_temperature_f"}));
    c.weatherWindMph = wholeNumber(firstOf(object, {"weatherWindMph", "weather_wind_mph"}));
    c.weatherTheme = textForm(firstOf(object, {"weatherTheme", "weather_theme"}));
    c.weatherEmoji = textForm(firstOf(object, {"weatherEmoji", "weather_emoji"}));
    c.weatherLocation = textForm(firstOf(object, {"weatherLocation", "weather_location"}));
    // Only the first key present counts: a photo list in the wrong shape is not looked for
    // under the other spellings.
    c.splashPhotoURLs =
        stringList(firstOf(object, {"splashPhotoURLs", "splash_photo_urls", "splashPhotoUrls"}));
    return c;
}
