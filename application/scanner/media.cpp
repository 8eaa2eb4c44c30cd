#include "scanner/media.h"

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/preference_store.h"
#include "scanner/media_attach_sheet.h"
#include "scanner/media_backup_panel.h"
#include "scanner/media_channel_setup.h"
#include "scanner/media_kit.h"
#include "scanner/media_live_panel.h"
#include "scanner/media_players.h"
#include "scanner/media_presets.h"
#include "scanner/media_recent_calls.h"
#include "shell/page_registry.h"
#include "shell/tab_table.h"
#include "ui/app_lifecycle.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/chip.h"
#include "ui/icon_font.h"
#include "ui/labels.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kEqualizer = static_cast<Icon>(0xe01d);
constexpr auto kRadio = static_cast<Icon>(0xe03e);
constexpr auto kPausedCircle = static_cast<Icon>(0xe036);

Banner* hiddenBanner(Banner::Kind kind)
{
    auto* banner = new Banner(kind);
    // In the strip under the list, below every control: it shortens the list's view instead.
    banner->setKeepsRoom(false);
    banner->setVisible(false);
    return banner;
}

void showText(Banner* banner, const std::optional<QString>& text)
{
    const bool shown = text && !text->trimmed().isEmpty();
    if (shown && banner->text() != *text) {
        banner->setText(*text);
    }
    banner->setVisible(shown);
}
} // namespace

// ---- the page ----

