/*
 * Shows the call being heard or waiting, with the controls that act on the queue. The constructor
 * makes the frame, buildNextPart adds the call's block and then the controls, and refresh does
 * nothing until both are there. From then on refresh copies the engine's state into the widgets
 * and picks which buttons the grid holds. Presses go to the engine or the page, mostly as tasks
 * run by the page, and what they change comes back through a later refresh.
 */
#include "scanner/media_live_panel.h"

#include "scanner/media_host.h"
#include "scanner/media_kit.h"
#include "ui/labels.h"
#include "ui/pill.h"
#include "ui/progress_button.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Treats absent text as empty, so callers have one test for nothing to show.
QString trimmedOr(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}
} // namespace

MediaLivePanel::MediaLivePanel(MediaHost* page) : m_page(page)
{
    auto* trailing = new QWidget;
    auto* trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    auto* report = MediaUi::compactButton(u"⚠ Report Down"_s, MediaUi::orange());
    report->setObjectName(u"reportDown"_s);
    report->setAccessibleName(u"Report Down"_s);
    // Replaces the kit's expanding width, so the button takes no more of the header than its text
    // needs.
    report->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(report, &QPushButton::clicked, this, [this] { m_page->showChannelDownReporter(); });
    m_queue = textLabel(QString(), nullptr, {.wrap = false});
    trailingLayout->addWidget(report);
    trailingLayout->addWidget(m_queue);

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The controls come first, so that neither the call's block (whose height changes with
    // the call and its notices) nor anything else moves them under the listener's pointer.
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    layout->addLayout(m_grid);
    // Lies outside the call's block, because that block is hidden when there is no call while a
    // hold may still be in force.
    m_holdInForce = MediaUi::noticeLabel(MediaUi::orange());
    m_holdInForce->setObjectName(u"holdInForce"_s);
    m_holdInForce->setVisible(false);
    layout->addWidget(m_holdInForce);
    m_empty = textLabel(u"No active call in the standalone queue."_s, nullptr, {.wrap = false});
    m_empty->setVisible(false);
    layout->addWidget(m_empty);

    // Kept for buildCallBox, which appends the call's block below everything added so far.
    m_body = layout;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(MediaUi::panel(u"Now Playing"_s, body, trailing));
}

// Builds one missing part per call and tells whether it built anything: the first two calls return
// true, later ones false. The pointers m_callBox and m_play serve as the record of progress, so
// each has to stay null until its part is built.
bool MediaLivePanel::buildNextPart()
{
    // The panel comes in three turns of a few milliseconds each: its frame, the call's block,
    // then the controls. Until whole it shows its frame alone, and the page its loading line.
    if (!m_callBox) {
        buildCallBox();
    } else if (!m_play) {
        buildControls();
    } else {
        return false;
    }
    return true;
}

// Makes the call's block hidden and without call data; refresh fills it in and shows it. It is
// joined to the panel's layout only at the end, when its contents are complete.
void MediaLivePanel::buildCallBox()
{
    m_callBox = new QWidget;
    m_callBox->setVisible(false);
    auto* call = new QVBoxLayout(m_callBox);
    call->setContentsMargins(0, 0, 0, 0);
    call->setSpacing(8);
    auto* pills = new QHBoxLayout;
    m_pill = new Pill(QString(), QColor(0xFF40C4FF));
    m_nowPlaying = new QLabel(u"Now playing"_s);
    // Picked up by the rule for this property in the sheet of the panel around it.
    m_nowPlaying->setProperty("mediaText", u"green"_s);
    m_audioStatus = new QLabel;
    m_audioStatus->setObjectName(u"audioStatus"_s);
    m_audioStatus->setProperty("mediaText", u"secondary"_s);
    pills->addWidget(m_pill);
    pills->addWidget(m_nowPlaying);
    pills->addWidget(m_audioStatus);
    pills->addStretch(1);
    call->addLayout(pills);

    auto* identity = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    m_county = textLabel(QString(), nullptr, {.scale = 1.6, .weight = QFont::Bold});
    m_channel = textLabel(QString());
    m_secondary = textLabel(QString());
    m_secondary->setProperty("mediaText", u"secondary"_s);
    names->addWidget(m_county);
    names->addWidget(m_channel);
    names->addWidget(m_secondary);
    identity->addLayout(names, 1);
    m_toneBadge = MediaUi::toneBadge();
    identity->addWidget(m_toneBadge, 0, Qt::AlignTop);
    call->addLayout(identity);

    // The texts of these two notices do not change; refresh only switches their visibility.
    m_toneBox = MediaUi::noticeLabel(MediaUi::orange());
    m_toneBox->setText(u"Tone-detected call"_s);
    m_latchBox = MediaUi::noticeLabel(MediaUi::green());
    m_latchBox->setText(u"Tone alert latched. Audio stays open until reset."_s);
    call->addWidget(m_toneBox);
    call->addWidget(m_latchBox);

    m_holdBox = new QFrame;
    m_holdBox->setObjectName(u"holdBox"_s);
    auto* hold = new QHBoxLayout(m_holdBox);
    m_holdText = textLabel(QString());
    auto* dismiss = new QPushButton(u"Dismiss"_s);
    dismiss->setFlat(true);
    // Only tells the engine; the box itself is shown or hidden by refresh, from the engine's
    // state.
    connect(dismiss, &QPushButton::clicked, this,
            [this] { m_page->engine().dismissAutoReleasedHoldBanner(); });
    hold->addWidget(new QLabel(u"📌"_s));
    hold->addWidget(m_holdText, 1);
    hold->addWidget(dismiss);
    call->addWidget(m_holdBox);

    m_details = textLabel(QString());
    call->addWidget(m_details);
    auto* chips = new QHBoxLayout;
    // The order has to match the values array in refresh, which fills the chips by index.
    const QString chipNames[4] = {u"Started"_s, u"Talkgroup"_s, u"Radio"_s, u"Audio"_s};
    for (int i = 0; i < 4; ++i) {
        m_chips[i] = MediaUi::metaChip(chipNames[i], &m_chipValues[i]);
        chips->addWidget(m_chips[i]);
    }
    chips->addStretch(1);
    call->addLayout(chips);
    m_body->addWidget(m_callBox);
}

