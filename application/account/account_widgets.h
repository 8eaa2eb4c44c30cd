#pragma once

#include "ui/banner.h"
#include "ui/icon_font.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <optional>

class IconLabel;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Glyphs of the icon font the account pages use beyond the kit's set.
namespace AccountIcons {
inline constexpr Icon Person = Icon(0xe7fd);
inline constexpr Icon ChevronRight = Icon(0xe5cc);
inline constexpr Icon OpenInNew = Icon(0xe89e);
inline constexpr Icon Copy = Icon(0xe14d);
inline constexpr Icon Cancel = Icon(0xe5c9);
inline constexpr Icon Notifications = Icon(0xe7f4);
inline constexpr Icon Palette = Icon(0xe40a);
inline constexpr Icon Dns = Icon(0xe875);
inline constexpr Icon Reorder = Icon(0xe8fe);
inline constexpr Icon Lock = Icon(0xe897);
inline constexpr Icon Logout = Icon(0xe9ba);
inline constexpr Icon Save = Icon(0xe161);
inline constexpr Icon Desktop = Icon(0xe30c);
inline constexpr Icon Bell = Icon(0xe7f7);
inline constexpr Icon Business = Icon(0xe0af);
inline constexpr Icon Category = Icon(0xe574);
inline constexpr Icon Store = Icon(0xe8d1);
inline constexpr Icon Shop = Icon(0xe8cc);
inline constexpr Icon Volunteer = Icon(0xea70);
inline constexpr Icon Policy = Icon(0xea17);
inline constexpr Icon Gavel = Icon(0xe90e);
} // namespace AccountIcons

class Panel;
class ProgressButton;

// A card of the account pages: titled, or without a heading row when the title is empty.
Panel* accountPanel(const QString& title, QWidget* parent);

// A small explanatory line in the secondary text colour.
QLabel* subText(const QString& text, QWidget* parent = nullptr);
// A line in a status colour (green message, red error); hidden while empty.
QLabel* statusLine(const QColor& color, QWidget* parent = nullptr);
void setStatusText(QLabel* line, const std::optional<QString>& text);

// A page holding only a centred busy bar, shown while a list loads.
QWidget* spinnerPage();
// A flat text button for a page's app bar ("Save", "Clear All").
QPushButton* appBarTextButton(const QString& text);
// A text button of the app bar that sends a request (one press sends once).
ProgressButton* appBarSendButton(const QString& text);

// A tappable row: a leading icon, a title, a smaller second line and a trailing mark (a chevron
// or an open-in-new sign). The button's text is its title.
class LinkRow : public QAbstractButton {
    Q_OBJECT
public:
    // Without a leading icon when `icon` is nullopt.
    LinkRow(std::optional<Icon> icon, const QString& title, const QString& subtitle, Icon trailing,
            QWidget* parent = nullptr);
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;
    // A mark at the row's end in place of the trailing icon (a tick, a count).
    void setTrailingText(const QString& text);
    void setTrailingIcon(Icon icon, const QColor& color);
    // No mark at the row's end.
    void clearTrailing();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_trailingText = nullptr;
    IconLabel* m_trailing = nullptr;
};

// A label in a fixed-width column beside its value, which wraps.
class InfoRow : public QWidget {
    Q_OBJECT
public:
    InfoRow(const QString& label, const QString& value, qreal labelWidthEm = 7.5,
            QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;

private:
    QLabel* m_value = nullptr;
};

// A full-width banner of the filter screens, an error or a message: the kit's banner, shown
// while it has words.
class FilterBanner : public Banner {
    Q_OBJECT
public:
    explicit FilterBanner(bool error, QWidget* parent = nullptr);
    void setText(const std::optional<QString>& text);
    using Banner::text;
};
