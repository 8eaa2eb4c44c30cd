/*
 * Shows one incident as a clickable card. The constructor builds every label and button once, and
 * fill writes what depends on the row: texts, symbols and which parts are visible. setRow calls
 * fill again only for a row that differs. Clicks change nothing here; they emit a signal with the
 * incident's id and leave the action to the receiver. The uncut title is kept in m_fullTitle,
 * because it has to be shortened again whenever the card changes its width.
 */
#include "incidents/incident_card.h"

#include "incidents/feed_rules.h"
#include "ui/icon_font.h"
#include "ui/metrics.h"
#include "ui/plain_tooltip.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using IncidentWidgets::textLabel;

namespace {
constexpr auto kAudio = static_cast<Icon>(0xe1b8); // graphic_eq
constexpr auto kEdit = static_cast<Icon>(0xe3c9);
constexpr auto kDelete = static_cast<Icon>(0xe872);
constexpr auto kNavigate = static_cast<Icon>(0xe55d);
constexpr auto kChevron = static_cast<Icon>(0xe5cc);

// The button has no text, so the tooltip also serves as the name that screen readers announce. The
// parent owns the button.
QToolButton* iconButton(const QIcon& icon, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    return button;
}

// A rounded fill behind the widgets laid out on it.
class PillFill : public QWidget {
public:
    PillFill(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        // Half the height as radius makes both ends full half circles at any font size.
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }

private:
    QColor m_color;
};

// Drawn once for all cards: a feed of 200 cards would otherwise render each glyph 200 times.
const QIcon& cachedIcon(Icon icon, const QColor& color)
{
    // Keyed by glyph and colour with alpha, so one glyph in two colours has two entries. There is
    // no lock, so it belongs to the GUI thread. The returned reference points into the hash and a
    // later insertion can invalidate it: use or copy it at once.
    static QHash<QPair<char16_t, QRgb>, QIcon> cache;
    const auto key = qMakePair(char16_t(icon), color.rgba());
    auto it = cache.find(key);
    if (it == cache.end()) {
        it = cache.insert(key, IconFont::icon(icon, color));
    }
    return *it;
}
} // namespace