void MediaLivePanel::buildControls()
{
    // Gives a button the name that button() looks up, and makes it a hidden child of the panel
    // until layoutGrid puts it in a cell. Without a parent it would belong to nobody while a mode
    // leaves it out of the grid. The generic parameter keeps the button's own type for the caller.
    auto placed = [this](auto* b, const char* name) {
        b->setObjectName(QString::fromLatin1(name));
        b->setParent(this);
        b->setVisible(false);
        return b;
    };
    auto make = [placed](const char* name, const QString& label, QColor color = {},
                         bool prominent = false) {
        return placed(MediaUi::compactButton(label, color, prominent), name);
    };
    // The queue controls send a request each: the one pressed is busy until its answer.
    auto sending = [placed](const char* name, const QString& label, QColor color = {},
                            bool prominent = false) {
        return placed(MediaUi::compactSendingButton(label, color, prominent), name);
    };
    m_play = make("play", u"Play"_s, {}, true);
    m_skip = sending("skip", u"Skip"_s);
    m_stop = sending("stop", u"Stop"_s);
    m_hold = sending("hold", u"Hold"_s);
    m_avoid = sending("avoid", u"Avoid"_s);
    m_attach = make("attach", u"Attach"_s);
    m_clear = sending("clear", u"Clear Queue"_s, MediaUi::orange());
    m_reset = sending("reset", u"Reset"_s, MediaUi::green(), true);
    m_return = make("return", u"Return to Live"_s);

    ScannerEngine* engine = &m_page->engine();
    connect(m_play, &QPushButton::clicked, this, [this] { onPlayPressed(); });
    // Ties a button to an engine action that runs as the page's work, with the button busy for as
    // long as the action takes.
    const auto sends = [this](ProgressButton* button, std::function<QCoro::Task<void>()> action,
                              const char* tag) {
        connect(button, &QPushButton::clicked, this, [this, button, action, tag] {
            // The button stays enabled while busy, so a second press does arrive here and has to
            // be dropped.
            if (!button->isBusy()) {
                m_page->run([button, action] { return ProgressButton::busyWhile(button, action); },
                            tag);
            }
        });
    };
    sends(
        m_skip, [engine] { return engine->skipQueue(); }, "[scanner] skip failed: ");
    sends(
        m_stop, [engine] { return engine->stopPlayback(); }, "[scanner] stop failed: ");
    sends(
        m_hold, [engine] { return engine->toggleHold(); }, "[scanner] hold failed: ");
    sends(
        m_avoid, [engine] { return engine->avoidCurrentChannel(); }, "[scanner] avoid failed: ");
    // Attaches the call that the last refresh put on screen, which is the one the user sees, even
    // if the engine has moved on since.
    connect(m_attach, &QPushButton::clicked, this, [this] {
        if (m_shownCall) {
            m_page->attachCall(*m_shownCall);
        }
    });
    sends(
        m_clear, [engine] { return engine->clearQueue(); }, "[scanner] clear failed: ");
    sends(
        m_reset, [engine] { return engine->resetQueueLatch(); }, "[scanner] reset failed: ");
    connect(m_return, &QPushButton::clicked, this, [engine] { engine->returnToLive(); });
}

