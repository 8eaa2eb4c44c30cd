#pragma once

#include "backend/welcome_content.h"
#include "shell/weather_looks.h"

#include <QFrame>
#include <optional>

class ClampedLabel;
class QLabel;

// The weather and fact-of-the-day card of the sign-in screen.
class BriefingCard : public QFrame {
    Q_OBJECT
public:
    struct Texts {
        QString summary;
        QString details;    // empty: no line
        QString fact;       // empty: no line
        QString sourceLine; // empty: no line
    };
    static Texts texts(const std::optional<WelcomeContent>& content, const LoginVisual& visual);

    explicit BriefingCard(QWidget* parent = nullptr);
    void setContent(const std::optional<WelcomeContent>& content, const LoginVisual& visual);

private:
    QLabel* m_emoji = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_details = nullptr;
    ClampedLabel* m_fact = nullptr;
    QLabel* m_source = nullptr;
};
