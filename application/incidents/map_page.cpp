/*
 * Loads the recent incidents and shows those with a coordinate as pins on a map, with one card
 * below it. The page is drawn from four pieces of state: whether a load runs, the last error, the
 * incidents held and the selected one. A load changes them and redraws everything through
 * refreshView(), while a new selection only remakes the card, since pins do not depend on it. Pin
 * taps, row clicks and arrow keys all meet in select(). Work that resumes later checks first that
 * the page is still there or shown.
 */
#include "incidents/map_page.h"

#include "backend/api_incidents.h"
#include "build_info.h"
#include "incidents/feed_rules.h"
#include "incidents/incident_widgets.h"
#include "ui/busy_indicator.h"
#include "ui/icon_font.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/panel.h"
#include "ui/screen_task.h"
#include "ui/theme.h"
#include "ui/tile_map_view.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kMapIcon = static_cast<Icon>(0xe55b);

// The legend, the pins, the dots of the recent rows and the type line of the selected card share
// these four, so a colour changed here stays matched to its legend entry.
const QColor kFire(0xFF, 0x98, 0x00);
const QColor kEms(0x00, 0xE6, 0x76);
const QColor kPolice(0x40, 0xC4, 0xFF);
const QColor kOther(0xE0, 0x40, 0xFB);

// The match is case-sensitive and finds a word anywhere in the text, so the caller brings the text
// to the case of the words first, as colorFor() does with toUpper().
bool containsAny(const QString& text, std::initializer_list<QStringView> words)
{
    for (QStringView word : words) {
        if (text.contains(word)) {
            return true;
        }
    }
    return false;
}

// Only the test trims: a text of blanks gives the fallback, while " Fire " comes back with its
// blanks.
QString orDefault(const QString& text, const QString& fallback)
{
    return text.trimmed().isEmpty() ? fallback : text;
}

// A legend entry: a coloured dot and its label.
class LegendChip : public QWidget {
public:
    LegendChip(const QString& label, const QColor& color, QWidget* parent)
        : QWidget(parent), m_label(label), m_color(color)
    {
        // The label is painted, not held by a child widget, so a screen reader learns it from this
        // name alone.
        setAccessibleName(label);
    }
    QString label() const { return m_label; }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // Two font heights are added for what paintEvent() puts around the text. With a height of
        // 20 the dot starts at 12, is 11 wide and is followed by a gap of 8, so the text starts at
        // 31 and 9 of the added 40 remain on its right. Change these factors and those in
        // paintEvent() together.
        return {fm.horizontalAdvance(m_label) + fm.height() * 2, qRound(fm.height() * 1.8)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards, the outline one pixel wide falls inside the widget instead of
        // being cut at its edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Theme::withAlpha(m_color, 0.45), 1));
        p.setBrush(QColor(255, 255, 255, 18));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const QFontMetricsF fm(font());
        const qreal dot = fm.height() * 0.55;
        const qreal x = fm.height() * 0.6;
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(x, (height() - dot) / 2, dot, dot));
        p.setPen(Theme::textPrimary());
        p.drawText(QRectF(x + dot + fm.height() * 0.4, 0, width(), height()),
                   Qt::AlignVCenter | Qt::AlignLeft, m_label);
    }

private:
    QString m_label;
    QColor m_color;
};

QLabel* headingLabel(const QString& text, qreal scale, QWidget* parent)
{
    return textLabel(text, parent,
                     {.color = Theme::textPrimary(), .scale = scale, .weight = QFont::Bold});
}
} // namespace