// Finds a button by object name, such as "skip", at whatever depth it sits, since placing it in
// the grid gives it another parent. Gives nullptr for an unknown name, and for a control not built
// yet.
QPushButton* MediaLivePanel::button(const QString& name) const
{
    return findChild<QPushButton*>(name);
}

// The labels now in the grid, in cell order; controls left out of it are not listed.
QStringList MediaLivePanel::gridLabels() const
{
    QStringList labels;
    for (auto* b : m_gridShown) {
        labels << b->text();
    }
    return labels;
}

// Does nothing when there is neither playing audio nor a call to show. The call is captured by
// value, so the task keeps the one chosen at the press.
void MediaLivePanel::onPlayPressed()
{
    ScannerEngine* engine = &m_page->engine();
    // A call on its way is waited for: a press would only start its wait over.
    if (loadingCall()) {
        return;
    }
    // Decided when pressed: pause what plays, else play the call shown as live audio.
    if (engine->state().playing) {
        m_page->run([engine] { return engine->togglePlayPause(); }, "[scanner] pause failed: ");
        return;
    }
    if (const auto call = engine->displayedCall()) {
        m_page->run([engine, call] { return engine->playCall(*call, false); },
                    "[scanner] play failed: ");
    }
}

// True while the displayed call's audio is being fetched or tried again and nothing plays yet.
// Both the button's text and the press rely on it, so "Waiting…" and the ignored press go
// together.
bool MediaLivePanel::loadingCall() const
{
    const auto& engine = m_page->engine();
    const auto audio = engine.liveAudio();
    return !engine.state().playing && engine.displayedCall() &&
           (audio == LiveAudio::loading || audio == LiveAudio::retrying);
}

// Puts exactly the given buttons into the grid, two to a row in the order given: index 5 goes to
// row 2, column 1.
void MediaLivePanel::layoutGrid(const QList<QPushButton*>& shown)
{
    // An unchanged set is left alone, since hiding and showing the buttons again would take the
    // focus from the one that has it.
    if (shown == m_gridShown) {
        return;
    }
    for (auto* b : std::as_const(m_gridShown)) {
        m_grid->removeWidget(b);
        // Taking a button out of the layout does not hide it; it would stay drawn at its old
        // place.
        b->setVisible(false);
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        m_grid->addWidget(shown[i], int(i / 2), int(i % 2));
        shown[i]->setVisible(true);
    }
    m_gridShown = shown;
}