// Creates the parts from top to bottom: header, location, text, latest update, five responder
// lines, footer. The labels start empty, and nothing here except the final fill depends on the
// content of the row.
IncidentCard::IncidentCard(const IncidentCardRow& row, QWidget* parent)
    : ClickableFrame(parent), m_row(row)
{
    auto* layout = new QVBoxLayout(this);
    const int pad = Metrics::em(this, 0.75);
    layout->setContentsMargins(pad, pad * 2 / 3, pad, pad * 2 / 3);
    layout->setSpacing(Metrics::em(this, 0.25));

    auto* header = new QHBoxLayout;
    header->setSpacing(Metrics::em(this, 0.4));
    auto* icons = new QHBoxLayout;
    icons->setSpacing(0);
    // The warning symbol and white are only starting values; fill sets the real symbol and colour.
    // The second symbol is shown for motor-vehicle incidents only.
    m_icon = new IconLabel(Icon::Warning, Qt::white, 1.2, this);
    m_secondIcon = new IconLabel(Icon::Warning, Qt::white, 1.2, this);
    icons->addWidget(m_icon);
    icons->addWidget(m_secondIcon);
    header->addLayout(icons);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    // With its width hint ignored, a long title cannot widen the card; it takes the space the
    // header has left and elideTitle cuts the text to it. It also means that setting a shorter
    // text does not change the width again.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = m_title->font();
    bold.setWeight(QFont::Bold);
    m_title->setFont(bold);
    // The card's fill is dark whatever the theme, as for the other texts of the card.
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(titlePalette);
    header->addWidget(m_title, 1);
    m_audioPill = new PillFill(IncidentWidgets::orangeAccent(), this);
    auto* pillLayout = new QHBoxLayout(m_audioPill);
    pillLayout->setContentsMargins(Metrics::em(this, 0.55), 0, Metrics::em(this, 0.55), 0);
    pillLayout->setSpacing(Metrics::em(this, 0.2));
    pillLayout->addWidget(new IconLabel(kAudio, Qt::black, 1.0, m_audioPill));
    m_audioText = textLabel({}, Qt::black, m_audioPill, true);
    m_audioText->setWordWrap(false);
    pillLayout->addWidget(m_audioText);
    header->addWidget(m_audioPill);
    m_time = textLabel({}, Theme::textSecondary(), this);
    m_time->setWordWrap(false);
    header->addWidget(m_time);
    layout->addLayout(header);

    m_location = textLabel({}, Theme::textSecondary(), this);
    m_text = textLabel({}, Qt::white, this);
    m_update = textLabel({}, IncidentWidgets::orangeAccent(), this);
    // Limits the update to two lines of its font plus 2 pixels: a line spacing of 18 gives 38
    // pixels. Longer text is clipped.
    m_update->setMaximumHeight(QFontMetrics(m_update->font()).lineSpacing() * 2 + 2);
    layout->addWidget(m_location);
    layout->addWidget(m_text);
    layout->addWidget(m_update);
    // The loop variable is a reference to the pointer, so the assignment fills the array itself. A
    // plain copy would leave m_responders null and fill would crash.
    for (QLabel*& line : m_responders) {
        line = textLabel({}, Theme::textSecondary(), this);
        layout->addWidget(line);
    }

    auto* footer = new QHBoxLayout;
    m_dispatcher = textLabel({}, Theme::textDimmed(), this);
    // The stretch gives the dispatcher text all spare width and keeps the buttons at the right
    // edge, also when some of them are hidden.
    footer->addWidget(m_dispatcher, 1);
    m_edit = iconButton(cachedIcon(kEdit, IncidentWidgets::orangeAccent()), u"Edit"_s, this);
    m_delete = iconButton(cachedIcon(kDelete, IncidentWidgets::redAccent()), u"Delete"_s, this);
    m_navigate =
        iconButton(cachedIcon(kNavigate, IncidentWidgets::orangeAccent()), u"Navigate"_s, this);
    footer->addWidget(m_edit);
    footer->addWidget(m_delete);
    footer->addWidget(m_navigate);
    footer->addWidget(new IconLabel(kChevron, Theme::textDimmed(), 1.3, this));
    layout->addLayout(footer);

    // The handlers read the id from m_row when the click happens, not when they are connected, so
    // they stay right after setRow has put in another row.
    connect(m_edit, &QToolButton::clicked, this,
            [this] { Q_EMIT editRequested(m_row.incident.id); });
    connect(m_delete, &QToolButton::clicked, this,
            [this] { Q_EMIT deleteRequested(m_row.incident.id); });
    connect(m_navigate, &QToolButton::clicked, this,
            [this] { Q_EMIT navigateRequested(m_row.incident.id); });
    // A click on the card outside the three buttons opens the incident; the buttons handle their
    // own clicks.
    setOnClick([this] { Q_EMIT openRequested(m_row.incident.id); });
    // Must come last, since fill uses every label and button without testing for null.
    fill();
}

// The comparison covers the whole row, rights and label choice included, so its equality must take
// in everything fill reads. A field left out of it would keep its old look on the card.
void IncidentCard::setRow(const IncidentCardRow& row)
{
    if (row == m_row) {
        return;
    }
    m_row = row;
    fill();
}