// Builds the widgets once; later only their contents change, apart from the card below the map,
// which is made anew. refreshView() uses the map, button, spinner and note without null checks, so
// it is called after all of them exist, and the first load is launched last.
MapPage::MapPage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_services(services)
{
    setTitle(u"Map"_s);
    setAppBarVisible(false);

    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(u"Incidents on the map"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    const int gap = Metrics::em(column, 0.8);
    layout->setContentsMargins(gap, gap, gap, gap);
    layout->setSpacing(gap);

    // Title row.
    auto* titleRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(Metrics::em(column, 0.2));
    titles->addWidget(headingLabel(u"Incident Map"_s, 1.5, column));
    titles->addWidget(
        textLabel(u"Native incident map compiled into the app."_s, Theme::textSecondary(), column));
    titleRow->addLayout(titles, 1);
    m_refresh =
        new QPushButton(IconFont::icon(Icon::Refresh, Theme::textPrimary()), u"Refresh"_s, column);
    m_refresh->setCursor(Qt::PointingHandCursor);
    // A click during a load starts nothing new: loadIncidents() returns at once while m_loading is
    // set.
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return loadIncidents(); }, "[map refresh]");
    });
    titleRow->addWidget(m_refresh, 0, Qt::AlignTop);
    layout->addLayout(titleRow);

    // Legend.
    auto* legend = new QHBoxLayout;
    legend->setSpacing(Metrics::em(column, 0.5));
    legend->addWidget(new LegendChip(u"Fire"_s, kFire, column));
    legend->addWidget(new LegendChip(u"EMS"_s, kEms, column));
    legend->addWidget(new LegendChip(u"Police"_s, kPolice, column));
    legend->addWidget(new LegendChip(u"Other"_s, kOther, column));
    legend->addStretch(1);
    layout->addLayout(legend);

    // The map with its overlays in the same cell.
    auto* frame = new QFrame(column);
    frame->setFixedHeight(kMapHeight);
    frame->setObjectName(u"mapFrame"_s);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(1, 1, 1, 1);
    m_map = new TileMapView(QString::fromUtf8(NELVO_APP_ID), frame);
    m_map->setGestures(TileMapView::Gestures(TileMapView::Gesture::PinchZoom) |
                       TileMapView::Gesture::DoubleClickZoom);
    // The view until a load yields points to fit; it stays if none of the incidents has a
    // coordinate.
    m_map->moveCamera(kStartCentre, kStartZoom);
    connect(m_map, &TileMapView::markerTapped, this, &MapPage::select);
    // A Tab stop: the arrows go from incident to incident, as a tap on their pins does.
    m_map->setFocusPolicy(Qt::StrongFocus);
    m_map->setAccessibleName(u"Incident map"_s);
    // Through this filter the page sees the map's focus changes and arrow keys before the map
    // does.
    m_map->installEventFilter(this);
    grid->addWidget(m_map, 0, 0);
    // Needs m_map inside its frame, and gives the frame its first border, which otherwise would
    // appear only with the first focus change.
    styleMapFrame();
    // Shares cell 0,0 with the map. Later siblings lie above earlier ones, so the spinner and the
    // empty note must be created after the map or it would cover them.
    m_busy = new BusyIndicator(frame);
    grid->addWidget(m_busy, 0, 0, Qt::AlignCenter);
    m_empty = new QFrame(frame);
    // The style below is tied to this name because QLabel is a QFrame too: a plain QFrame rule
    // would also paint its background behind the icon and the texts.
    m_empty->setObjectName(u"mapEmpty"_s);
    m_empty->setStyleSheet(u"QFrame#mapEmpty { background: rgba(11,16,24,215);"
                           u" border-radius: 8px; }"_s);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(gap, gap, gap, gap);
    auto* icon = new QLabel(m_empty);
    icon->setPixmap(IconFont::pixmap(kMapIcon, Theme::textSecondary(), Metrics::em(column, 2.2),
                                     devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(icon);
    m_emptyText = textLabel(u"No mappable recent incidents"_s, Theme::textPrimary(), m_empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyText);
    m_emptyError = textLabel(QString(), Theme::error(), m_empty);
    m_emptyError->setAlignment(Qt::AlignCenter);
    // A centred grid item gets only the size it asks for; these bounds keep the length of an error
    // from deciding the width of the note.
    m_emptyError->setMinimumWidth(Metrics::em(column, 22));
    m_emptyError->setMaximumWidth(Metrics::em(column, 30));
    emptyLayout->addWidget(m_emptyError);
    grid->addWidget(m_empty, 0, 0, Qt::AlignCenter);
    layout->addWidget(frame);

    // A layout of its own holds the card, so rebuildBelowMap() can swap it without knowing its
    // position in the column.
    m_belowMap = new QVBoxLayout;
    m_belowMap->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_belowMap);
    layout->addStretch(1);

    scroll->setWidget(column);
    setBody(scroll);

    refreshView();
    launch(
        this, [this] { return loadIncidents(); }, "[map load]");
}

MapPage::~MapPage() = default;

// The page is returned without a parent, so the caller takes ownership.
Screen* makeMapPage(const AppServices& services)
{
    return new MapPage(services);
}

// The one test of what counts as mappable, used for the pins, the list and the camera alike. The
// pair is passed on in its own order, latitude first as in kStartCentre.
std::optional<TileMath::LatLng> MapPage::latLngFor(const RecentIncident& incident)
{
    const auto ll = incident.latLon();
    if (!ll) {
        return std::nullopt;
    }
    return TileMath::LatLng{ll->first, ll->second};
}

