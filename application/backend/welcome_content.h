#pragma once

#include "backend/json_read.h"

#include <QString>
#include <QStringList>
#include <optional>

// The welcome briefing: greeting, fact of the day, weather and the splash photos.
struct WelcomeContent {
    QString greeting;
    QString factText;
    QString factSource;
    std::optional<QString> timeOfDay;
    std::optional<QString> weatherSummary;
    std::optional<qint64> weatherTemperatureF;
    std::optional<qint64> weatherWindMph;
    std::optional<QString> weatherTheme;
    std::optional<QString> weatherEmoji;
    std::optional<QString> weatherLocation;
    QStringList splashPhotoURLs;

    // Never fails: a missing or odd value gives the field's empty value.
    static WelcomeContent fromJson(const Json& object);

    bool operator==(const WelcomeContent&) const = default;
};
