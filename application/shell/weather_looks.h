#pragma once

#include "backend/welcome_content.h"

#include <QColor>
#include <QString>
#include <optional>

// The looks of the sign-in screen and of the welcome gate, chosen from the day's weather or
// time of day out of one table. The two screens share a look's symbol and texts; each has its
// own colours, and the sign-in screen uses fewer looks.

// The look of the sign-in screen.
struct LoginVisual {
    QColor background;
    QColor gradientMid;
    QColor gradientEnd;
    QColor accent;
    QString emoji;
    QString title;
    QString subtitle;
    QString timeOfDay;

    static LoginVisual fromContent(const std::optional<WelcomeContent>& content);
    // The given time of day when it has any text; otherwise the local clock's part of the day.
    static QString resolveTimeOfDay(const std::optional<QString>& timeOfDay);
};

// The look of the welcome gate.
struct WelcomeVisual {
    QColor background;
    QColor gradientMid;
    QColor gradientEnd;
    QColor panel;
    QColor accent;
    QString emoji;
    QString title;
    QString subtitle;

    static WelcomeVisual fromContent(const std::optional<WelcomeContent>& content);
};

// Emoji, summary and temperature of the content, two blanks apart; empty without content.
QString loginWeatherHeadline(const std::optional<WelcomeContent>& content);
