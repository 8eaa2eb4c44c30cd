/*
 * Builds the set-up section and keeps it matching the scanner's state. The constructor creates the
 * chips, buttons and list once; after that refresh reads the page's state and the engine's, writes
 * texts, selections and enabled flags into the widgets, and hands the list one flat run of
 * headings and channels. Presses go the other way: they ask the page or the engine to act, and the
 * outcome is taken up at the next refresh. A card follows the same pattern for a single row, with
 * setRow as its refresh.
 */
#include "scanner/media_channel_setup.h"

#include "scanner/media_host.h"
#include "scanner/media_kit.h"
#include "scanner/media_recent_calls.h"
#include "ui/chip.h"
#include "ui/labels.h"
#include "ui/switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int kMinRowHeight = 56;

// Identifies a row from one refresh to the next, so it has to be unique in the list. The prefix
// keeps the two kinds apart: a group named 42 gives h:42, the channel with id 42 gives c:42. The
// monitored and busy flags are left out, so a channel keeps its key when they change.
QString setupKey(const MediaSetupRow& row)
{
    return row.heading ? u"h:"_s + row.group : u"c:"_s + QString::number(row.channel.id);
}

// Wraps the content in a strip that scrolls sideways only, and gives the scroll area ownership of
// it. The policy fixes the height but no height is set here: refresh sets it when it fills in the
// chips.
QScrollArea* sideways(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    // The content widens with the strip but does not shrink below its minimum size, which is what
    // brings up the horizontal bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return scroll;
}
} // namespace

// ---- one row ----

MediaSetupCard::MediaSetupCard(MediaHost* page, const MediaSetupRow& row) : m_page(page)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 6, 4, 6);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    m_title = textLabel(QString());
    m_groups = textLabel(QString());
    m_groups->setObjectName(u"groups"_s);
    m_talkgroup = textLabel(QString());
    m_talkgroup->setObjectName(u"talkgroup"_s);
    text->addWidget(m_title);
    text->addWidget(m_groups);
    text->addWidget(m_talkgroup);
    layout->addLayout(text, 1);
    m_switch = new Switch;
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    // Reads m_row at the press, so the card acts on the row it was last given and not on the one
    // it was built with. The task holds the page and its own copy of the requests, so it does not
    // need the card to last as long as the requests do.
    connect(m_switch, &Switch::clicked, this, [this](bool on) {
        auto requests = m_page->state().toggleChannelRequests(m_row.channel, on);
        MediaHost* page = m_page;
        page->run(
            [page, requests]() -> QCoro::Task<void> {
                co_await page->sendMonitorRequests(requests);
            },
            "[scanner] channel change failed: ");
    });
    // Comes last because setRow writes to the labels and the switch made above.
    setRow(row);
}

// Makes the card show the row, whichever kind it showed before: what one kind sets, the other sets
// too or hides. A heading for the group Fire with 3 channels reads "Fire  (3)".
void MediaSetupCard::setRow(const MediaSetupRow& row)
{
    m_row = row;
    QFont f = m_title->font();
    f.setBold(true);
    m_title->setFont(f);
    if (row.heading) {
        m_title->setText(row.group + u"  ("_s + QString::number(row.count) + u')');
        m_title->setObjectName(u"heading"_s);
        m_groups->setVisible(false);
        m_talkgroup->setVisible(false);
        m_switch->setVisible(false);
        return;
    }
    const auto& c = row.channel;
    m_title->setObjectName(QString());
    m_title->setText(c.resolvedDisplayName());
    QStringList levels;
    // Absent and blank levels are dropped, so no separator is left hanging: Fire, a blank and
    // North give "Fire • North".
    for (const auto& level : {c.groupLevel1, c.groupLevel2, c.groupLevel3}) {
        if (level && !level->trimmed().isEmpty()) {
            levels << level->trimmed();
        }
    }
    m_groups->setText(levels.join(u" • "_s));
    m_groups->setVisible(!levels.isEmpty());
    const bool hasTalkgroup = c.talkgroupId && !c.talkgroupId->trimmed().isEmpty();
    m_talkgroup->setText(hasTalkgroup ? u"TG "_s + *c.talkgroupId : QString());
    m_talkgroup->setVisible(hasTalkgroup);
    m_switch->setVisible(true);
    m_switch->setChecked(row.monitored);
    if (row.busy && m_switch->hasFocus()) {
        // A disabled switch hands its focus on to the next control, which the page would scroll
        // to: the focus waits on the card instead, and comes back once the switch does.
        setFocus(Qt::OtherFocusReason);
        // Later busy updates leave this flag set: the switch no longer has the focus, so the
        // branch is not entered again.
        m_focusWaits = true;
    }
    // Has to come before the focus is handed back, because a disabled widget cannot take it.
    m_switch->setEnabled(!row.busy);
    // The order of the tests matters. While busy, the flag is not read and so survives; once idle,
    // it is cleared whether or not the card still has the focus. If the user has moved elsewhere
    // in the meantime, the focus stays there.
    if (!row.busy && std::exchange(m_focusWaits, false) && hasFocus()) {
        m_switch->setFocus(Qt::OtherFocusReason);
    }
}

