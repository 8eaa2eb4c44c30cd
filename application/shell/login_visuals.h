#pragma once

#include "backend/welcome_content.h"
#include "ui/icon_font.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QPainter;
class QVBoxLayout;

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

// The look of the sign-in screen, from the day's weather or, without it, the time of day.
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

// Emoji, summary and temperature of the content, two blanks apart; empty without content.
QString loginWeatherHeadline(const std::optional<WelcomeContent>& content);

// The full-window backdrop: gradient, two soft glows, stars at night and a darkening shade.
namespace LoginBackdrop {
void gradientFallback(QPainter& painter, const QRectF& area, const LoginVisual& visual);
// One soft glow of the colour, `size` wide, with its circle's bounding box at `box`.
void paintOrb(QPainter& painter, const QRectF& box, const QColor& color);
void paintStars(QPainter& painter, const QRectF& area);
} // namespace LoginBackdrop

// The app icon with the deployment's name, the look's title and the weather line.
class LoginHeader : public QWidget {
    Q_OBJECT
public:
    explicit LoginHeader(QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& subtitle, const QString& weatherLine);
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* weatherLabel() const { return m_weather; }

private:
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_weather = nullptr;
};

// A message in bold white type in a red-tinted box.
class ErrorBanner : public QFrame {
    Q_OBJECT
public:
    explicit ErrorBanner(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    QLabel* m_label = nullptr;
};

// The dark framed card that holds a form under its title.
class LoginCard : public QFrame {
    Q_OBJECT
public:
    explicit LoginCard(const QString& title, QWidget* parent = nullptr);
    QVBoxLayout* contentLayout() const { return m_content; }

private:
    QVBoxLayout* m_content = nullptr;
};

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
    class ClampedLabel* m_fact = nullptr;
    QLabel* m_source = nullptr;
};

// One tappable promotion panel: an icon tile, a heading, the text and a link icon.
class PromoPanel : public QAbstractButton {
    Q_OBJECT
public:
    PromoPanel(Icon icon, const QString& heading, const QColor& color, Icon linkIcon,
               QWidget* parent = nullptr);
    void setBodyText(const QString& text);
    QString heading() const;
    QString bodyText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QLabel* m_heading = nullptr;
    QLabel* m_body = nullptr;
};

// The promotion colours the sign-in screen and the welcome gate share.
namespace PromoColors {
QColor sponsored();
QColor volunteer();
QColor donation();
} // namespace PromoColors

// The sponsored, volunteer and donation panels of the sign-in screen.
class AdContactBanner : public QWidget {
    Q_OBJECT
public:
    struct Values {
        QString adText;
        QString adUrl;
        QString recruitText;
        QString recruitUrl;
        QString donateText;
        QString donateUrl;
    };

    explicit AdContactBanner(QWidget* parent = nullptr);
    void setValues(const Values& values);
    const Values& values() const { return m_values; }

    bool showRecruit() const;
    bool showDonate() const;
    void open();
    void openRecruit();
    void openDonate();

    PromoPanel* sponsoredPanel() const { return m_sponsored; }
    PromoPanel* recruitPanel() const { return m_recruit; }
    PromoPanel* donatePanel() const { return m_donate; }

private:
    static void openAsGiven(const QString& link);

    Values m_values;
    PromoPanel* m_sponsored = nullptr;
    PromoPanel* m_recruit = nullptr;
    PromoPanel* m_donate = nullptr;
};
