/*
 * Draws the backup streams the engine offers and runs the sheet that reports a channel as down.
 * The panel keeps no playback state of its own: refresh() reads the engine and the page's view
 * state, compares them with the snapshot drawn last and rebuilds the entries when they differ.
 * Clicks on an entry go through the page to the engine. The report is separate: run() offers the
 * monitored channels in a sheet, Reporter sends one report at a time, refreshes the engine and
 * finishes the sheet with a message for run() to show. After each wait the coroutines check that
 * what they touch still exists.
 */
#include "scanner/media_backup_panel.h"

#include "platform/errors.h"
#include "platform/redact.h"
#include "scanner/media_host.h"
#include "scanner/media_kit.h"
#include "ui/bottom_sheet.h"
#include "ui/kit_accessibility.h"
#include "ui/labels.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

bool MediaBackupPanel::Shown::operator==(const Shown& other) const
{
    // The size check must come first: the loop below indexes both lists by the same position.
    if (groups.size() != other.groups.size() || active != other.active ||
        playing != other.playing || open != other.open) {
        return false;
    }
    // Groups are compared in order, so the same groups in another order count as a change and are
    // drawn afresh.
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (!(groups[i].representative == other.groups[i].representative) ||
            groups[i].channelNames != other.groups[i].channelNames) {
            return false;
        }
    }
    return true;
}