QList<RecentIncident> MapPage::mappableIncidents(const QList<RecentIncident>& incidents)
{
    QList<RecentIncident> out;
    for (const RecentIncident& incident : incidents) {
        if (latLngFor(incident)) {
            out.append(incident);
        }
    }
    return out;
}

// The first group that matches wins, so the order of the tests is the rule: "Fire, EMS on scene"
// is orange although EMS matches too, and "Medical, police on scene" is green. An empty type
// matches nothing and gets the colour for the rest.
QColor MapPage::colorFor(const QString& type)
{
    const QString t = type.toUpper();
    if (containsAny(t, {u"FIRE", u"SMOKE", u"ALARM"})) {
        return kFire;
    }
    if (containsAny(t, {u"EMS", u"MEDIC", u"MVA"})) {
        return kEms;
    }
    if (containsAny(t, {u"POLICE", u"LAW", u"DOMESTIC", u"SHOOT"})) {
        return kPolice;
    }
    return kOther;
}

// Only one load runs at a time: m_loading is set before the first suspension, so a second call
// sees it. An old error is cleared at the start, but the old incidents stay on the map until a
// reply replaces them.
QCoro::Task<void> MapPage::loadIncidents()
{
    if (m_loading) {
        co_return;
    }
    // The page may be destroyed while the request is under way, so after the co_await no member is
    // touched before this guard has been asked.
    ScreenGuard self(this);
    m_loading = true;
    m_error.reset();
    refreshView();
    try {
        // Inside the try, so that an exception here also ends as an error text and m_loading is
        // reset.
        const QString token = m_services.sessionToken();
        const QList<Json> items = co_await Api::fetchRecentIncidents(200, token);
        // Read into a local first: if this throws, the incidents held, the selection and the
        // camera are still those of the last good load.
        QList<RecentIncident> fresh = FeedRules::feedFromReply(items);
        if (!self) {
            co_return;
        }
        m_incidents = std::move(fresh);
        // The selection is a copy of a record from the list just replaced and may have no match in
        // the new one.
        m_selected.reset();
        moveToFit(m_incidents);
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        // Only the error is stored; the pins of an earlier load stay.
        m_error = FeedRules::errorText(error);
    }
    if (!self) {
        co_return;
    }
    // Reached after success and failure alike, and before the redraw, which reads it to enable the
    // button and hide the spinner.
    m_loading = false;
    refreshView();
}

void MapPage::moveToFit(const QList<RecentIncident>& incidents)
{
    QList<TileMath::LatLng> points;
    for (const RecentIncident& incident : incidents) {
        if (const auto point = latLngFor(incident)) {
            points.append(*point);
        }
    }
    const auto camera = TileMath::cameraFit(points);
    if (!camera) {
        return;
    }
    // The camera is captured by value because the local one is gone when this runs. Whether the
    // page is shown is asked then, not now, since that can change in between.
    afterNextFrame([this, camera = *camera] {
        if (isShown()) {
            m_map->moveCamera(camera.centre, camera.zoom);
        }
    });
}

// Keeps a copy of the record, so the card does not depend on the list's storage. An id not in the
// list leaves the selection as it is.
void MapPage::select(qint64 id)
{
    for (const RecentIncident& incident : m_incidents) {
        if (incident.id == id) {
            m_selected = incident;
            rebuildBelowMap();
            return;
        }
    }
}

// Steps through the mappable incidents in list order, not by their place on the map, and stops at
// both ends instead of wrapping round.
void MapPage::selectNext(int step)
{
    const QList<RecentIncident> mappable = mappableIncidents(m_incidents);
    if (mappable.isEmpty()) {
        return;
    }
    // Stays -1 when nothing is selected, as the loop then does not run at all.
    qsizetype at = -1;
    for (qsizetype i = 0; m_selected && i < mappable.size(); ++i) {
        at = mappable[i].id == m_selected->id ? i : at;
    }
    // From no selection the first key chooses the first (or, going back, the last) incident.
    const qsizetype next = at < 0 ? (step > 0 ? 0 : mappable.size() - 1)
                                  : qBound<qsizetype>(0, at + step, mappable.size() - 1);
    // At an end the bound gives back the same index: with 5 incidents and the last one selected, 4
    // + 1 is held to 4, and the card is not remade for nothing.
    if (next != at) {
        select(mappable[next].id);
    }
}