// Writes every changing part on each call, hidden ones too, because the card may still show an
// earlier row. Anything shown under a condition therefore also needs its hiding case.
void IncidentCard::fill()
{
    ++m_fills;
    const RecentIncident& incident = m_row.incident;
    // Tested before the category, since a type such as "MVA" would otherwise get the medical
    // symbol alone. Symbols and colours come from the fire and medical categories, so they match
    // those used for the filters.
    if (FeedRules::isMvaType(incident.type)) {
        m_icon->setIcon(static_cast<Icon>(FeedRules::filterIcon(IncidentFilter::fire)));
        m_icon->setColor(FeedRules::filterColor(IncidentFilter::fire));
        m_secondIcon->setIcon(static_cast<Icon>(FeedRules::filterIcon(IncidentFilter::ems)));
        m_secondIcon->setColor(FeedRules::filterColor(IncidentFilter::ems));
        m_secondIcon->setContentsMargins(-Metrics::em(this, 0.25), 0, 0, 0);
        m_secondIcon->show();
    } else {
        const IncidentFilter category = FeedRules::categoryForType(incident.type);
        m_icon->setIcon(static_cast<Icon>(FeedRules::filterIcon(category)));
        m_icon->setColor(FeedRules::filterColor(category));
        m_secondIcon->hide();
    }
    // A missing type is shown as "Incident". Type "Fire" with nic "12" gives "Fire  •  NIC 12".
    m_fullTitle = incident.type.isEmpty() ? u"Incident"_s : incident.type;
    if (!incident.nic.isEmpty()) {
        m_fullTitle += u"  \u2022  NIC "_s + incident.nic;
    }
    elideTitle();
    // Either sign of audio is enough. The pill shows a number from 2 attachments on; with a count
    // of 1, or only the flag set, it reads "Audio".
    const bool audio = incident.hasAudioAttachments || incident.audioAttachmentCount > 0;
    m_audioPill->setVisible(audio);
    m_audioText->setText(incident.audioAttachmentCount >= 2
                             ? QString::number(incident.audioAttachmentCount)
                             : u"Audio"_s);
    m_time->setText(incident.timeShort());
    m_location->setText(incident.locationLine());
    IncidentWidgets::setIncidentText(m_text, incident.text);
    const QString preview = incident.latestUpdatePreview();
    m_update->setText(u"Latest update: "_s + preview);
    m_update->setVisible(!preview.isEmpty());
    // One text for each label of m_responders, in the order shown; both arrays and the loop below
    // must keep the same length. An empty text hides its label, so the layout closes the gap. The
    // general line appears only when the responders are not split by role.
    const QString lines[5] = {
        incident.primaryResponderSummary().isEmpty()
            ? QString()
            : u"Primary Department: "_s + incident.primaryResponderSummary(),
        incident.mutualAidResponderSummary().isEmpty()
            ? QString()
            : u"Mutual Aid: "_s + incident.mutualAidResponderSummary(),
        incident.policeResponderSummary().isEmpty()
            ? QString()
            : u"Police: "_s + incident.policeResponderSummary(),
        incident.emsResponderSummary().isEmpty() ? QString()
                                                 : u"EMS: "_s + incident.emsResponderSummary(),
        !incident.hasResponderRoleSplit() && !incident.agency.isEmpty()
            ? u"Responding Departments: "_s + incident.agency
            : QString(),
    };
    for (int i = 0; i < 5; ++i) {
        m_responders[i]->setText(lines[i]);
        m_responders[i]->setVisible(!lines[i].isEmpty());
    }
    m_dispatcher->setText(m_row.privateLabel ? incident.dispatcherPrivateLabel()
                                             : incident.dispatcherPublicLabel());
    // The rights were worked out by whoever made the row; the card only hides the buttons they
    // rule out.
    m_edit->setVisible(m_row.canEdit);
    m_delete->setVisible(m_row.canDelete);
    m_navigate->setVisible(m_row.canNav);
}

// Always cuts from m_fullTitle, never from the text on display, so a title shortened in a narrow
// card grows back in a wider one. The tooltip carries the full title even when nothing was cut.
void IncidentCard::elideTitle()
{
    const int width = m_title->width();
    // With no width yet there is nothing to cut to, so the full text is set until a resize calls
    // this again.
    m_title->setText(width > 0
                         ? m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, width)
                         : m_fullTitle);
    setPlainToolTip(m_title, m_fullTitle);
}

void IncidentCard::resizeEvent(QResizeEvent* event)
{
    ClickableFrame::resizeEvent(event);
    elideTitle();
}

void IncidentCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = Metrics::emF(this, 0.7);
    QPainterPath path;
    // Moved in by half a pixel on each side, so that the 1 pixel border, drawn centred on the
    // path, lies inside the widget and is not clipped at its edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The fill goes first; drawn after the border it would cover the inner half of the line.
    painter.fillPath(path, Theme::cardFill());
    painter.setPen(QPen(Theme::cardBorder(), 1));
    painter.drawPath(path);
}