// Builds only the fixed frame. Count, arrow and entries stay empty until the first refresh(),
// which the constructor does not call.
MediaBackupPanel::MediaBackupPanel(MediaHost* page) : m_page(page)
{
    setObjectName(u"backupPanel"_s);
    setStyleSheet(u"QFrame#backupPanel { background: rgba(255,152,0,28);"
                  u" border: 1px solid rgba(255,152,0,120); border-radius: 12px; }"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);

    m_header = new QWidget;
    m_header->setCursor(Qt::PointingHandCursor);
    // A plain QWidget has no clicked signal, so the panel watches the header's events. The labels
    // in it leave mouse events unhandled, so a click on them arrives here too.
    m_header->installEventFilter(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    auto* tower = new QLabel(u"📡"_s);
    KitAccessibility::setDecoration(tower);
    header->addWidget(tower);
    auto* titles = new QVBoxLayout;
    auto* title = textLabel(u"Backup audio available"_s, nullptr, {.weight = QFont::Bold});
    m_count = new QLabel;
    m_count->setStyleSheet(u"color: rgba(255,255,255,184);"_s);
    titles->addWidget(title);
    titles->addWidget(m_count);
    header->addLayout(titles, 1);
    m_playing = new QLabel(u"PLAYING"_s);
    m_playing->setStyleSheet(
        u"color: %1; font-size: small; font-weight: bold;"_s.arg(MediaUi::green().name()));
    header->addWidget(m_playing);
    m_arrow = new QLabel;
    KitAccessibility::setDecoration(m_arrow);
    header->addWidget(m_arrow);
    layout->addWidget(m_header);

    m_entries = new QWidget;
    m_entriesLayout = new QVBoxLayout(m_entries);
    m_entriesLayout->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(m_entries);
}

bool MediaBackupPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease) {
        // The open flag lives in the page's view state, not in a widget; refresh() reads it back
        // and redraws.
        m_page->state().toggleFallbackPanel();
        refresh();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void MediaBackupPanel::refresh()
{
    const auto& s = m_page->engine().state();
    setVisible(!s.fallbacks.isEmpty());
    // Leaves the old entries and m_shown as they are: if the same streams come back, the hidden
    // entries are shown again without a rebuild.
    if (s.fallbacks.isEmpty()) {
        return;
    }
    Shown next{mainChannelFallbackGroups(s.fallbacks), s.activeFallbackChannelId, s.fallbackPlaying,
               m_page->state().fallbackPanelExpanded()};
    // Takes both numbers because one group can stand for several streams: five fallbacks in two
    // groups pass 5 and 2.
    m_count->setText(fallbackCountLine(s.fallbacks.size(), next.groups.size()));
    m_playing->setVisible(s.activeFallbackChannelId.has_value());
    m_arrow->setText(next.open ? u"▲"_s : u"▼"_s);
    m_entries->setVisible(next.open);
    // The engine reports every change, many of which do not concern this panel. Keeping the
    // entries then spares the focus and a press in progress. On the first call m_shown is empty,
    // so the entries are built.
    if (m_shown && *m_shown == next) {
        return;
    }
    // A handful of entries: made afresh when what they show changed. Later, not now: the
    // pressed button may be one of them.
    for (auto* child : m_entries->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // deleteLater() runs on a later turn of the event loop; hidden until then, the old entries
        // take no room beside the new ones.
        child->hide();
        child->deleteLater();
    }
    // These point at widgets now due for deletion, so they are emptied even when the panel is
    // closed and nothing replaces them.
    m_names.clear();
    m_buttons.clear();
    m_attribution = nullptr;
    // A closed panel has no entries. Opening it changes the snapshot's open flag, which brings the
    // code back here to build them.
    if (next.open) {
        ScannerEngine* engine = &m_page->engine();
        for (qsizetype i = 0; i < next.groups.size(); ++i) {
            const auto& group = next.groups[i];
            auto* divider = new QFrame(m_entries);
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(u"color: rgba(255,255,255,40);"_s);
            m_entriesLayout->addWidget(divider);
            auto* entry = new QWidget(m_entries);
            auto* row = new QHBoxLayout(entry);
            row->setContentsMargins(0, 4, 0, 4);
            auto* texts = new QVBoxLayout;
            auto* names =
                textLabel(group.channelNames.join(u", "_s), nullptr, {.weight = QFont::Bold});
            texts->addWidget(names);
            const QString feed = group.representative.feedName.value_or(QString()).trimmed();
            if (!feed.isEmpty()) {
                auto* feedLabel = textLabel(feed);
                feedLabel->setWordWrap(false);
                feedLabel->setStyleSheet(u"color: rgba(255,255,255,170);"_s);
                texts->addWidget(feedLabel);
            }
            row->addLayout(texts, 1);
            auto* button = new QToolButton;
            // With active 7 and playing true, the group whose representative is channel 7 offers
            // pause and the others play. With playing false, or no active channel, each offers
            // play.
            const bool pausing = next.active == group.representative.channelId && next.playing;
            button->setText(pausing ? u"❚❚"_s : u"▶"_s);
            button->setToolTip(pausing ? u"Pause backup audio"_s : u"Play backup audio"_s);
            // The caption is a bare symbol and the tooltip is alike for several entries; the
            // channel names tell the buttons apart for a screen reader.
            button->setAccessibleName(button->toolTip() + u": "_s +
                                      group.channelNames.join(u", "_s));
            button->setStyleSheet(
                u"QToolButton { background: %1; color: black;"
                u" border-radius: 14px; min-width: 28px; min-height: 28px; }"_s.arg(
                    MediaUi::orange().name()));
            // Copied for the click handler, since the snapshot it comes from is moved away at the
            // end of refresh().
            const auto representative = group.representative;
            connect(button, &QToolButton::clicked, this, [this, engine, representative] {
                m_page->run(
                    [engine, representative] {
                        return engine->toggleMainChannelFallback(representative);
                    },
                    "[scanner] backup toggle failed: ");
            });
            row->addWidget(button, 0, Qt::AlignVCenter);
            m_entriesLayout->addWidget(entry);
            m_names << names;
            m_buttons << button;
        }
        // Shown once below all entries, taken from the first group; first() needs at least one
        // group here.
        m_attribution = textLabel(next.groups.first().representative.attribution);
        m_attribution->setParent(m_entries);
        m_attribution->setStyleSheet(u"color: rgba(255,255,255,140); font-size: small;"_s);
        m_entriesLayout->addWidget(m_attribution);
    }
    // Comes last because it empties next, which the code above still reads.
    m_shown = std::move(next);
}

// ---- channel-down report ----

namespace MediaChannelDownSheet {
namespace {

// The sheet's content and the report it runs.
class Reporter : public QWidget {
public:
    Reporter(MediaHost* page, BottomSheet* sheet, const QList<ScannerChannel>& channels)
        : m_page(page), m_sheet(sheet)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 4, 16, 16);
        auto* header = new QHBoxLayout;
        auto* title =
            textLabel(u"Report Channel Down"_s, nullptr, {.scale = 1.3, .weight = QFont::Bold});
        header->addWidget(title, 1);
        m_close = new QToolButton;
        m_close->setText(u"✕"_s);
        m_close->setToolTip(u"Close"_s);
        m_close->setAccessibleName(u"Close"_s);
        connect(m_close, &QToolButton::clicked, this, [this] { m_sheet->finish(); });
        header->addWidget(m_close);
        layout->addLayout(header);
        layout->addWidget(textLabel(u"Select from the channels currently monitored by your NELVO "
                                    u"account."_s));
        m_failure = textLabel(QString());
        m_failure->setStyleSheet(u"color: %1;"_s.arg(MediaUi::orange().name()));
        m_failure->setVisible(false);
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        layout->addWidget(divider);
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        for (const auto& channel : channels) {
            QString text = channel.resolvedDisplayName();
            const QString county = channel.resolvedCountyName().value_or(QString()).trimmed();
            if (!county.isEmpty()) {
                text += u'\n' + county;
            }
            auto* row = new QPushButton;
            // The bare caption is kept apart from the button's text, so showState() can put a new
            // symbol before it each time without piling them up.
            row->setProperty("label", text);
            row->setObjectName(u"channel_"_s + QString::number(channel.id));
            row->setStyleSheet(u"QPushButton { text-align: left; padding: 8px; border: none;"
                               u" border-bottom: 1px solid rgba(255,255,255,30); }"_s);
            connect(row, &QPushButton::clicked, this, [this, channel] { report(channel); });
            rows->addWidget(row);
            m_rows.append({channel.id, row});
        }
        rows->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setAccessibleName(u"Channels"_s);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(list);
        layout->addWidget(scroll, 1);
        // A refusal shows under the channels, which give it their room from below: the channel
        // to try next stays where the pointer is.
        layout->addWidget(m_failure);
        // Gives the rows their first text, so it has to follow the loop that fills m_rows.
        showState();
    }

    // isVisible() also needs the parents to be shown, so this is empty while the sheet itself is
    // hidden.
    QString failureText() const { return m_failure->isVisible() ? m_failure->text() : QString(); }

private:
    // Brings the widgets in line with m_inFlight; call it after each change of that field while
    // the sheet stays open. With 7 in flight, row 7 gets the hourglass, the others keep the
    // warning sign, and neither rows nor sheet can be used or closed.
    void showState()
    {
        const bool busy = m_inFlight.has_value();
        m_close->setEnabled(!busy);
        m_sheet->setDismissible(!busy);
        for (const auto& [id, row] : std::as_const(m_rows)) {
            row->setEnabled(!busy);
            const bool reporting = busy && *m_inFlight == id;
            const QString label = row->property("label").toString();
            row->setText((reporting ? u"⏳ "_s : u"⚠ "_s) + label);
            row->setAccessibleName(reporting ? label + u", reporting"_s : label);
        }
    }

    void report(const ScannerChannel& channel)
    {
        if (m_inFlight) {
            return;
        }
        // Set before the task starts, so a second click meets the check above instead of sending
        // another report.
        m_inFlight = channel.id;
        m_failure->setVisible(false);
        showState();
        launch(
            m_page, [this, channel] { return send(channel); }, "[scanner] report failed: ");
    }

    // Takes the channel by value: the coroutine goes on after the caller's reference has ended.
    QCoro::Task<void> send(ScannerChannel channel)
    {
        // The sheet's content can go while the page stays, so the widget and the page are watched
        // separately.
        QPointer<Reporter> self(this);
        ScreenGuard page(m_page);
        ScannerEngine* engine = &m_page->engine();
        const qint64 userId = engine->effectiveUserId();
        QString message;
        std::optional<QString> failure;
        try {
            message = co_await engine->service().reportMainChannelDown(userId, channel.id);
        } catch (const std::exception& e) {
            failure = displayText(e);
        }
        if (!page || !self) {
            co_return;
        }
        if (!failure) {
            // The refresh keeps its failure to itself (it goes to the screen's banner, behind
            // this sheet): what it did is read from whether it announced its results.
            auto refreshed = std::make_shared<bool>(false);
            // Connected before the refresh starts, so its signal cannot be missed. The flag is
            // shared because the connection may outlive this coroutine when it returns early.
            const auto watch = connect(engine, &ScannerEngine::refreshed, this,
                                       [refreshed] { *refreshed = true; });
            co_await engine->refresh(false);
            if (!page || !self) {
                co_return;
            }
            disconnect(watch);
            // Both conditions are needed: an error text alone does not count as a failed refresh
            // if the results were announced.
            if (!*refreshed && engine->state().errorText) {
                failure = u"The channel was reported down, but refreshing the scanner failed: "_s +
                          *engine->state().errorText;
            }
        }
        if (m_sheet->isFinished()) {
            co_return;
        }
        // Held through the refresh as well as the report, so the rows stay locked until both are
        // done. After a failure showState() unlocks them for another try.
        m_inFlight.reset();
        if (failure) {
            setBoundedText(m_failure, *failure);
            m_failure->setVisible(true);
            showState();
            co_return;
        }
        m_sheet->finish(message.trimmed().isEmpty()
                            ? u"Channel reported down. Backup audio is now available."_s
                            : withoutHeldSecrets(message));
    }

    MediaHost* m_page;
    BottomSheet* m_sheet;
    QToolButton* m_close = nullptr;
    QLabel* m_failure = nullptr;
    QList<std::pair<qint64, QPushButton*>> m_rows;
    std::optional<qint64> m_inFlight;
};

} // namespace

