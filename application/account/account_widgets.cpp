/*
 * Builds the small widgets that the account pages share: panels, text lines, tappable rows, label
 * and value rows, banners and app bar buttons. The factory functions configure a kit widget and
 * hand it back, while the classes keep pointers to the child labels they change later. LinkRow is
 * a button whose words and marks are child widgets in a layout; its own painting supplies just the
 * background and the focus ring. Setters that take text also decide whether the label or banner
 * holding it is visible.
 */
#include "account/account_widgets.h"

#include "ui/busy_indicator.h"
#include "ui/kit_accessibility.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/panel.h"
#include "ui/progress_button.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

Panel* accountPanel(const QString& title, QWidget* parent)
{
    auto* panel = new Panel(title, parent);
    panel->titleLabel()->setVisible(!title.isEmpty());
    return panel;
}

QLabel* subText(const QString& text, QWidget* parent)
{
    return textLabel(text, parent, {.color = Theme::textSecondary(), .scale = 0.9});
}

QLabel* statusLine(const QColor& color, QWidget* parent)
{
    QLabel* label = textLabel(QString(), parent, {.color = color});
    label->hide();
    // A result or an error: spoken when it shows.
    KitAccessibility::markAnnounced(label, label);
    return label;
}

void setStatusText(QLabel* line, const std::optional<QString>& text)
{
    // Read before the text changes, because setVisible() below alters it. A line that was hidden
    // is spoken by showing it, as statusLine() arranged; one that stays visible has no such moment
    // and is announced by hand.
    const bool shown = line->isVisible();
    setBoundedText(line, text.value_or(QString()));
    line->setVisible(text.has_value() && !text->isEmpty());
    if (shown && line->isVisible()) {
        KitAccessibility::announce(line);
    }
}

LinkRow::LinkRow(std::optional<Icon> icon, const QString& title, const QString& subtitle,
                 Icon trailing, QWidget* parent)
    : QAbstractButton(parent)
{
    // paintEvent() does not draw this text; the title label shows the words.
    setText(KitAccessibility::asButtonText(title));
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse() test in
    // paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    const int pad = Metrics::em(this, 0.5);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(Metrics::em(this, 0.75));
    if (icon) {
        row->addWidget(new IconLabel(*icon, Theme::textPrimary(), 1.4, this), 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(Metrics::em(this, 0.15));
    m_title = textLabel(title, this, {.weight = QFont::Bold});
    m_subtitle = subText(subtitle, this);
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_trailingText = textLabel(QString(), this, {.wrap = false});
    m_trailingText->hide();
    row->addWidget(m_trailingText, 0, Qt::AlignVCenter);
    m_trailing = new IconLabel(trailing, Theme::textSecondary(), 1.3, this);
    row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    // The mark at the end turns from a tick into a count and back as rows are chosen: both keep
    // the room of the taller, so that the row, and every row under it, stays where it was.
    const int mark = qMax(m_trailing->sizeHint().height(), m_trailingText->sizeHint().height());
    m_trailing->setMinimumHeight(mark);
    m_trailingText->setMinimumHeight(mark);
    // Mouse presses over the labels and icons must reach the button itself, or just the gaps
    // between them would be clickable. The loop covers the children that exist now, so it has to
    // stay after the last one is made; a child added later needs the attribute too.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void LinkRow::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

QString LinkRow::subtitle() const
{
    return m_subtitle->text();
}

// Text and icon take turns at the row's end: "3" hides the icon, and an empty string brings it
// back with the glyph and colour it last had. To show neither, use clearTrailing().
void LinkRow::setTrailingText(const QString& text)
{
    m_trailingText->setText(text);
    m_trailingText->setVisible(!text.isEmpty());
    m_trailing->setVisible(text.isEmpty());
}

void LinkRow::setTrailingIcon(Icon icon, const QColor& color)
{
    m_trailing->setIcon(icon);
    m_trailing->setColor(color);
    m_trailing->show();
    m_trailingText->hide();
}

void LinkRow::clearTrailing()
{
    m_trailing->hide();
    m_trailingText->hide();
}

QSize LinkRow::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

void LinkRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = Metrics::emF(this, 0.4);
    // Three strengths of the same white: faint at rest, stronger under the pointer while enabled,
    // strongest while pressed. The pressed case comes last so that it wins over hover.
    QColor fill = Theme::withAlpha(Qt::white, underMouse() && isEnabled() ? 0.08 : 0.03);
    if (isDown()) {
        fill = Theme::withAlpha(Qt::white, 0.14);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    if (hasFocus()) {
        p.setPen(QPen(Theme::withAlpha(Qt::white, 0.5), 1));
        p.setBrush(Qt::NoBrush);
        // Inset by half a pixel so that the one-pixel outline lies wholly inside the widget
        // instead of being cut at its edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
}

// The caption's width is fixed in em, so the values of rows built with the same labelWidthEm and
// font line up in a column. The value takes the remaining width and can be selected with the
// mouse.
InfoRow::InfoRow(const QString& label, const QString& value, qreal labelWidthEm, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Metrics::em(this, 0.5));
    QLabel* caption = subText(label, this);
    caption->setFixedWidth(Metrics::em(this, labelWidthEm));
    caption->setWordWrap(true);
    m_value = textLabel(value, this);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(caption, 0, Qt::AlignTop);
    row->addWidget(m_value, 1);
}

void InfoRow::setValue(const QString& value)
{
    m_value->setText(value);
}

QString InfoRow::value() const
{
    return m_value->text();
}

FilterBanner::FilterBanner(bool error, QWidget* parent)
    : Banner(error ? Kind::Error : Kind::Success, {}, parent)
{
    hide();
}

// nullopt empties the banner and hides it, so callers can pass an optional error or message
// straight through.
void FilterBanner::setText(const std::optional<QString>& text)
{
    Banner::setText(text.value_or(QString()));
    setVisible(text.has_value());
}

// The page is made without a parent; whoever calls this must give it one or delete it.
QWidget* spinnerPage()
{
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    auto* spinner = new BusyIndicator(6, 0.3, page);
    box->addWidget(spinner, 0, Qt::AlignCenter);
    return page;
}

QPushButton* appBarTextButton(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setProperty("nelvoRole", QStringLiteral("text"));
    return button;
}

ProgressButton* appBarSendButton(const QString& text)
{
    auto* button = new ProgressButton(text);
    button->setProperty("nelvoRole", QStringLiteral("text"));
    return button;
}