void MapPage::styleMapFrame()
{
    QWidget* frame = m_map->parentWidget();
    const QColor border =
        m_map->hasFocus() ? palette().color(QPalette::Highlight) : Theme::cardBorder();
    // HexArgb writes the alpha as well; a plain name() would turn a translucent border solid.
    frame->setStyleSheet(u"QFrame#mapFrame { border: %1px solid %2; border-radius: 6px; }"_s
                             .arg(m_map->hasFocus() ? 2 : 1)
                             .arg(border.name(QColor::HexArgb)));
}

// Focus changes restyle the border and then go on to the map as usual. An arrow key is used up
// here by returning true, so it neither reaches the map nor scrolls the page around it.
bool MapPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_map) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            styleMapFrame();
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Arrow keys can carry the keypad flag, so it is ignored; with Shift, Ctrl or another
            // modifier held the key is left to the map.
            if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                switch (key->key()) {
                case Qt::Key_Down:
                case Qt::Key_Right:
                    selectNext(1);
                    return true;
                case Qt::Key_Up:
                case Qt::Key_Left:
                    selectNext(-1);
                    return true;
                default:
                    break;
                }
            }
        }
    }
    return Screen::eventFilter(watched, event);
}

void MapPage::clearSelection()
{
    m_selected.reset();
    rebuildBelowMap();
}

// Redraws everything from the state, so it must follow each change of the incidents, the error or
// the loading flag. It does nothing while the page is not shown.
void MapPage::refreshView()
{
    if (!isShown()) {
        return;
    }
    const QList<RecentIncident> mappable = mappableIncidents(m_incidents);
    QList<TileMapView::Marker> markers;
    markers.reserve(mappable.size());
    // Drawn oldest first, so the newest pin is on top where pins overlap.
    for (auto it = mappable.crbegin(); it != mappable.crend(); ++it) {
        // The dereference relies on mappableIncidents() having kept only incidents for which
        // latLngFor() gives a value.
        markers.append({it->id, *latLngFor(*it), colorFor(it->type)});
    }
    m_map->setMarkers(markers);
    m_refresh->setEnabled(!m_loading);
    m_busy->setVisible(m_loading);
    // The note appears only over a map without pins and once no load runs; the error text sits
    // inside it and follows the same rule.
    m_empty->setVisible(!m_loading && markers.isEmpty());
    const QString error = m_error.value_or(QString());
    setBoundedText(m_emptyError, error);
    m_emptyError->setVisible(!error.isEmpty());
    // A load that failed says only that it failed: that none are mappable is not known.
    m_emptyText->setVisible(error.isEmpty());
    rebuildBelowMap();
}

void MapPage::rebuildBelowMap()
{
    if (!isShown()) {
        return;
    }
    // The keyboard stays in the card when the card is made anew (a row chosen, Clear pressed):
    // on the control at the same place in the new card, or its last.
    const auto tabStops = [](QWidget* card) {
        QList<QWidget*> stops;
        // The order is that of the widget tree, not of the Tab key. That is enough, because the
        // old and the new card are listed in the same way and only the index is carried over.
        for (QWidget* w : card->findChildren<QWidget*>()) {
            if (w->focusPolicy() & Qt::TabFocus) {
                stops.append(w);
            }
        }
        return stops;
    };
    qsizetype focused = -1;
    // Must be read before the old card is hidden, since hiding it takes the focus away from its
    // controls.
    if (m_belowCard && m_belowCard->isAncestorOf(QApplication::focusWidget())) {
        focused = tabStops(m_belowCard).indexOf(QApplication::focusWidget());
        // A focused widget that is no Tab stop gives -1; counted as the first stop, it still keeps
        // the keyboard in the card.
        focused = qMax<qsizetype>(focused, 0);
    }
    if (m_belowCard) {
        m_belowMap->removeWidget(m_belowCard);
        m_belowCard->hide();
        // The call often comes from a control in this very card, a row or Clear, whose handler is
        // still running: deleting it directly would destroy the sender under its own event. Hidden
        // above, it is out of sight until then.
        m_belowCard->deleteLater();
        m_belowCard = nullptr;
    }
    m_belowCard = m_selected ? buildSelectedCard(*m_selected)
                             : buildRecentCard(mappableIncidents(m_incidents));
    m_belowMap->addWidget(m_belowCard);
    // Shown now, so that the focus set next takes effect at once and does not wait for the layout
    // to show the card.
    m_belowCard->show();
    if (focused >= 0) {
        const QList<QWidget*> stops = tabStops(m_belowCard);
        if (!stops.isEmpty()) {
            // With the third row focused the index is 2; if the new card has a single stop, 2 is
            // held to 0 and that stop gets the focus.
            stops[qMin(focused, stops.size() - 1)]->setFocus(Qt::OtherFocusReason);
        }
    }
}