QCoro::Task<void> run(MediaHost* page)
{
    ScreenGuard self(page);
    const auto& monitored = page->state().monitoredChannelIds();
    QList<ScannerChannel> channels;
    for (const auto& channel : page->engine().state().channels) {
        if (monitored.contains(channel.id)) {
            channels.append(channel);
        }
    }
    // Lower case keeps "alpha" before "Bravo"; by character code, B (66) would sort before a (97).
    // Channels with equal names keep the engine's order.
    std::stable_sort(channels.begin(), channels.end(), [](const auto& a, const auto& b) {
        return a.resolvedDisplayName().toLower() < b.resolvedDisplayName().toLower();
    });
    if (channels.isEmpty()) {
        SnackBar::show(page, u"No monitored channels are available."_s, SnackBar::longDuration);
        co_return;
    }
    auto* sheet = new BottomSheet(page, BottomSheet::Height::share(0.82));
    sheet->setObjectName(u"channelDownSheet"_s);
    sheet->setContent(new Reporter(page, sheet, channels));
    const QVariant result = co_await sheet->exec();
    if (!self) {
        co_return;
    }
    // Reporter finishes with a text only after success; closing by the button passes none, and
    // nothing is announced.
    if (result.typeId() == QMetaType::QString) {
        SnackBar::show(page, result.toString(), SnackBar::longDuration);
    }
}

} // namespace MediaChannelDownSheet