// Rewrites the panel from the engine's state. Before the controls exist it returns at once,
// because the code below uses widgets from each part without checking for them.
void MediaLivePanel::refresh()
{
    if (!isComplete()) {
        return;
    }
    auto& engine = m_page->engine();
    const auto& s = engine.state();
    const auto& queue = s.queueState;
    m_queue->setText(u"Queue "_s + QString::number(queue ? queue->queueCount : 0));

    // A hold in force shows whether or not its channel has a call, so that it is never
    // forgotten while the other channels stay quiet.
    const auto heldChannel = queue ? queue->holdChannelId : std::nullopt;
    if (heldChannel) {
        // Used when the held channel is not among the loaded ones: id 42 then reads "channel 42".
        QString name = u"channel "_s + QString::number(*heldChannel);
        for (const auto& channel : s.channels) {
            if (channel.id == *heldChannel) {
                name = channel.resolvedDisplayName();
                break;
            }
        }
        m_holdInForce->setText(u"Hold on "_s + name +
                               u": only its calls play. Release Hold to hear every channel."_s);
    }
    m_holdInForce->setVisible(heldChannel.has_value());

    const auto call = engine.displayedCall();
    // Remembered for the attach button, and emptied when there is no call.
    m_shownCall = call;
    m_empty->setVisible(!call);
    m_callBox->setVisible(call.has_value());
    const QString mode = queue ? queue->playbackMode : u"normal"_s;
    const bool latched = queue && queue->meta && queue->meta->toneLatchActive;
    if (call) {
        // A call on its way to being heard is not paused: the panel says what its audio does
        // until it plays.
        const auto audio = engine.liveAudio();
        // A call that is loading or being retried counts as going, so a recent clip on its second
        // try reads "Recent Clip Playback" and not "Recent Clip Paused".
        const bool going = audio == LiveAudio::playing || audio == LiveAudio::loading ||
                           audio == LiveAudio::retrying;
        m_pill->setText(s.manualPlayback
                            ? (going ? u"Recent Clip Playback"_s : u"Recent Clip Paused"_s)
                            : (going ? u"Live Queue Audio"_s : u"Live Queue Paused"_s));
        m_nowPlaying->setVisible(audio == LiveAudio::playing);
        m_audioStatus->setText(audio == LiveAudio::retrying ? u"Trying the audio again…"_s
                                                            : u"Loading audio…"_s);
        // The text above falls back to the loading words in every other state too; this line keeps
        // it out of sight then.
        m_audioStatus->setVisible(audio == LiveAudio::loading || audio == LiveAudio::retrying);
        m_county->setText(call->resolvedCountyName().value_or(u"Unknown County"_s));
        m_channel->setText(call->resolvedChannelName());
        const auto secondary = call->secondaryChannelLabel();
        m_secondary->setText(secondary.value_or(QString()));
        m_secondary->setVisible(secondary.has_value());
        m_toneBadge->setVisible(call->tonesDetected);
        m_toneBox->setVisible(call->tonesDetected);
        m_latchBox->setVisible(mode == u"tones_only"_s && latched);

        std::optional<QString> holdTitle;
        // An absent id, or one of zero or less, leaves the title empty and so hides the box. A
        // valid id missing from the channel list still shows it, under the general name "Held
        // channel".
        if (s.autoReleasedHoldBannerChannelId && *s.autoReleasedHoldBannerChannelId > 0) {
            holdTitle = u"Held channel"_s;
            for (const auto& channel : s.channels) {
                if (channel.id == *s.autoReleasedHoldBannerChannelId) {
                    holdTitle = channel.resolvedDisplayName();
                    break;
                }
            }
        }
        m_holdBox->setVisible(holdTitle.has_value());
        if (holdTitle) {
            m_holdText->setText(*holdTitle + u" had no playable traffic, so the hold was cleared "
                                             u"automatically."_s);
        }
        QString details = trimmedOr(call->summary);
        // The radio detail, and after it the fixed sentence, stand in only for a summary that is
        // absent.
        if (!call->summary) {
            details = radioDetailOrNull(*call).value_or(u"No additional details"_s).trimmed();
        }
        m_details->setText(details);
        // In the order of the chips' captions. An absent or blank value hides its chip, so the
        // audio chip either reads "Available" or is not there.
        const std::optional<QString> values[4] = {
            call->localStartedTime(), call->talkgroupId,
            formatRadioLabel(call->radioAlias, call->radioId),
            call->audioAvailable ? std::optional<QString>(u"Available"_s) : std::nullopt};
        for (int i = 0; i < 4; ++i) {
            const QString v = trimmedOr(values[i]);
            m_chips[i]->setVisible(!v.isEmpty());
            m_chipValues[i]->setText(v);
        }
    }

    const bool busy = s.actionBusy;
    const bool hasCall = call.has_value();
    // While the call loads the button says that it waits, and a press does nothing.
    m_play->setText(s.playing ? u"Pause"_s : loadingCall() ? u"Waiting…"_s : u"Play"_s);
    // Not tied to the busy flag, unlike the queue controls: playing can be paused while another
    // action is under way.
    m_play->setEnabled(hasCall);
    // The control pressed stays enabled while it waits, so that the keys stay on it.
    const auto offer = [](ProgressButton* button, bool available) {
        button->setEnabled(button->isBusy() || available);
    };
    // Skipping needs a current call in the queue itself; a call that is merely displayed is not
    // enough.
    offer(m_skip, !busy && queue && queue->current);
    // Offered for anything there is to stop: audio that plays, a call the engine has taken up, or
    // a live one in effect.
    offer(m_stop, !busy && (s.playing || s.currentCall || engine.effectiveLiveCurrentCall()));
    m_hold->setText(queue && queue->holdChannelId ? u"Release Hold"_s : u"Hold"_s);
    // A hold can always be released, with or without a call shown.
    offer(m_hold, !busy && (hasCall || heldChannel.has_value()));
    offer(m_avoid, !busy && hasCall);
    m_attach->setEnabled(hasCall);
    offer(m_clear, !busy);
    m_reset->setText(latched ? u"Reset Tone Alert"_s : u"Reset"_s);
    offer(m_reset, !busy);
    m_return->setEnabled(true);
    // The order here is the order of the cells. The two optional buttons go at the end so that the
    // seven before them keep their places: with both shown, Reset takes row 3, column 1 and Return
    // to Live row 4, column 0.
    QList<QPushButton*> shown{m_play, m_skip, m_stop, m_hold, m_avoid, m_attach, m_clear};
    if (mode == u"tones_only"_s) {
        shown << m_reset;
    }
    if (s.manualPlayback) {
        shown << m_return;
    }
    layoutGrid(shown);
}