// ---- the section ----

MediaChannelSetup::MediaChannelSetup(MediaHost* page) : m_page(page)
{
    // Its action buttons sit outside its panel's box.
    setStyleSheet(MediaUi::styleSheet());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_counties = new ChoiceChipRow;
    connect(m_counties, &ChoiceChipRow::selected, this,
            [this](const QString& county) { m_page->setCounty(county); });
    m_countyScroll = sideways(m_counties);
    layout->addWidget(m_countyScroll);

    auto* bulk = new QGridLayout;
    bulk->setHorizontalSpacing(8);
    bulk->setVerticalSpacing(8);
    struct Bulk {
        QString label;
        bool prominent;
        std::function<QList<MonitorRequest>(MediaState&)> plan;
    };
    const QList<Bulk> buttons{
        {u"All On"_s, true, [](MediaState& s) { return s.countyMonitorRequests(true); }},
        {u"All Off"_s, false, [](MediaState& s) { return s.countyMonitorRequests(false); }},
        {u"All Fire"_s, true, [](MediaState& s) { return s.serviceGroupRequests(u"Fire"_s); }},
        {u"All EMS"_s, true, [](MediaState& s) { return s.serviceGroupRequests(u"EMS"_s); }},
        {u"All PD"_s, true, [](MediaState& s) { return s.serviceGroupRequests(u"Police"_s); }},
        {u"All Other"_s, false, [](MediaState& s) { return s.serviceGroupRequests(u"Other"_s); }},
    };
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        auto* b = MediaUi::compactButton(buttons[i].label, {}, buttons[i].prominent);
        b->setObjectName(buttons[i].label);
        // Copied because the list of buttons is local to the constructor and gone when one is
        // pressed. The plan itself runs at the press, against the state of that moment.
        const auto plan = buttons[i].plan;
        connect(b, &QPushButton::clicked, this, [this, plan] { monitor(plan(m_page->state())); });
        // Three to a row: "All PD" at index 4 lands in row 1, column 1.
        bulk->addWidget(b, int(i / 3), int(i % 3));
        m_bulk << b;
    }
    layout->addLayout(bulk);

    auto* playback = new QHBoxLayout;
    playback->addWidget(textLabel(u"Playback"_s, nullptr, {.wrap = false}));
    m_mode = new ChoiceChipRow;
    m_mode->setChoices({{u"normal"_s, u"Normal"_s}, {u"tones_only"_s, u"Tones Only"_s}},
                       u"normal"_s);
    // Captured by pointer in the handlers below, so the engine has to outlive this section.
    ScannerEngine* engine = &page->engine();
    connect(m_mode, &ChoiceChipRow::selected, this, [this, engine](const QString& mode) {
        m_page->run([engine, mode] { return engine->setPlaybackMode(mode); },
                    "[scanner] playback mode failed: ");
    });
    playback->addWidget(m_mode);
    m_reset = MediaUi::compactButton(u"Reset"_s);
    // Shown for "Tones Only" only, in a room it keeps: choosing the mode moves no channel below.
    QSizePolicy resetRoom(QSizePolicy::Maximum, QSizePolicy::Fixed);
    resetRoom.setRetainSizeWhenHidden(true);
    m_reset->setSizePolicy(resetRoom);
    connect(m_reset, &QPushButton::clicked, this, [this, engine] {
        m_page->run([engine] { return engine->resetQueueLatch(); }, "[scanner] reset failed: ");
    });
    playback->addWidget(m_reset);
    playback->addStretch(1);
    layout->addLayout(playback);

    auto* trailing = new QWidget;
    auto* trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    m_showAll = MediaUi::compactButton(u"Show All"_s);
    m_showAll->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_showAll, &QPushButton::clicked, this, [this] { m_page->toggleShowAll(); });
    m_count = textLabel(QString(), nullptr, {.wrap = false});
    trailingLayout->addWidget(m_showAll);
    trailingLayout->addWidget(m_count);
    m_view = mediaListView(u"No channels loaded for this county."_s);
    m_view->setAccessibleName(u"Channels"_s);
    m_list = new CardList<MediaSetupRow, MediaSetupCard>(
        m_view, setupKey,
        [page](const MediaSetupRow& row) { return new MediaSetupCard(page, row); });
    m_list->buildInStages(kMinRowHeight);
    layout->addWidget(MediaUi::panel(u"Channels"_s, m_view, trailing));
}