MediaPage::MediaPage(const AppServices& services, std::unique_ptr<ScannerEngine> engine,
                     std::unique_ptr<ScannerService> service, QWidget* parent)
    : MediaHost(parent), m_services(services), m_service(std::move(service)),
      m_engine(std::move(engine)), m_state(m_engine->state())
{
    setTitle(u"Voxlane"_s);
    setBackground(Background::Top);

    m_statusIcon = new IconLabel(kPausedCircle, QColor(255, 255, 255, 140), 1.4);
    addAppBarWidget(m_statusIcon);
    m_updated = textLabel(QString(), nullptr, {.wrap = false});
    m_updated->setVisible(false);
    addAppBarWidget(m_updated);
    m_refreshButton = addAppBarAction(Icon::Refresh, u"Refresh"_s, [this] {
        run([this] { return m_engine->refresh(true); }, "[scanner] refresh failed: ");
    });

    m_scroll = new QScrollArea;
    m_scroll->setAccessibleName(u"Voxlane"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(16, 16, 16, 24);
    m_column->setSpacing(12);

    // The heading and the section chips top every section; the recent section's list scrolls
    // them above its calls.
    m_top = new QWidget;
    auto* top = new QVBoxLayout(m_top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    top->addWidget(textLabel(u"Standalone Scanner"_s, nullptr,
                             {.scale = 1.6, .weight = QFont::Bold, .wrap = false}));
    auto* subtitle = new QLabel(u"Native scanner client using the separate /scanner backend."_s);
    subtitle->setStyleSheet(u"color: rgba(255,255,255,184);"_s);
    subtitle->setWordWrap(true);
    top->addWidget(subtitle);

    // The banners come and go every few seconds; they sit in a strip under the list, where
    // they shorten its view instead of pushing the controls away from the listener's pointer.
    m_errorBanner = hiddenBanner(Banner::Kind::Error);
    m_hintBanner = hiddenBanner(Banner::Kind::Warning);
    m_presetBanner = hiddenBanner(Banner::Kind::Success);
    m_bannerStrip = new QWidget;
    m_bannerStrip->setObjectName(u"bannerStrip"_s);
    auto* strip = new QVBoxLayout(m_bannerStrip);
    strip->setContentsMargins(16, 8, 16, 8);
    strip->setSpacing(8);
    strip->addWidget(m_errorBanner);
    strip->addWidget(m_hintBanner);
    strip->addWidget(m_presetBanner);
    m_bannerStrip->setVisible(false);

    m_sectionChips = new ChoiceChipRow;
    QList<ChoiceChipRow::Choice> choices;
    for (const auto section : MediaNames::sections()) {
        choices.append({MediaNames::name(section), MediaNames::label(section)});
    }
    m_sectionChips->setChoices(choices, MediaNames::name(m_state.selectedSection()));
    connect(m_sectionChips, &ChoiceChipRow::selected, this,
            [this](const QString& key) { setSection(MediaNames::sectionFromName(key)); });
    top->addWidget(m_sectionChips);

    // As wide as the column, a thin line.
    m_progress = new BusyIndicator(0, 0.2);
    m_progress->setFixedHeight(3);
    // Keeps its line when hidden, so that a refresh does not move what lies below it.
    QSizePolicy keep = m_progress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(keep);
    m_progress->setVisible(false);
    top->addWidget(m_progress);
    m_column->addWidget(m_top);

    // The sections' places in the column; their panels come when first needed.
    const auto slot = [this] {
        auto* widget = new QWidget;
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        widget->setVisible(false);
        m_column->addWidget(widget);
        return widget;
    };
    m_liveSection = slot();
    m_setupSlot = slot();
    m_presetsSlot = slot();
    m_column->addStretch(1);

    m_scroll->setWidget(column);
    m_stack = new QStackedWidget;
    m_stack->addWidget(m_scroll);
    auto* frame = new QWidget;
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(m_stack, 1);
    frameLayout->addWidget(m_bannerStrip);
    setBody(frame);

    connect(m_engine.get(), &ScannerEngine::changed, this, &MediaPage::onEngineChanged);
    connect(m_engine.get(), &ScannerEngine::refreshed, this, &MediaPage::onRefreshed);
    if (m_services.lifecycle) {
        connect(m_services.lifecycle, &AppLifecycle::resumed, this,
                [this] { m_engine->onResumed(); });
    }
    connect(this, &Screen::disposed, this, [this] { m_engine->dispose(); });

    restorePreferences();
    refreshView();
    m_engine->start();
    // The first frame shows the heading, the section chips and the loading line; the panels
    // come after it, a panel a turn, the section shown first, then the others while the
    // listener looks at it, so that switching to one later shows it at once.
    afterNextFrame([this] { buildNextPart(); });
}

MediaPage::~MediaPage()
{
    dispose();
}

bool MediaPage::isBuilt(ScannerSection section) const
{
    switch (section) {
    case ScannerSection::live:
        return m_toneHistory != nullptr;
    case ScannerSection::recent:
        return m_recent != nullptr;
    case ScannerSection::setup:
        return m_setup != nullptr;
    case ScannerSection::presets:
        return m_presets != nullptr;
    }
    return true;
}

bool MediaPage::buildPart(ScannerSection section)
{
    switch (section) {
    case ScannerSection::live:
        // The live section is the one shown first most often: a panel a turn.
        if (!m_backup) {
            m_backup = new MediaBackupPanel(this);
            m_liveSection->layout()->addWidget(m_backup);
        } else if (!m_live) {
            m_live = new MediaLivePanel(this);
            m_liveSection->layout()->addWidget(m_live);
        } else if (m_live->buildNextPart()) {
            // The "Now Playing" panel is the costliest; it comes in parts.
        } else if (!m_toneHistory) {
            m_toneHistory = new MediaToneHistoryPanel(this);
            m_liveSection->layout()->addWidget(m_toneHistory);
        } else {
            return false;
        }
        return true;
    case ScannerSection::recent:
        if (m_recent) {
            return false;
        }
        m_recent = new MediaRecentCallsPanel(this);
        m_stack->addWidget(m_recent->listView());
        return true;
    case ScannerSection::setup:
        if (m_setup) {
            return false;
        }
        m_setup = new MediaChannelSetup(this);
        m_setupSlot->layout()->addWidget(m_setup);
        return true;
    case ScannerSection::presets:
        if (m_presets) {
            return false;
        }
        m_presets = new MediaPresetsPanel(this);
        m_presetsSlot->layout()->addWidget(m_presets);
        return true;
    }
    return false;
}

void MediaPage::buildSection(ScannerSection section)
{
    bool built = false;
    while (buildPart(section)) {
        built = true;
    }
    if (built && section == m_state.selectedSection()) {
        refreshView();
    }
}

void MediaPage::buildNextPart()
{
    if (!isShown()) {
        return;
    }
    // The section shown first, then the others in the chips' order.
    QList<ScannerSection> order{m_state.selectedSection()};
    for (const auto section : MediaNames::sections()) {
        if (section != order.first()) {
            order.append(section);
        }
    }
    for (const auto section : order) {
        if (buildPart(section)) {
            if (section == m_state.selectedSection()) {
                refreshView();
            }
            // The next after a frame, so that a panel built and the frame showing it are not
            // one turn with the next panel.
            afterNextFrame([this] { buildNextPart(); });
            return;
        }
    }
}

void MediaPage::placeTop(ScannerSection section)
{
    QWidget* focused = QApplication::focusWidget();
    const bool keepFocus = focused && m_top->isAncestorOf(focused);
    bool moved = false;
    // Until the recent section's list is built, its place shows the top and the loading line.
    const bool inList = section == ScannerSection::recent && m_recent;
    const bool moving = inList ? !m_recent->listView()->isAncestorOf(m_top)
                               : m_top->parentWidget() != m_column->parentWidget();
    if (keepFocus && moving) {
        // Let go while the control still shows: moved, the top is hidden a moment, and the focus
        // Qt drops then is told to assistive technology for a control that does not show.
        focused->clearFocus();
    }
    if (inList) {
        moved = m_recent->adoptTop(m_top);
        m_stack->setCurrentWidget(m_recent->listView());
    } else {
        if (m_top->parentWidget() != m_column->parentWidget()) {
            m_column->insertWidget(0, m_top);
            moved = true;
        }
        m_stack->setCurrentWidget(m_scroll);
    }
    if (!moved) {
        return;
    }
    // Moved, the top is shown at once rather than on the next turn, and the control the
    // listener was on (the section chip) keeps the keyboard.
    m_top->show();
    if (keepFocus && !focused->hasFocus()) {
        focused->setFocus(Qt::OtherFocusReason);
    }
    // The keyboard goes from the app bar through the top, then, in the list, through the
    // search and the filters to the calls, as they are drawn.
    QList<QWidget*> order{m_refreshButton};
    const auto add = [&order](QWidget* root) {
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            if (widget->focusPolicy() & Qt::TabFocus) {
                order.append(widget);
            }
        }
    };
    add(m_top);
    if (inList) {
        add(m_recent);
        order.append(m_recent->listView());
    }
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

void MediaPage::run(std::function<QCoro::Task<void>()> action, const char* tag)
{
    // What the last preset action said was about the state it left; the next action moves on.
    m_state.setPresetStatus(std::nullopt);
    launch(this, std::move(action), tag);
}

void MediaPage::restorePreferences()
{
    m_prefsUserId = m_engine->effectiveUserId();
    try {
        if (m_services.prefs) {
            m_state.applyRestored(MediaViewStore::restore(m_prefsUserId, *m_services.prefs));
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << u"[scanner] restore preferences failed: "_s + fullText(e);
    }
    m_sectionChips->setSelectedKey(MediaNames::name(m_state.selectedSection()));
    refreshHintSoon();
}

void MediaPage::storeView()
{
    try {
        if (m_services.prefs) {
            MediaViewStore::persistView(m_prefsUserId, m_state.view(), *m_services.prefs);
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << u"[scanner] store view failed: "_s + fullText(e);
    }
}

void MediaPage::storePresets()
{
    try {
        if (m_services.prefs) {
            MediaViewStore::persistPresets(m_prefsUserId, m_state.savedPresets(),
                                           *m_services.prefs);
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << u"[scanner] store presets failed: "_s + fullText(e);
    }
}

void MediaPage::refreshHintSoon()
{
    afterNextFrame([this] {
        if (m_state.refreshCountySetupHint()) {
            refreshView();
        }
    });
}

void MediaPage::onEngineChanged()
{
    refreshView();
}

void MediaPage::onRefreshed()
{
    m_state.syncWithData();
    if (m_state.normalizeSelectedCounty()) {
        refreshView();
    }
    refreshHintSoon();
    storeView();
}

void MediaPage::refreshView()
{
    if (!isShown()) {
        return;
    }
    m_state.syncWithData();
    const auto& s = m_engine->state();

    if (s.playing) {
        m_statusIcon->setIcon(kEqualizer);
        m_statusIcon->setColor(MediaUi::orange());
        m_statusIcon->setToolTip(u"Scanner audio is actively playing."_s);
    } else if (m_engine->isLiveMonitoringArmed()) {
        m_statusIcon->setIcon(kRadio);
        m_statusIcon->setColor(QColor(0xFFB9F6CA));
        m_statusIcon->setToolTip(u"Scanner is live and listening for traffic."_s);
    } else {
        m_statusIcon->setIcon(kPausedCircle);
        m_statusIcon->setColor(QColor(255, 255, 255, 140));
        m_statusIcon->setToolTip(u"Scanner live audio is paused."_s);
    }
    if (s.lastUpdated) {
        const QLocale enUs(QLocale::English, QLocale::UnitedStates);
        m_updated->setText(u"Updated "_s +
                           enUs.toString(s.lastUpdated->time(), QLocale::ShortFormat));
    }
    m_updated->setVisible(s.lastUpdated.has_value());
    m_refreshButton->setEnabled(!s.loading);
    // The section's panels still to come show as loading too.
    m_progress->setVisible(s.loading || !isBuilt(m_state.selectedSection()));

    // One word at a time, the newest: the error text is newer than a call passed over (the
    // engine drops the error text when it passes a call over), which stays told of after the
    // refresh that clears the error text.
    const auto told = [](const std::optional<QString>& text) {
        return text && !text->trimmed().isEmpty();
    };
    showText(m_errorBanner, told(s.errorText)           ? s.errorText
                            : told(s.skippedCallNotice) ? s.skippedCallNotice
                                                        : std::nullopt);
    showText(m_hintBanner, m_state.setupHint());
    m_presetBanner->setKind(m_state.presetFailed() ? Banner::Kind::Error : Banner::Kind::Success);
    showText(m_presetBanner, m_state.presetStatus());
    m_bannerStrip->setVisible(!m_errorBanner->isHidden() || !m_hintBanner->isHidden() ||
                              !m_presetBanner->isHidden());
    m_sectionChips->setSelectedKey(MediaNames::name(m_state.selectedSection()));

    // Only the section shown is brought up to date; a section is refreshed when it is shown.
    const auto section = m_state.selectedSection();
    // The section shows before its page comes up: the page hands the focus to the control it
    // last had, which must be showing when assistive technology is told of it.
    m_liveSection->setVisible(section == ScannerSection::live);
    m_setupSlot->setVisible(section == ScannerSection::setup);
    m_presetsSlot->setVisible(section == ScannerSection::presets);
    placeTop(section);
    // Panels not built yet are brought up to date as they come.
    switch (section) {
    case ScannerSection::live:
        if (m_backup) {
            m_backup->refresh();
        }
        if (m_live) {
            m_live->refresh();
        }
        if (m_toneHistory) {
            m_toneHistory->refresh();
        }
        break;
    case ScannerSection::recent:
        if (m_recent) {
            m_recent->refresh();
        }
        break;
    case ScannerSection::setup:
        if (m_setup) {
            m_setup->refresh();
        }
        break;
    case ScannerSection::presets:
        if (m_presets) {
            m_presets->refresh();
        }
        break;
    }
}

// ---- actions ----

void MediaPage::setSection(ScannerSection section)
{
    if (m_state.setSelectedSection(section)) {
        m_state.setPresetStatus(std::nullopt);
        // Asked for, the section shows whole at once.
        buildSection(section);
        refreshView();
        storeView();
    }
}

void MediaPage::setCounty(const QString& county)
{
    if (m_state.setSelectedCounty(county)) {
        m_state.setPresetStatus(std::nullopt);
        m_state.refreshCountySetupHint();
        refreshView();
        storeView();
    }
}

void MediaPage::toggleShowAll()
{
    m_state.toggleShowAllSetupChannels();
    m_state.setPresetStatus(std::nullopt);
    refreshView();
    storeView();
}

void MediaPage::setRecentFilter(RecentFilter filter)
{
    if (m_state.setRecentFilter(filter)) {
        refreshView();
        storeView();
    }
}

void MediaPage::setRecentSearch(const QString& text)
{
    m_state.setRecentSearch(text);
    refreshView();
}

void MediaPage::playRecent(const ScannerCall& call)
{
    run([this, call] { return m_engine->playCall(call, true); }, "[scanner] play failed: ");
}

void MediaPage::showError(const QString& text)
{
    m_engine->setErrorText(text);
}

QCoro::Task<bool> MediaPage::sendMonitorRequests(QList<MonitorRequest> requests)
{
    const qint64 userId = m_engine->effectiveUserId();
    if (userId < 1 || requests.isEmpty()) {
        co_return false;
    }
    auto done = std::make_shared<bool>(false);
    QPointer<ScannerEngine> engine(m_engine.get());
    auto action = [engine, userId, requests, done]() -> QCoro::Task<void> {
        for (const auto& [channelId, enabled] : requests) {
            if (!engine || !engine->isOpen()) {
                co_return;
            }
            co_await engine->service().setChannelMonitor(userId, channelId, enabled);
        }
        *done = true;
    };
    const bool ran = co_await m_engine->runAction(std::move(action));
    co_return ran&&* done;
}

void MediaPage::savePreset(const QString& name)
{
    const QString id = QString::number(Clock::nowMs() * 1000);
    if (m_state.saveCurrentPreset(name, id)) {
        m_presets->clearName();
        storePresets();
    }
    refreshView();
}

void MediaPage::deletePreset(const ScannerPreset& preset)
{
    m_state.deletePreset(preset);
    storePresets();
    refreshView();
}

void MediaPage::applyPreset(const ScannerPreset& preset)
{
    if (m_engine->effectiveUserId() < 1) {
        return;
    }
    run([this, preset] { return applyPresetFlow(preset); }, "[scanner] apply preset failed: ");
}

QCoro::Task<void> MediaPage::applyPresetFlow(ScannerPreset preset)
{
    ScreenGuard self(this);
    if (m_engine->state().actionBusy) {
        co_return;
    }
    if (m_engine->state().channels.isEmpty()) {
        // Applying turns the loaded channels on or off; with none there is nothing to send.
        m_state.setPresetStatus(u"The channels are not loaded yet, so \""_s + preset.name +
                                u"\" could not be applied. Try again once they have loaded."_s);
        refreshView();
        co_return;
    }
    m_state.setPresetStatus(u"Applying \""_s + preset.name + u"\"..."_s);
    refreshView();
    const bool applied = co_await sendMonitorRequests(m_state.applyPresetRequests(preset));
    if (!self) {
        co_return;
    }
    m_state.finishApplyPreset(preset, applied);
    refreshView();
    storeView();
}

void MediaPage::attachCall(const ScannerCall& call)
{
    run([this, call] { return attachFlow(call); }, "[scanner] attach failed: ");
}

QCoro::Task<void> MediaPage::attachFlow(ScannerCall call)
{
    co_await MediaAttachSheet::run(this, std::move(call));
}

void MediaPage::showChannelDownReporter()
{
    run([this] { return MediaChannelDownSheet::run(this); }, "[scanner] report failed: ");
}

// ---- registration ----

Screen* makeMediaPage(const AppServices& services)
{
    auto service = std::make_unique<ScannerApiService>(*services.scheduler);
    auto engine = std::make_unique<ScannerEngine>(
        *service, makeScannerPlayer(services.audio.get()), makeScannerPlayer(services.audio.get()),
        *services.scheduler, *services.session, &Clock::now);
    return new MediaPage(services, std::move(engine), std::move(service));
}

void registerScannerPages(PageRegistry& pages)
{
    pages.add(TabKeys::media, [](const PageContext& c) { return makeMediaPage(c.services); });
}