// The card has no parent until rebuildBelowMap() adds it to its layout. The list passed in is
// needed only during this call.
QWidget* MapPage::buildRecentCard(const QList<RecentIncident>& mappable)
{
    auto* card = new Panel(u"Recent Incidents"_s);
    card->setObjectName(u"mapRecent"_s);
    QVBoxLayout* body = card->bodyLayout();
    // A load that failed is told over the map; that none are mappable is not known.
    if (mappable.isEmpty() && m_error) {
        return card;
    }
    if (mappable.isEmpty()) {
        body->addWidget(textLabel(u"No recent incidents with map coordinates are available yet."_s,
                                  Theme::textSecondary(), card));
        return card;
    }
    // Takes the front of the list: 3 incidents give 3 rows, 20 give kRecentRows, and the others
    // are reached by their pins or the arrow keys.
    for (qsizetype i = 0; i < qMin<qsizetype>(kRecentRows, mappable.size()); ++i) {
        const RecentIncident& incident = mappable[i];
        auto* row = new ClickableFrame(card);
        row->setObjectName(u"mapRecentRow"_s);
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(u"QFrame#mapRecentRow { border-radius: 6px; }"
                           u"QFrame#mapRecentRow:hover { background: rgba(255,255,255,18); }"_s);
        auto* rowLayout = new QHBoxLayout(row);
        const int pad = Metrics::em(card, 0.35);
        rowLayout->setContentsMargins(pad, pad, pad, pad);
        auto* dot = new QLabel(row);
        dot->setPixmap(IconFont::pixmap(static_cast<Icon>(0xe0c8), colorFor(incident.type),
                                        Metrics::em(card, 1.3), devicePixelRatioF()));
        rowLayout->addWidget(dot, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(Metrics::em(card, 0.1));
        texts->addWidget(textLabel(orDefault(incident.county, u"Unknown County"_s),
                                   Theme::textPrimary(), row, true));
        texts->addWidget(
            textLabel(orDefault(incident.type, u"Incident"_s), Theme::textSecondary(), row));
        auto* text = new ClampedLabel(orDefault(incident.text, u"—"_s), 2, row);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, Theme::textSecondary());
        text->setPalette(palette);
        texts->addWidget(text);
        rowLayout->addLayout(texts, 1);
        // Only the id is captured: the record belongs to the caller's temporary list, which is
        // gone when the row is clicked, and select() looks the id up again.
        const qint64 id = incident.id;
        // Setting the action also makes the row a Tab stop, which is how rebuildBelowMap() finds
        // it when it restores the focus.
        row->setOnClick([this, id] { select(id); });
        body->addWidget(row);
    }
    return card;
}

// Blank fields get a dash or a general word, so these lines keep their place in the card whatever
// the record lacks.
QWidget* MapPage::buildSelectedCard(const RecentIncident& incident)
{
    auto* card = new Panel;
    card->setObjectName(u"mapSelected"_s);
    QVBoxLayout* body = card->bodyLayout();
    auto* head = new QHBoxLayout;
    head->addWidget(headingLabel(orDefault(incident.county, u"Unknown County"_s), 1.4, card), 1);
    auto* clear = new QPushButton(u"Clear"_s, card);
    clear->setCursor(Qt::PointingHandCursor);
    connect(clear, &QPushButton::clicked, this, &MapPage::clearSelection);
    head->addWidget(clear, 0, Qt::AlignTop);
    body->addLayout(head);
    body->addWidget(
        textLabel(orDefault(incident.type, u"Incident"_s), colorFor(incident.type), card, true));
    body->addWidget(textLabel(orDefault(incident.text, u"—"_s), Theme::textPrimary(), card));
    const QString location = incident.locationLine();
    // The location has no such substitute: without one the card is a line shorter.
    if (!location.isEmpty()) {
        body->addWidget(textLabel(location, Theme::textSecondary(), card));
    }
    // Both parts are filled in separately, so a record with neither reads "NIC — • —".
    body->addWidget(textLabel(u"NIC "_s + orDefault(incident.nic, u"—"_s) + u" • "_s +
                                  orDefault(incident.time, u"—"_s),
                              Theme::textDimmed(), card));
    return card;
}