// Looks a bulk button up by its visible text, such as "All Fire"; returns nullptr when none
// carries it.
QPushButton* MediaChannelSetup::bulkButton(const QString& label) const
{
    for (auto* b : m_bulk) {
        if (b->text() == label) {
            return b;
        }
    }
    return nullptr;
}

// Sends a bulk plan as one piece of screen work; an empty plan starts nothing.
void MediaChannelSetup::monitor(QList<std::pair<qint64, bool>> requests)
{
    if (requests.isEmpty()) {
        return;
    }
    MediaHost* page = m_page;
    page->run(
        [page, requests]() -> QCoro::Task<void> { co_await page->sendMonitorRequests(requests); },
        "[scanner] monitoring change failed: ");
}

void MediaChannelSetup::refresh()
{
    // The list is brought up to date in place: a card that goes or changes moves nothing above
    // it, and the page stays where the user scrolled it.
    QScrollArea* page = nullptr;
    // Climbs from the parent and stops at the nearest scroll area around the section.
    for (QWidget* w = parentWidget(); w && !page; w = w->parentWidget()) {
        page = qobject_cast<QScrollArea*>(w);
    }
    const int kept = page ? page->verticalScrollBar()->value() : 0;
    // Runs when the function is left, so the position is put back after the list has been filled.
    // Outside a scroll area there is nothing to restore.
    const auto keep = qScopeGuard([page, kept] {
        if (page) {
            page->verticalScrollBar()->setValue(kept);
        }
    });
    auto& state = m_page->state();
    const auto& engineState = m_page->engine().state();
    const bool busy = engineState.actionBusy;

    const auto& counties = state.counties();
    // The chips are rebuilt only when the counties differ from those they were made from; the
    // selection can change without that, so it is set below on each refresh.
    if (counties != m_countyChoices) {
        QList<ChoiceChipRow::Choice> choices;
        for (const auto& county : counties) {
            choices.append({county, county});
        }
        m_counties->setChoices(choices, state.selectedCounty());
        m_countyChoices = counties;
        // Room for one row of chips and the scroll bar under it.
        int chipHeight = QFontMetrics(m_counties->font()).height() * 5 / 2;
        if (auto* first = m_counties->chip(counties.first())) {
            chipHeight = std::max(chipHeight, first->sizeHint().height());
        }
        // A font height of 16 gives 40 to start from, or the chip's size hint if that is larger; 8
        // pixels and the style's scroll bar thickness are added.
        m_countyScroll->setFixedHeight(
            chipHeight + 8 + m_countyScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    }
    m_counties->setSelectedKey(state.selectedCounty());
    for (auto* b : std::as_const(m_bulk)) {
        b->setEnabled(!busy);
    }
    const auto& queue = engineState.queueState;
    // Until the engine has a queue state the mode counts as normal, which also hides the reset
    // button.
    const QString mode = queue ? queue->playbackMode : u"normal"_s;
    m_mode->setSelectedKey(mode);
    m_mode->setEnabled(!busy);
    const bool latched = queue && queue->meta && queue->meta->toneLatchActive;
    m_reset->setText(latched ? u"Reset Tone Alert"_s : u"Reset"_s);
    m_reset->setVisible(mode == u"tones_only"_s);
    m_reset->setEnabled(!busy);

    const bool showAll = state.showAllSetupChannels();
    m_showAll->setText(showAll ? u"Show Monitored Only"_s : u"Show All"_s);
    m_count->setText(QString::number(state.filteredChannels().size()) +
                     (showAll ? u" shown"_s : u" monitored"_s));
    QList<MediaSetupRow> rows;
    for (const auto& [group, channels] : state.channelsByGroup()) {
        // A group becomes its heading followed by its channels, so a group of two gives three
        // rows. The heading's busy flag stays false, since it has no switch to lock.
        rows.append({true, group, channels.size(), {}, false, false});
        for (const auto& channel : channels) {
            rows.append({false, group, 0, channel, state.isSetupChannelMonitored(channel), busy});
        }
    }
    m_list->show(rows);
    // Channels never read (a load that failed, or none yet) are not known to be none.
    m_view->setEmptyText(engineState.channelsFetchedAt ? u"No channels loaded for this county."_s
                                                       : QString());
    // The list's size may have changed with its rows, so the layout around it is told to ask
    // again.
    m_view->updateGeometry();
}
