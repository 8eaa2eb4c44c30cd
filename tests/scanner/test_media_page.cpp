// The scanner screen against the fake scanner service and the fake backend over loopback, with
// scripted players and the hand-driven scheduler: what the sections show, the section switch
// and its stored choice, the live grid, recent-call search, channel set-up requests, presets,
// and the attach sheet's outcomes.
#include "backend/api.h"
#include "scanner/media.h"
#include "scanner/media_channel_setup.h"
#include "scanner/media_live_panel.h"
#include "scanner/media_presets.h"
#include "scanner/media_recent_calls.h"
#include "shell/page_registry.h"
#include "shell/tab_table.h"
#include "support/fake_players.h"
#include "support/fake_scanner_service.h"
#include "support/painted_list_probe.h"
#include "support/screen_fixture.h"
#include "ui/banner.h"
#include "ui/bottom_sheet.h"
#include "ui/busy_indicator.h"
#include "ui/chip.h"
#include "ui/labels.h"
#include "ui/pill.h"
#include "ui/snack_bar.h"
#include "ui/switch.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <limits>

using OJson = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kUser = 42;
const QString kToken = u"tok-media"_s;
const QString kPlay = u"▶ Play"_s;
const QString kAttach = u"📎 Attach"_s;

// The text of a widget that draws a line of text; nullopt for any other widget.
std::optional<QString> shownText(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* clamped = qobject_cast<const ClampedLabel*>(widget)) {
        return clamped->text();
    }
    return std::nullopt;
}

// The bands of pixel rows of a picture that carry ink between columns left and right: each band
// is the first and last row of a run of rows with a pixel far from the ground colour in one of
// its channels. A grab of a widget without a ground of its own is see-through, so the alpha counts
// too; a faint border line is not ink.
QList<std::pair<int, int>> inkBands(const QImage& image, int left, int right, QRgb ground)
{
    QList<std::pair<int, int>> bands;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = left; x < right && !ink; ++x) {
            const QRgb pixel = image.pixel(x, y);
            ink = qMax(qMax(qAbs(qRed(pixel) - qRed(ground)), qAbs(qGreen(pixel) - qGreen(ground))),
                       qMax(qAbs(qBlue(pixel) - qBlue(ground)),
                            qAbs(qAlpha(pixel) - qAlpha(ground)))) > 64;
        }
        if (!ink) {
            continue;
        }
        if (!bands.isEmpty() && bands.last().second == y - 1) {
            bands.last().second = y;
        } else {
            bands.append({y, y});
        }
    }
    return bands;
}

OJson callJson(qint64 id, qint64 channel, const char* name, const char* summary, bool tones = false)
{
    return OJson{{"id", id},
                 {"channel_id", channel},
                 {"channel_name", name},
                 {"county_name", "Hamilton"},
                 {"summary", summary},
                 {"audio_url",
                  QStringLiteral("http://127.0.0.1:9/scanner/audio/c%1.mp3").arg(id).toStdString()},
                 {"tones_detected", tones}};
}

struct World {
    ScreenFixture fx;
    FakeScannerService service;
    ScannerTestDeployment deployment{fx.env.prefs(), fx.backend.origin() + u"/v2"_s,
                                     service.baseUrl(0)};
    ManualScheduler time;
    ScannerApiService api{time};
    QPointer<MediaPage> page;
    ScriptedPlayer* live = nullptr; // the live player of the page opened last
    // The submit form opened last, its user and its call.
    QPointer<Screen> submitForm;
    qint64 submitFormUser = 0;
    std::optional<ScannerCall> submitFormCall;

    World()
    {
        fx.world.scheduler = &time;
        // Stands in for the submit area's form, and keeps what it was opened with.
        auto pages = std::make_shared<PageRegistry>();
        pages->add(PageKeys::submitForCall, [this](const PageContext& c) {
            auto* form = new Screen;
            form->setTitle(u"Submit"_s);
            submitForm = form;
            submitFormUser = c.user.id;
            submitFormCall = c.arguments.value(u"call"_s).value<ScannerCall>();
            return form;
        });
        fx.world.pages = pages;
        ScannerEngine::bootstrappedQueueUserIds().clear();
        ScannerEngine::bootstrappedQueueUserIds().insert(kUser);
        fx.signIn(ScreenFixture::user(2, kUser), kToken);
        fx.backend.onJson("POST", u"/v2/scanner_listener.php"_s, {{"allowed", true}});
        // The scanner's first base is the backend's own host; there the connection drops, so
        // every scanner request moves on to the fake scanner service.
        dropScannerRequests(fx.backend);
        service.setChannels(OJson::array({
            {{"id", 1},
             {"label", "Fire Main"},
             {"county_name", "Hamilton"},
             {"agency_type", "Fire"}},
            {{"id", 2},
             {"label", "FIRE MAIN"},
             {"county_name", "Hamilton"},
             {"agency_type", "Fire"}},
            {{"id", 3},
             {"label", "Metro Police"},
             {"county_name", "Hamilton"},
             {"agency_type", "Police"}},
            {{"id", 4}, {"label", "Butler Works"}, {"county_name", "Butler"}},
        }));
        service.setMonitored(kUser, {1, 3});

        auto calls = OJson::array({callJson(100, 1, "Engine", "responding", true),
                                   callJson(101, 3, "Metro Police", "traffic stop"),
                                   callJson(102, 4, "Butler Works", "road closed")});
        calls[0]["talkgroup_label"] = "5 North";
        service.setRecentCalls(calls);
    }
    ~World()
    {
        if (page) {
            page->dispose();
        }
        ScannerEngine::bootstrappedQueueUserIds().clear();
    }

    // Opens the screen without waiting for anything.
    void start()
    {
        auto player = std::make_unique<ScriptedPlayer>();
        live = player.get();
        auto engine = std::make_unique<ScannerEngine>(
            api, std::move(player), std::make_unique<ScriptedPlayer>(), time, *fx.world.session,
            [this] { return time.now(); });
        page = new MediaPage(fx.services(), std::move(engine));
        (void)fx.nav->push(page);
    }
    // Opens the screen and waits for its first refresh.
    bool open()
    {
        start();
        const bool ok = QTest::qWaitFor(
            [this] { return page->engine().state().lastUpdated.has_value(); }, 10000);
        if (!ok) {
            qWarning() << "not loaded:" << page->engine().state().errorText.value_or(QString());
        }
        return ok;
    }
    // One more refresh tick, and its end.
    bool nextRefresh()
    {
        const auto settled = [this] {
            const auto& s = page->engine().state();
            return !s.refreshInFlight && !s.actionBusy;
        };
        if (!QTest::qWaitFor(settled, 10000)) {
            return false;
        }
        const auto asked = service.requestsTo(u"queue_state.php"_s).size();
        time.advance(page->engine().refreshInterval());
        return QTest::qWaitFor(
            [&] {
                const auto& s = page->engine().state();
                return service.requestsTo(u"queue_state.php"_s).size() > asked &&
                       !s.refreshInFlight && !s.actionBusy;
            },
            10000);
    }
    void closePage()
    {
        page->dispose();
        delete page.data();
    }
    void choose(ChoiceChipRow* row, const QString& key) { row->chip(key)->click(); }
    QList<ScannerRequest> monitorRequests() const
    {
        return service.requestsTo(u"channel_monitor_set.php"_s);
    }
    static QStringList pairs(const QList<ScannerRequest>& requests)
    {
        QStringList out;
        for (const auto& r : requests) {
            out << r.field(u"channel_id"_s).value_or(QString()) + u'=' +
                       r.field(u"enabled"_s).value_or(QString());
        }
        return out;
    }
    // The recent section's calls as drawn.
    PaintedListProbe recentCalls() const
    {
        return PaintedListProbe(page->recentPanel()->listView());
    }
    // The channel each card of the recent section draws first, top to bottom.
    QStringList shownCallChannels() const
    {
        QStringList out;
        const auto calls = recentCalls();
        for (int row = 0; row < calls.count(); ++row) {
            out << calls.texts(row).value(0);
        }
        return out;
    }
    // The texts of every card drawn, keyed.
    QStringList drawnCalls() const
    {
        QStringList out;
        const auto calls = recentCalls();
        for (int row = 0; row < calls.count(); ++row) {
            out << calls.keys().value(row) + u'=' + calls.texts(row).join(u'|');
        }
        return out;
    }
    BottomSheet* sheet(const QString& name) const
    {
        return fx.window->findChild<BottomSheet*>(name);
    }
    // The attach sheet of a recent call, as its card's Attach button opens it.
    BottomSheet* openAttachSheet(const QString& callId)
    {
        choose(page->sectionChips(), u"recent"_s);
        if (!recentCalls().click(callId, kAttach)) {
            return nullptr;
        }
        (void)QTest::qWaitFor([&] { return sheet(u"attachAudioSheet"_s) != nullptr; });
        return sheet(u"attachAudioSheet"_s);
    }
};
} // namespace

class TestMediaPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sectionsSwitchAndComeBackAfterRestart();
    void panelsComeAfterTheFirstFrame();
    void liveGridWithAnEmptyQueue();
    void recentSearchFiltersAsTyped();
    void recentSearchShowsItsResultsAtTheTop_data();
    void recentSearchShowsItsResultsAtTheTop();
    void recentCallsSharingAnIdOrWithoutOneAllShow();
    void recentCardsFollowARefresh();
    void recentCallActionsByMouseAndKeyboard();
    void newCallsLeaveTheCallUnderThePointer();
    void newCallsWaitWhileThePointerIsOnTheCalls_data();
    void newCallsWaitWhileThePointerIsOnTheCalls();
    void aSearchShowsItsCallsWithThePointerOnThem();
    void setupSwitchTurnsDuplicatesOff();
    void aSwitchedChannelKeepsItsPlace();
    void playbackChipSendsEvenWhenAlreadyChosen_data();
    void playbackChipSendsEvenWhenAlreadyChosen();
    void presetsSaveAndApply();
    void aPresetMessageGoesWithTheNextAction_data();
    void aPresetMessageGoesWithTheNextAction();
    void presetWithNoChannelsLoadedSaysSo();
    void channelDownReportSaysWhatHappened_data();
    void channelDownReportSaysWhatHappened();
    void attachOutcomes_data();
    void attachOutcomes();
    void attachFailuresReadAsSentences_data();
    void attachFailuresReadAsSentences();
    void attachRowsAreAsTallAsTheirContent_data();
    void attachRowsAreAsTallAsTheirContent();
    void generateNewIncidentOpensSubmit();
    void tabPlaysThroughTheServicesAudio_data();
    void tabPlaysThroughTheServicesAudio();
    void liveControlsKeepTheirPlace();
    void heldChannelShowsAndCanBeReleased();
    void passedOverCallIsToldInTheBanner();
    void cutCallIsToldLongEnoughToBeRead();
    void errorStripTellsTheNewestOutcome_data();
    void errorStripTellsTheNewestOutcome();
    void liveCallSaysWhatItsAudioDoes_data();
    void liveCallSaysWhatItsAudioDoes();
    void playWhileTheCallLoadsWaits();
};

void TestMediaPage::sectionsSwitchAndComeBackAfterRestart()
{
    World w;
    QVERIFY(w.open());
    auto* page = w.page.data();
    QCOMPARE(page->title(), u"Voxlane"_s);
    QVERIFY(page->livePanel()->isVisibleTo(page));
    QVERIFY(!page->recentPanel()->isVisibleTo(page));
    QVERIFY(page->updatedLabel()->text().startsWith(u"Updated "_s));

    w.choose(page->sectionChips(), u"recent"_s);
    QVERIFY(page->recentPanel()->isVisibleTo(page));
    QVERIFY(!page->livePanel()->isVisibleTo(page));
    w.choose(page->recentPanel()->filterChips(), u"police"_s);
    QCOMPARE(w.shownCallChannels(), QStringList{u"Metro Police"_s});
    page->recentPanel()->searchField()->setText(u"traffic"_s);
    QCOMPARE(w.fx.env.prefs().getString(u"quarn_media_view.user_42.selected_section"_s),
             std::optional<QString>(u"recent"_s));
    QCOMPARE(w.fx.env.prefs().getString(u"quarn_media_view.user_42.recent_filter"_s),
             std::optional<QString>(u"police"_s));

    // Opened again: the section and the chip come back, the search does not.
    w.closePage();
    QVERIFY(w.open());
    page = w.page.data();
    QVERIFY(page->recentPanel()->isVisibleTo(page));
    QCOMPARE(page->recentPanel()->filterChips()->selectedKey(), u"police"_s);
    QVERIFY(page->recentPanel()->searchField()->text().isEmpty());
    QCOMPARE(w.shownCallChannels(), QStringList{u"Metro Police"_s});
}

// The page's first frame draws the heading, the section chips and the loading line; the shown
// section's panels come on the turns after it, then the other sections', and the line goes once
// the section is whole and its data in.
void TestMediaPage::panelsComeAfterTheFirstFrame()
{
    World w;
    w.start();
    const QPointer line = w.page->findChild<BusyIndicator*>();
    QVERIFY(line);
    QVERIFY(line->isVisibleTo(w.page));
    QVERIFY(!w.page->findChild<MediaLivePanel*>());
    QVERIFY(!w.page->findChild<MediaRecentCallsPanel*>());
    const auto drawn = [&](auto* panel) { return panel && panel->isVisibleTo(w.page); };
    QTRY_VERIFY(drawn(w.page->findChild<MediaLivePanel*>()));
    QTRY_VERIFY(w.page->engine().state().lastUpdated.has_value());
    QTRY_VERIFY(drawn(w.page->findChild<MediaToneHistoryPanel*>()));
    QTRY_VERIFY(!line->isVisibleTo(w.page));
    // The other sections are built while the live one shows, and stay hidden.
    QTRY_VERIFY(w.page->findChild<MediaPresetsPanel*>());
    QTRY_VERIFY(w.page->findChild<MediaRecentCallsPanel*>());
    QVERIFY(!w.page->findChild<MediaRecentCallsPanel*>()->isVisibleTo(w.page));
    QVERIFY(!w.page->findChild<MediaChannelSetup*>()->isVisibleTo(w.page));
}

void TestMediaPage::liveGridWithAnEmptyQueue()
{
    World w;
    QVERIFY(w.open());
    const QPointer live = w.page->livePanel();
    QTRY_VERIFY(!w.page->engine().state().actionBusy);
    QVERIFY(live);
    QCOMPARE(live->queueLabel()->text(), u"Queue 0"_s);
    QVERIFY(live->emptyLabel()->isVisibleTo(live));
    QCOMPARE(live->emptyLabel()->text(), u"No active call in the standalone queue."_s);
    QCOMPARE(live->gridLabels(), (QStringList{u"Play"_s, u"Skip"_s, u"Stop"_s, u"Hold"_s,
                                              u"Avoid"_s, u"Attach"_s, u"Clear Queue"_s}));
    QStringList enabled;
    for (const auto& name :
         {u"play"_s, u"skip"_s, u"stop"_s, u"hold"_s, u"avoid"_s, u"attach"_s, u"clear"_s}) {
        if (live->button(name)->isEnabled()) {
            enabled << name;
        }
    }
    QCOMPARE(enabled, QStringList{u"clear"_s});
    QCOMPARE(w.page->statusIcon()->toolTip(), u"Scanner is live and listening for traffic."_s);
    // The tone history lists the tone call on a monitored channel.
    QCOMPARE(w.page->toneHistoryPanel()->listView()->keys(), QStringList{u"100"_s});
}

void TestMediaPage::recentSearchFiltersAsTyped()
{
    World w;
    QVERIFY(w.open());
    w.choose(w.page->sectionChips(), u"recent"_s);
    QCOMPARE(w.shownCallChannels(),
             (QStringList{u"Engine"_s, u"Metro Police"_s, u"Butler Works"_s}));
    auto* panel = w.page->recentPanel();
    auto* search = panel->searchField();
    const auto cardsBefore = w.drawnCalls();
    QTest::keyClicks(search, u"engine 5"_s);
    QCOMPARE(w.shownCallChannels(), QStringList{u"Engine"_s});
    QCOMPARE(panel->shownKeys(), QStringList{u"100"_s});
    QVERIFY(!panel->noMatchLabel()->isVisibleTo(panel));
    search->clear();
    QTest::keyClicks(search, u"nothing"_s);
    QVERIFY(w.shownCallChannels().isEmpty());
    QVERIFY(panel->noMatchLabel()->isVisibleTo(panel));
    QCOMPARE(panel->noMatchLabel()->text(), u"No recent calls match the current filter."_s);
    QCOMPARE(w.recentCalls().count(), 0);
    search->clear();
    QCOMPARE(w.shownCallChannels(),
             (QStringList{u"Engine"_s, u"Metro Police"_s, u"Butler Works"_s}));
    QVERIFY(!panel->noMatchLabel()->isVisibleTo(panel));
    // Typing left the calls as they were: the same cards, keys and texts come back.
    QCOMPARE(w.drawnCalls(), cardsBefore);
    QTest::keyClicks(search, u"nothing"_s);
    // The filter chip stays where it was while typing.
    QCOMPARE(w.page->recentPanel()->filterChips()->selectedKey(), u"all"_s);
}

void TestMediaPage::recentSearchShowsItsResultsAtTheTop_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("keys");
    // Far down a long list: the cards above are left out.
    QTest::newRow("a county at the end")
        << u"warren"_s << QStringList{u"1077"_s, u"1078"_s, u"1079"_s};
    // Near the top: the cards between and below are left out.
    QTest::newRow("a channel among others")
        << u"ladder twelve"_s << QStringList{u"1001"_s, u"1005"_s, u"1009"_s};
}

void TestMediaPage::recentSearchShowsItsResultsAtTheTop()
{
    QFETCH(QString, search);
    QFETCH(QStringList, keys);
    World w;
    // Eighty calls, more than a window of cards and more than one block of them.
    auto calls = OJson::array();
    for (qint64 id = 1000; id < 1080; ++id) {
        const bool ladder = id == 1001 || id == 1005 || id == 1009;
        auto call = callJson(id, 1, ladder ? "Ladder Twelve" : "Engine", "responding");
        if (id >= 1077) {
            call["county_name"] = "Warren";
        }
        calls.push_back(call);
    }
    w.service.setRecentCalls(calls);
    QVERIFY(w.open());
    w.choose(w.page->sectionChips(), u"recent"_s);
    const QPointer panel = w.page->recentPanel();
    const auto cards = w.recentCalls();
    QTRY_COMPARE(cards.count(), 80);
    // Where the cards are drawn, in the list's content: the first just under the panel, each
    // as tall as its laid-out content, one below the other at one gap, and no empty strip under
    // the last.
    PaintedList* list = cards.list();
    const auto contentRect = [&](int row) {
        return cards.cardRect(row).translated(0, list->verticalScrollBar()->value());
    };
    const int firstTop = contentRect(0).top();
    QVERIFY(panel);
    QTest::keyClicks(panel->searchField(), search);
    QCOMPARE(panel->shownKeys(), keys);
    const auto fault = [&]() -> QString {
        if (cards.count() != keys.size()) {
            return u"%1 cards drawn"_s.arg(cards.count());
        }
        const int gap = keys.size() > 1 ? contentRect(1).top() - contentRect(0).bottom() : 1;
        int expectedTop = firstTop;
        int bottom = 0;
        for (int row = 0; row < cards.count(); ++row) {
            const QRect card = contentRect(row);
            const int natural = list->layoutOf(row).height;
            if (card.height() != natural) {
                return u"%1 is %2 px tall, its content %3 px"_s.arg(keys[row])
                    .arg(card.height())
                    .arg(natural);
            }
            if (card.top() != expectedTop) {
                return u"%1 starts at %2 px, not at %3 px"_s.arg(keys[row])
                    .arg(card.top())
                    .arg(expectedTop);
            }
            bottom = card.bottom();
            expectedTop = bottom + gap;
        }
        const int contentEnd = list->verticalScrollBar()->maximum() + list->viewport()->height();
        if (contentEnd > bottom + 3 * qMax(gap, 1) && list->verticalScrollBar()->maximum() > 0) {
            return u"the list runs to %1 px under cards ending at %2 px"_s.arg(contentEnd)
                .arg(bottom);
        }
        return {};
    };
    QTRY_COMPARE(fault(), QString());

    // Cleared again: every card back, the first still at the top.
    panel->searchField()->clear();
    QTRY_COMPARE(panel->shownKeys().size(), 80);
    QTRY_COMPARE(contentRect(0).top(), firstTop);
}

void TestMediaPage::recentCallsSharingAnIdOrWithoutOneAllShow()
{
    World w;
    auto noId = [](const char* name, const char* summary) {
        auto call = callJson(0, 1, name, summary);
        call.erase("id");
        return call;
    };
    w.service.setRecentCalls(OJson::array(
        {callJson(100, 1, "Engine", "responding", true),
         callJson(100, 1, "Ladder", "on scene", true), noId("Medic", "transporting"),
         noId("Rescue", "extrication"), callJson(101, 3, "Metro Police", "traffic stop")}));
    QVERIFY(w.open());
    w.choose(w.page->sectionChips(), u"recent"_s);
    QCOMPARE(w.shownCallChannels(),
             (QStringList{u"Engine"_s, u"Ladder"_s, u"Medic"_s, u"Rescue"_s, u"Metro Police"_s}));
    // A search finds one of two calls under one id, and leaves the other out.
    w.page->recentPanel()->searchField()->setText(u"ladder"_s);
    QCOMPARE(w.shownCallChannels(), QStringList{u"Ladder"_s});
    w.page->recentPanel()->searchField()->setText(u"extrication"_s);
    QCOMPARE(w.shownCallChannels(), QStringList{u"Rescue"_s});
    // The tone history lists both tone calls of the monitored channel.
    QCOMPARE(w.page->toneHistoryPanel()->listView()->keys().size(), 2);
}

// A refresh refills the card of a call whose text changed, puts a new call above, and leaves the
// other cards as they were.
void TestMediaPage::recentCardsFollowARefresh()
{
    World w;
    QVERIFY(w.open());
    w.choose(w.page->sectionChips(), u"recent"_s);
    const auto calls = w.recentCalls();
    QCOMPARE(calls.keys(), (QStringList{u"100"_s, u"101"_s, u"102"_s}));
    const QStringList engine = calls.texts(u"100"_s);
    const QStringList works = calls.texts(u"102"_s);
    QVERIFY(calls.texts(u"101"_s).contains(u"traffic stop"_s));

    auto fresh = OJson::array({callJson(103, 1, "Engine", "second alarm"),
                               callJson(100, 1, "Engine", "responding", true),
                               callJson(101, 3, "Metro Police", "pursuit ended"),
                               callJson(102, 4, "Butler Works", "road closed")});
    fresh[1]["talkgroup_label"] = "5 North";
    w.service.setRecentCalls(fresh);
    w.page->refreshButton()->click();
    QTRY_COMPARE(calls.keys(), (QStringList{u"103"_s, u"100"_s, u"101"_s, u"102"_s}));
    QTRY_VERIFY(calls.texts(u"101"_s).contains(u"pursuit ended"_s));
    QVERIFY(!calls.texts(u"101"_s).contains(u"traffic stop"_s));
    QVERIFY(calls.texts(u"103"_s).contains(u"second alarm"_s));
    QCOMPARE(calls.texts(u"100"_s), engine);
    QCOMPARE(calls.texts(u"102"_s), works);
}

// Scrolled down the recent calls, new calls arriving at the top leave the call under the pointer
// where it is drawn: a press held over a refresh plays the call pressed, and a click at the same
// place after the refresh plays the same call, not one that slid into its place.
void TestMediaPage::newCallsLeaveTheCallUnderThePointer()
{
    World w;
    OJson calls = OJson::array();
    for (qint64 id = 130; id >= 101; --id) {
        calls.push_back(callJson(id, 1, "Engine", "call", false));
    }
    w.service.setRecentCalls(calls);
    QVERIFY(w.open());
    QTRY_VERIFY(!w.page->engine().state().actionBusy);
    w.choose(w.page->sectionChips(), u"recent"_s);
    const auto probe = w.recentCalls();
    QTRY_COMPARE(probe.count(), 30);
    const QPointer<PaintedList> list = probe.list();
    const auto played = [&] {
        QStringList out;
        for (const QUrl& url : w.live->log()->played()) {
            out << url.path();
        }
        return out;
    };
    // Well down the list, so that the view is not at its top.
    const QPointer<QScrollBar> bar = list->verticalScrollBar();
    const QRect pressed = probe.spanRect(probe.rowOf(u"115"_s), kPlay);
    bar->setValue(bar->value() + pressed.top() - list->viewport()->height() / 3);
    QCoreApplication::processEvents();
    QVERIFY(bar->value() > 0);
    const auto playAt = [&](const QString& key) {
        return probe.spanRect(probe.rowOf(key), kPlay).center();
    };
    const QPoint first = playAt(u"115"_s);
    const QPoint second = playAt(u"114"_s);
    QVERIFY(list->viewport()->rect().contains(first));
    QVERIFY(list->viewport()->rect().contains(second));

    const auto refreshWith = [&](qint64 from, qint64 to) {
        OJson fresh = OJson::array();
        for (qint64 id = to; id >= from; --id) {
            fresh.push_back(callJson(id, 1, "Engine", "new call", false));
        }
        for (const auto& call : calls) {
            fresh.push_back(call);
        }
        calls = fresh;
        w.service.setRecentCalls(calls);
        const int before = probe.count();
        w.page->refreshButton()->click();
        return QTest::qWaitFor([&] { return probe.count() > before; }, 10000);
    };

    const qsizetype before = played().size();
    QTest::mouseMove(list->viewport(), first);
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, first);
    QVERIFY(refreshWith(131, 133));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, first);
    QTRY_COMPARE(played().mid(before), QStringList{u"/scanner/audio/c115.mp3"_s});
    QTRY_VERIFY(!w.page->engine().state().actionBusy);

    QVERIFY(refreshWith(134, 134));
    QTest::mouseMove(list->viewport(), second);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QTRY_COMPARE(played().mid(before),
                 (QStringList{u"/scanner/audio/c115.mp3"_s, u"/scanner/audio/c114.mp3"_s}));
}

// At the top of the recent calls (and a little way down), a new call arriving while the
// pointer is on the calls waits unseen: the call under the pointer stays the one drawn there,
// and its Attach attaches that call, not the new one. A sign says a new call came; once the
// pointer leaves the calls, the new one shows first and the sign goes.
void TestMediaPage::newCallsWaitWhileThePointerIsOnTheCalls_data()
{
    QTest::addColumn<int>("scroll");
    QTest::addColumn<bool>("press");
    QTest::newRow("top, pointer resting") << 0 << false;
    QTest::newRow("top, press under way") << 0 << true;
    QTest::newRow("55 px down, pointer resting") << 55 << false;
    QTest::newRow("55 px down, press under way") << 55 << true;
}
void TestMediaPage::newCallsWaitWhileThePointerIsOnTheCalls()
{
    QFETCH(int, scroll);
    QFETCH(bool, press);
    World w;
    w.fx.backend.onJson(
        "GET", u"/v2/incidents_last24_filtered.php"_s,
        {{"incidents",
          OJson::array({{{"id", 512}, {"type", "Fire"}, {"nic", "N1"}, {"city", "Oxford"}}})}});
    w.fx.backend.onJson("POST", u"/v2/incident_update.php"_s, {{"success", true}});
    OJson calls = OJson::array();
    for (qint64 id = 212; id >= 201; --id) {
        calls.push_back(callJson(id, 1, "Engine", qPrintable(u"unit %1"_s.arg(id)), false));
    }
    w.service.setRecentCalls(calls);
    QVERIFY(w.open());
    QTRY_VERIFY(!w.page->engine().state().actionBusy);
    w.choose(w.page->sectionChips(), u"recent"_s);
    const auto probe = w.recentCalls();
    QTRY_COMPARE(probe.count(), 12);
    const QPointer<PaintedList> list = probe.list();
    const QPointer<QScrollBar> bar = list->verticalScrollBar();
    bar->setValue(scroll);
    QCoreApplication::processEvents();
    QVERIFY(bar);
    QCOMPARE(bar->value(), scroll);
    const QPoint aim = probe.spanRect(probe.rowOf(u"212"_s), kAttach).center();
    QCOMPARE(bar->value(), scroll);
    QVERIFY(list->viewport()->rect().contains(aim));
    const QString aimed = probe.nameAt(aim);
    QVERIFY2(aimed.contains(u"unit 212"_s), qPrintable(aimed));

    QTest::mouseMove(list->viewport(), aim);
    if (press) {
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, aim);
    }
    calls.insert(calls.begin(), callJson(213, 1, "Engine", "unit 213", false));
    w.service.setRecentCalls(calls);
    w.page->refreshButton()->click();
    QTRY_COMPARE(probe.count(), 13);
    QCoreApplication::processEvents();
    QVERIFY2(probe.nameAt(aim) == aimed, qPrintable(probe.nameAt(aim)));
    QVERIFY(!probe.drawnKeys().contains(u"213"_s));
    QCOMPARE(probe.arrivalSignText(), u"\u2191 1 new call"_s);
    QCOMPARE(probe.arrivalSignName(), u"Show 1 new call"_s);

    if (press) {
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, aim);
    } else {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, aim);
    }
    QTRY_VERIFY(w.sheet(u"attachAudioSheet"_s));
    auto* incident = w.sheet(u"attachAudioSheet"_s)->findChild<QPushButton*>(u"incident_512"_s);
    QVERIFY(incident);
    incident->click();
    QTRY_COMPARE(w.fx.backend.requestsTo(u"/v2/incident_update.php"_s).size(), 1);
    const auto sent = w.fx.backend.requestsTo(u"/v2/incident_update.php"_s).first().json();
    QCOMPARE(sent.value("call_id", 0), 212);
    QTRY_VERIFY(!w.sheet(u"attachAudioSheet"_s));

    // The pointer leaves the calls: the new call shows first, and the sign goes.
    QTest::mouseMove(w.page->sectionChips(), w.page->sectionChips()->rect().center());
    QTRY_VERIFY(!probe.arrivalSign());
    QCOMPARE(probe.drawnKeys().value(0), u"213"_s);
    QVERIFY(probe.nameAt(list->rowRect(0).center()).contains(u"unit 213"_s));
}

// Calls a search brings back are the user's own doing, not new ones: with the pointer resting
// on the calls they show at once, and so does a new call that waited meanwhile.
void TestMediaPage::aSearchShowsItsCallsWithThePointerOnThem()
{
    World w;
    QVERIFY(w.open());
    w.choose(w.page->sectionChips(), u"recent"_s);
    const auto probe = w.recentCalls();
    QTRY_COMPARE(probe.count(), 3);
    PaintedList* list = probe.list();
    const QPoint aim = probe.spanRect(probe.rowOf(u"101"_s), kPlay).center();
    QTest::mouseMove(list->viewport(), aim + QPoint(1, 1));
    QTest::mouseMove(list->viewport(), aim);
    w.service.setRecentCalls(OJson::array({callJson(103, 1, "Engine", "second alarm"),
                                           callJson(100, 1, "Engine", "responding", true),
                                           callJson(101, 3, "Metro Police", "traffic stop"),
                                           callJson(102, 4, "Butler Works", "road closed")}));
    w.page->refreshButton()->click();
    QTRY_COMPARE(probe.count(), 4);
    QCOMPARE(probe.arrivalSignText(), u"\u2191 1 new call"_s);
    QVERIFY(!probe.drawnKeys().contains(u"103"_s));

    auto* search = w.page->recentPanel()->searchField();
    QTest::keyClicks(search, u"road"_s);
    QCOMPARE(probe.drawnKeys(), QStringList{u"102"_s});
    search->clear();
    QCOMPARE(probe.drawnKeys(), (QStringList{u"103"_s, u"100"_s, u"101"_s, u"102"_s}));
    QVERIFY(!probe.arrivalSign());
}

// Every call's Play and Attach work by mouse and by keyboard and carry their names for assistive
// technology; the keyboard comes to the calls after the search and the filter chips. A call
// without audio has its Play drawn disabled: neither a click nor the keyboard plays it.
void TestMediaPage::recentCallActionsByMouseAndKeyboard()
{
    World w;
    auto silent = callJson(102, 4, "Butler Works", "road closed");
    silent.erase("audio_url");
    w.service.setRecentCalls(
        OJson::array({callJson(100, 1, "Engine", "responding", true),
                      callJson(101, 3, "Metro Police", "traffic stop"), silent}));
    w.fx.backend.onJson("GET", u"/v2/incidents_last24_filtered.php"_s,
                        {{"incidents", OJson::array()}});
    QVERIFY(w.open());
    QTRY_VERIFY(!w.page->engine().state().actionBusy);
    w.choose(w.page->sectionChips(), u"recent"_s);
    const auto calls = w.recentCalls();
    QCOMPARE(calls.count(), 3);
    QStringList calledOut;
    for (int row = 0; row < calls.count(); ++row) {
        QCOMPARE(calls.buttons(row), (QStringList{kPlay, kAttach}));
        // Read out, Play and Attach name the call they act on, starting with its channel.
        const QStringList spoken = calls.accessibleActions(row);
        QCOMPARE(spoken.size(), 2);
        QVERIFY2(spoken[0].startsWith(u"Play "_s + calls.texts(row).value(0) + u", "_s),
                 qPrintable(spoken[0]));
        QCOMPARE(spoken[1], u"Attach"_s + spoken[0].mid(4));
        QVERIFY(!calledOut.contains(spoken[0]));
        calledOut << spoken[0];
        QVERIFY(calls.accessibleName(row).contains(calls.texts(row).value(0)));
    }
    const auto played = [&](qint64 id) {
        const QString path = u"/scanner/audio/c%1.mp3"_s.arg(id);
        const auto urls = w.live->log()->played();
        return std::any_of(urls.cbegin(), urls.cend(),
                           [&](const QUrl& url) { return url.path() == path; });
    };

    // By mouse: Play plays the call; a disabled Play does nothing.
    QVERIFY(calls.click(u"101"_s, kPlay));
    QTRY_VERIFY(played(101));
    QTRY_VERIFY(!w.page->engine().state().actionBusy);
    QVERIFY(calls.click(u"102"_s, kPlay));
    QCoreApplication::processEvents();
    QVERIFY(!w.page->engine().state().actionBusy);
    QVERIFY(!played(102));

    // By keyboard: after the last filter chip the list takes the focus, on a call; Home goes
    // to the first call, Tab to its Play, Space plays it.
    auto* chips = w.page->recentPanel()->filterChips();
    QWidget* lastChip = chips->chip(u"other"_s);
    QVERIFY(lastChip);
    lastChip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(lastChip, Qt::Key_Tab);
    const QPointer<PaintedList> list = calls.list();
    QVERIFY(list->hasFocus());
    QVERIFY(list->currentRow() >= 0);
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(list->currentRow(), 0);
    QTest::keyClick(list, Qt::Key_Tab);
    QCOMPARE(list->currentAction(), 0);
    QTest::keyClick(list, Qt::Key_Space);
    QTRY_VERIFY(played(100));
    QTRY_VERIFY(!w.page->engine().state().actionBusy);
    // The silent call's disabled Play is passed over: Tab goes from the card to its Attach,
    // and Enter opens the attach sheet for that call.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 2);
    QTest::keyClick(list, Qt::Key_Tab);
    QCOMPARE(list->currentAction(), 1);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(w.sheet(u"attachAudioSheet"_s));
    QVERIFY(!played(102));
}

void TestMediaPage::setupSwitchTurnsDuplicatesOff()
{
    World w;
    QVERIFY(w.open());
    w.choose(w.page->sectionChips(), u"setup"_s);
    const QPointer setup = w.page->setupPanel();
    QCOMPARE(setup->countLabel()->text(), u"2 monitored"_s);
    // Only the monitored Fire Main is in the monitored list; its switch speaks for both.
    auto* card = setup->list()->card(u"c:1"_s);
    QVERIFY(card);
    QCOMPARE(card->titleLabel()->text(), u"Fire Main"_s);
    QVERIFY(card->monitorSwitch()->isChecked());
    QVERIFY(!setup->list()->card(u"c:2"_s));
    w.service.clearRequests();
    card->monitorSwitch()->click();
    QTRY_COMPARE(World::pairs(w.monitorRequests()), (QStringList{u"1=0"_s, u"2=0"_s}));
    QTRY_VERIFY(!w.page->engine().state().actionBusy);
    QTRY_COMPARE(setup->countLabel()->text(), u"1 monitored"_s);

    // "All PD" in Hamilton: police on, every other channel of the county off.
    w.choose(setup->countyChips(), u"Hamilton"_s);
    w.service.clearRequests();
    setup->bulkButton(u"All PD"_s)->click();
    QTRY_COMPARE(World::pairs(w.monitorRequests()), (QStringList{u"1=0"_s, u"2=0"_s, u"3=1"_s}));
}

// Switching one channel half-way down a long set-up leaves the page where it was.
void TestMediaPage::aSwitchedChannelKeepsItsPlace()
{
    World w;
    OJson channels = OJson::array();
    QList<qint64> monitored;
    for (int id = 1; id <= 60; ++id) {
        channels.push_back({{"id", id},
                            {"label", "Channel " + std::to_string(id)},
                            {"county_name", "Hamilton"},
                            {"agency_type", id % 2 ? "Fire" : "Police"}});
        monitored << id;
    }
    w.service.setChannels(channels);
    w.service.setMonitored(kUser, monitored);
    QVERIFY(w.open());
    w.choose(w.page->sectionChips(), u"setup"_s);
    const QPointer setup = w.page->setupPanel();
    QTRY_VERIFY(!setup->list()->isBuilding());
    const QPointer page = w.page->findChild<QScrollArea*>();
    QVERIFY(page);
    QTRY_VERIFY(page->verticalScrollBar()->maximum() > 1000);
    QTRY_VERIFY(!w.page->engine().state().loading);
    QVERIFY(page);
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum() / 2);
    WidgetHelpers::settle();
    // The card nearest the middle of the window (the middle may fall between two cards).
    QString key;
    const QPoint middle(page->viewport()->width() / 2, page->viewport()->height() / 2);
    const auto topOf = [&](const QString& k) {
        return setup->list()->card(k)->mapTo(page->viewport(), QPoint(0, 0)).y();
    };
    int nearest = std::numeric_limits<int>::max();
    for (int id = 1; id < 60; ++id) {
        const QString k = u"c:"_s + QString::number(id);
        if (auto* c = setup->list()->card(k)) {
            const int off = std::abs(topOf(k) + c->height() / 2 - middle.y());
            if (off < nearest) {
                nearest = off;
                key = k;
            }
        }
    }
    QVERIFY(!key.isEmpty());
    QVERIFY(nearest < page->viewport()->height() / 4);
    // The card drawn right below it; the order is the list's own (by service, then name), so the
    // next id can sit anywhere on the page.
    QString next;
    int nextTop = std::numeric_limits<int>::max();
    for (int id = 1; id <= 60; ++id) {
        const QString k = u"c:"_s + QString::number(id);
        if (setup->list()->card(k) && topOf(k) > topOf(key) && topOf(k) < nextTop) {
            nextTop = topOf(k);
            next = k;
        }
    }
    QVERIFY(!next.isEmpty());
    const int value = page->verticalScrollBar()->value();
    w.service.clearRequests();
    // Clicked as the pointer clicks it, which also gives it the focus.
    WidgetHelpers::click(setup->list()->card(key)->monitorSwitch());
    QTRY_VERIFY(!w.monitorRequests().isEmpty());
    QTRY_VERIFY(!w.page->engine().state().actionBusy && !w.page->engine().state().loading);
    WidgetHelpers::settle();
    QTRY_VERIFY(!setup->list()->isBuilding());
    // Switched off, it leaves the monitored list; the page stays, the next card still in view
    // where the user was looking.
    QVERIFY(!setup->list()->card(key));
    QCOMPARE(page->verticalScrollBar()->value(), value);
    QTRY_VERIFY(std::abs(topOf(next) - middle.y()) < page->viewport()->height() / 4);
}

void TestMediaPage::playbackChipSendsEvenWhenAlreadyChosen_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("Normal, the mode in force") << u"normal"_s;
    QTest::newRow("Tones Only, then again") << u"tones_only"_s;
}

void TestMediaPage::playbackChipSendsEvenWhenAlreadyChosen()
{
    QFETCH(QString, mode);
    World w;
    QVERIFY(w.open());
    w.choose(w.page->sectionChips(), u"setup"_s);
    const QPointer chips = w.page->setupPanel()->modeChips();
    QTRY_VERIFY(chips->isEnabled());
    QVERIFY(chips);
    QCOMPARE(chips->selectedKey(), u"normal"_s);
    w.service.clearRequests();
    const auto sentModes = [&w] {
        QStringList out;
        for (const auto& r : w.service.requestsTo(u"queue_playback_mode.php"_s)) {
            out << r.field(u"playback_mode"_s).value_or(QString());
        }
        return out;
    };
    // Clicked as a user would, twice: the second click is on the chip already selected.
    for (int click = 1; click <= 2; ++click) {
        QTRY_VERIFY(chips->isEnabled());
        QTest::mouseClick(chips->chip(mode), Qt::LeftButton);
        QTRY_COMPARE(sentModes().size(), click);
        QTRY_VERIFY(!w.page->engine().state().actionBusy);
        QCOMPARE(chips->selectedKey(), mode);
    }
    QCOMPARE(sentModes(), (QStringList{mode, mode}));
}

void TestMediaPage::presetsSaveAndApply()
{
    World w;
    QVERIFY(w.open());
    w.choose(w.page->sectionChips(), u"presets"_s);
    const QPointer presets = w.page->presetsPanel();
    QCOMPARE(presets->currentLabel()->text(), u"Current monitored set: 2 channels"_s);
    presets->nameField()->setText(u"Night"_s);
    presets->saveButton()->click();
    QCOMPARE(w.page->presetStatusBanner()->text(), u"Saved preset \"Night\"."_s);
    QVERIFY(presets->nameField()->text().isEmpty());
    QVERIFY(w.fx.env.prefs()
                .getString(u"quarn_media_view.user_42.saved_presets"_s)
                .value_or(QString())
                .contains(u"\"channel_ids\":[1,3]"_s));
    QCOMPARE(presets->cards().size(), 1);

    // Applying sends one request per loaded channel, in the loaded order.
    w.service.setMonitored(kUser, {4});
    w.service.clearRequests();
    QPushButton* apply = nullptr;
    for (auto* b : presets->cards().first()->findChildren<QPushButton*>()) {
        if (b->text() == u"Apply"_s) {
            apply = b;
        }
    }
    QVERIFY(apply);
    apply->click();
    QTRY_COMPARE(w.page->presetStatusBanner()->text(), u"Applied preset \"Night\"."_s);
    QCOMPARE(World::pairs(w.monitorRequests()),
             (QStringList{u"1=1"_s, u"2=0"_s, u"3=1"_s, u"4=0"_s}));

    // A failure ends the loop; the status says the preset was not applied, as a failure.
    QTRY_VERIFY(!w.page->engine().state().actionBusy);
    w.service.script(u"channel_monitor_set.php"_s,
                     ScannerReply::json({{"ok", false}, {"error", "monitor store offline"}}, 500));
    QVERIFY(presets);
    for (auto* b : presets->cards().first()->findChildren<QPushButton*>()) {
        if (b->text() == u"Apply"_s) {
            b->click();
        }
    }
    QTRY_VERIFY(w.page->errorBanner()->isVisibleTo(w.page));
    QTRY_VERIFY(w.page->presetStatusBanner()->isVisibleTo(w.page));
    QCOMPARE(w.page->presetStatusBanner()->text(),
             u"Preset \"Night\" was not applied: some channels may be left as they were."_s);
    QCOMPARE(w.page->presetStatusBanner()->kind(), Banner::Kind::Error);
    QVERIFY(w.page->errorBanner()->text().contains(u"monitor store offline"_s));
}

void TestMediaPage::aPresetMessageGoesWithTheNextAction_data()
{
    QTest::addColumn<QString>("next");
    QTest::newRow("another section") << u"section"_s;
    QTest::newRow("a channel switched") << u"switch"_s;
}

// A preset saved under a name of thousands of characters says so in a few lines, and the message
// goes once the dispatcher does something else.
void TestMediaPage::aPresetMessageGoesWithTheNextAction()
{
    QFETCH(QString, next);
    World w;
    QVERIFY(w.open());
    // The set-up's switches are built when it is first shown.
    w.choose(w.page->sectionChips(), u"setup"_s);
    w.choose(w.page->sectionChips(), u"presets"_s);
    const QString name = QString(5000, u'N');
    w.page->presetsPanel()->nameField()->setText(name);
    w.page->presetsPanel()->saveButton()->click();
    const QPointer<Banner> banner = w.page->presetStatusBanner();
    QTRY_VERIFY(banner->isVisibleTo(w.page));
    QVERIFY(banner);
    QCOMPARE(banner->text(), u"Saved preset \""_s + name + u"\"."_s);
    QVERIFY(banner->height() < w.page->height() / 4);

    if (next == u"section") {
        w.choose(w.page->sectionChips(), u"live"_s);
    } else {
        auto* card = w.page->setupPanel()->list()->card(u"c:1"_s);
        QVERIFY(card);
        card->monitorSwitch()->click();
        QTRY_VERIFY(!w.monitorRequests().isEmpty());
        QTRY_VERIFY(!w.page->engine().state().actionBusy);
    }
    QTRY_VERIFY(!banner->isVisibleTo(w.page));
}

void TestMediaPage::channelDownReportSaysWhatHappened_data()
{
    QTest::addColumn<int>("reportStatus");
    QTest::addColumn<QString>("reportMessage"); // the report's "message"; empty: the service's
    QTest::addColumn<bool>("refreshFails");
    QTest::addColumn<QString>("notice");      // the sheet closed with this notice
    QTest::addColumn<QStringList>("failure"); // or stays open with a text holding these
    QTest::newRow("reported and refreshed")
        << 200 << QString() << false << u"Thanks, the backup stream is on."_s << QStringList();
    QTest::newRow("report refused")
        << 500 << QString() << false << QString() << QStringList{u"Report store offline"_s};
    QTest::newRow("reported, then the refresh failed")
        << 200 << QString() << true << QString()
        << QStringList{u"The channel was reported down, but refreshing the scanner failed: "_s,
                       u"Queue store offline"_s};
    // The reply quotes the request back, key and all: the notice shows it without the key.
    QTest::newRow("reported, the reply quoting the scanner key")
        << 200 << u"Backup on for key=KEY (KEY)."_s << false
        << u"Backup on for key=[redacted] ([redacted])."_s << QStringList();
}

void TestMediaPage::channelDownReportSaysWhatHappened()
{
    QFETCH(int, reportStatus);
    QFETCH(QString, reportMessage);
    QFETCH(bool, refreshFails);
    QFETCH(QString, notice);
    QFETCH(QStringList, failure);
    World w;
    QVERIFY(w.open());
    if (reportStatus != 200) {
        w.service.script(u"main_channel_report_down.php"_s,
                         ScannerReply::json({{"success", false}, {"error", "Report store offline"}},
                                            reportStatus));
    } else if (!reportMessage.isEmpty()) {
        reportMessage.replace(u"KEY"_s, u"0123456789abcdef0123456789abcdef0123456789abcdef"_s);
        w.service.script(
            u"main_channel_report_down.php"_s,
            ScannerReply::json({{"success", true}, {"message", reportMessage.toStdString()}}));
    }
    if (refreshFails) {
        w.service.script(
            u"queue_state.php"_s,
            ScannerReply::json({{"success", false}, {"error", "Queue store offline"}}, 500));
    }
    w.page->livePanel()->findChild<QPushButton*>(u"reportDown"_s)->click();
    QTRY_VERIFY(w.sheet(u"channelDownSheet"_s));
    QPointer<BottomSheet> sheet = w.sheet(u"channelDownSheet"_s);
    const QPointer row = sheet->findChild<QPushButton*>(u"channel_1"_s);
    QVERIFY(row && row->isEnabled());
    row->click();
    QTRY_COMPARE(w.service.requestsTo(u"main_channel_report_down.php"_s).size(), 1);
    if (!notice.isEmpty()) {
        QTRY_VERIFY(SnackBar::current(w.page) && SnackBar::current(w.page)->text() == notice);
        QTRY_VERIFY(!w.sheet(u"channelDownSheet"_s));
        return;
    }
    // The sheet stays with what happened, and the rows can be chosen again.
    const auto failureShown = [&] {
        if (!sheet) {
            return false;
        }
        for (const auto& text : WidgetHelpers::labelTexts(sheet)) {
            if (std::all_of(failure.begin(), failure.end(),
                            [&text](const QString& part) { return text.contains(part); })) {
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY2(failureShown(), sheet ? qPrintable(WidgetHelpers::labelTexts(sheet).join(u" | "_s))
                                       : "the sheet closed");
    QTRY_VERIFY(row->isEnabled());
    QVERIFY(w.sheet(u"channelDownSheet"_s));
    QVERIFY(!SnackBar::current(w.page));
}

void TestMediaPage::presetWithNoChannelsLoadedSaysSo()
{
    World w;
    w.fx.env.prefs().setString(u"quarn_media_view.user_42.saved_presets"_s,
                               u"[{\"id\":\"1\",\"name\":\"Night\",\"channel_ids\":[1,3]}]"_s);
    // The channel list does not load.
    w.service.script(
        u"channels.php"_s,
        ScannerReply::json({{"success", false}, {"error", "Channel store offline"}}, 500));
    w.start();
    QTRY_VERIFY(w.page->engine().state().errorText.has_value());
    QVERIFY(w.page->engine().state().channels.isEmpty());
    w.choose(w.page->sectionChips(), u"presets"_s);
    const QPointer presets = w.page->presetsPanel();
    QTRY_COMPARE(presets->cards().size(), 1);
    QPushButton* apply = nullptr;
    QVERIFY(presets);
    for (auto* b : presets->cards().first()->findChildren<QPushButton*>()) {
        if (b->text() == u"Apply"_s) {
            apply = b;
        }
    }
    QVERIFY(apply);
    apply->click();
    // Nothing to turn on or off: the user is told why instead of a status that vanishes.
    QTRY_VERIFY(w.page->presetStatusBanner()->isVisibleTo(w.page));
    QTRY_COMPARE(w.page->presetStatusBanner()->text(),
                 u"The channels are not loaded yet, so \"Night\" could not be applied. Try again "
                 u"once they have loaded."_s);
    QVERIFY(w.monitorRequests().isEmpty());
}

void TestMediaPage::attachOutcomes_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("attachStatus");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("attachRequests");
    QTest::newRow("attached") << kToken << 200 << false << QString()
                              << u"Audio attached to incident."_s << 1;
    QTest::newRow("server refuses")
        << kToken << 500 << false << u"incident is closed"_s << QString() << 1;
    QTest::newRow("no token") << QString() << 200 << false
                              << u"Missing user token for incident attach."_s << QString() << 0;
    QTest::newRow("another action runs")
        << kToken << 200 << true << QString()
        << u"Another scanner action is still running. Try attaching again when it ends."_s << 0;
}

void TestMediaPage::attachOutcomes()
{
    QFETCH(QString, token);
    QFETCH(int, attachStatus);
    QFETCH(bool, busy);
    QFETCH(QString, banner);
    QFETCH(QString, notice);
    QFETCH(int, attachRequests);
    World w;
    w.fx.backend.onJson("GET", u"/v2/incidents_last24_filtered.php"_s,
                        {{"incidents", OJson::array({{{"incident_id", nullptr},
                                                      {"id", 512},
                                                      {"type", "Fire"},
                                                      {"nic", "N1"},
                                                      {"city", "Oxford"}},
                                                     {{"incident_id", "abc"}}})}});
    if (attachStatus == 200) {
        w.fx.backend.onJson("POST", u"/v2/incident_update.php"_s, {{"success", true}});
    } else {
        w.fx.backend.onJson("POST", u"/v2/incident_update.php"_s,
                            {{"success", false}, {"message", "incident is closed"}}, attachStatus);
    }
    QVERIFY(w.open());
    w.fx.signIn(ScreenFixture::user(2, kUser), token);
    w.choose(w.page->sectionChips(), u"recent"_s);
    QVERIFY(w.recentCalls().click(u"100"_s, kAttach));
    if (token.isEmpty()) {
        QTRY_COMPARE(w.page->errorBanner()->text(), banner);
        QVERIFY(w.fx.backend.requestsTo(u"/v2/incidents_last24_filtered.php"_s).isEmpty());
        return;
    }
    QTRY_VERIFY(w.sheet(u"attachAudioSheet"_s));
    auto* sheet = w.sheet(u"attachAudioSheet"_s);
    const QPointer row = sheet->findChild<QPushButton*>(u"incident_512"_s);
    QVERIFY(row && row->isEnabled());
    QVERIFY(!sheet->findChild<QPushButton*>(u"incident_0"_s)->isEnabled());
    QVERIFY(row->findChildren<QLabel*>().last()->text() == u"NIC N1 • Oxford"_s);
    if (busy) {
        // A queue action that has not answered yet holds the engine busy.
        w.service.script(u"queue_clear.php"_s, ScannerReply::json({{"ok", true}}));
        w.service.setMode(0, FakeScannerService::Mode::Hang);
        w.page->livePanel()->button(u"clear"_s)->click();
        QTRY_VERIFY(w.page->engine().state().actionBusy);
    }
    QVERIFY(row);
    row->click();
    if (!notice.isEmpty()) {
        QTRY_VERIFY(SnackBar::current(w.page) && SnackBar::current(w.page)->text() == notice);
    }
    if (!banner.isEmpty()) {
        QTRY_COMPARE(w.page->errorBanner()->text(), banner);
        QVERIFY(!SnackBar::current(w.page) ||
                SnackBar::current(w.page)->text() != u"Audio attached to incident."_s);
    }
    const auto sent = w.fx.backend.requestsTo(u"/v2/incident_update.php"_s);
    QCOMPARE(sent.size(), attachRequests);
    if (attachRequests) {
        QCOMPARE(sent.first().json().value("id", 0), 512);
        QCOMPARE(sent.first().json().value("call_id", 0), 100);
    }
    if (busy) {
        w.service.setMode(0, FakeScannerService::Mode::Serve);
    }
}

void TestMediaPage::attachFailuresReadAsSentences_data()
{
    QTest::addColumn<QString>("failing"); // the request that fails: "list" or "attach"
    QTest::addColumn<bool>("hang");
    QTest::addColumn<QString>("banner");
    // The backend's 25 and 30 seconds scaled down.
    QTest::newRow("incident list, no answer")
        << u"list"_s << true << u"No answer within 0.5 seconds."_s;
    QTest::newRow("incident list, a proxy's error page")
        << u"list"_s << false << u"The server answered 503 (Service Unavailable)."_s;
    QTest::newRow("attach, no answer") << u"attach"_s << true << u"No answer within 0.6 seconds."_s;
    QTest::newRow("attach, a proxy's error page")
        << u"attach"_s << false << u"The server answered 503 (Service Unavailable)."_s;
}

// A failed attach says what happened in words: no program exception names, no markup.
void TestMediaPage::attachFailuresReadAsSentences()
{
    QFETCH(QString, failing);
    QFETCH(bool, hang);
    QFETCH(QString, banner);
    World w;
    ScriptedReply failure =
        ScriptedReply::text("<html><body>Service Unavailable</body></html>", 503);
    failure.hang = hang;
    const QString listPath = u"/v2/incidents_last24_filtered.php"_s;
    if (failing == u"list"_s) {
        w.fx.backend.on("GET", listPath, failure);
    } else {
        w.fx.backend.onJson("GET", listPath,
                            {{"incidents", OJson::array({{{"id", 512}, {"type", "Fire"}}})}});
        w.fx.backend.on("POST", u"/v2/incident_update.php"_s, failure);
    }
    // The page loads at the deadlines it has; only the attach's own requests are cut short. A
    // load at a fiftieth of its deadlines timed out on a busy machine and moved on to the dead
    // base, and the page never opened.
    QVERIFY(w.open());
    Api::setTimeoutScaleForTest(0.02);
    const auto restore = qScopeGuard([] { Api::setTimeoutScaleForTest(1.0); });
    w.choose(w.page->sectionChips(), u"recent"_s);
    QVERIFY(w.recentCalls().click(u"100"_s, kAttach));
    if (failing == u"attach"_s) {
        QTRY_VERIFY(w.sheet(u"attachAudioSheet"_s));
        auto* row = w.sheet(u"attachAudioSheet"_s)->findChild<QPushButton*>(u"incident_512"_s);
        QVERIFY(row);
        row->click();
    }
    QTRY_COMPARE(w.page->errorBanner()->text(), banner);
    QVERIFY(w.page->errorBanner()->isVisibleTo(w.page));
}

void TestMediaPage::attachRowsAreAsTallAsTheirContent_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 1.0 << 1000;
    QTest::newRow("narrow") << 1.0 << 520;
    QTest::newRow("larger font") << 1.5 << 1000;
}

void TestMediaPage::attachRowsAreAsTallAsTheirContent()
{
    QFETCH(double, scale);
    QFETCH(int, width);
    // A larger text everywhere, as a user's larger system font gives.
    const QFont appFont = QApplication::font();
    QFont font = appFont;
    font.setPointSizeF(font.pointSizeF() * scale);
    QApplication::setFont(font);
    const auto restoreFont = qScopeGuard([appFont] { QApplication::setFont(appFont); });
    World w;
    w.fx.window->resize(width, w.fx.window->height());
    w.fx.nav->resize(w.fx.window->size());
    // Short rows: a title alone, a title with its meta line, one with a short details line, and
    // one whose details run over two lines.
    std::string longText;
    for (int i = 0; i < 60; ++i) {
        longText += " units";
    }
    w.fx.backend.onJson(
        "GET", u"/v2/incidents_last24_filtered.php"_s,
        {{"incidents",
          OJson::array({{{"incident_id", 1}},
                        {{"incident_id", 2}, {"type", "Fire"}, {"city", "Oxford"}},
                        {{"incident_id", 3}, {"type", "MVA"}, {"text", "Two cars"}, {"nic", "N3"}},
                        {{"incident_id", 4}, {"text", "Long " + longText + " words"}},
                        {{"incident_id", 5},
                         {"type", "Structure fire"},
                         {"text", "Smoke showing from the second floor of a two storey house, "
                                  "crews on scene"},
                         {"county_name", "Butler"}}})}});
    QVERIFY(w.open());
    const QPointer<BottomSheet> sheet = w.openAttachSheet(u"100"_s);
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->findChild<QPushButton*>(u"incident_5"_s));
    QVERIFY(sheet);
    (void)sheet->grab();

    for (int id = 1; id <= 5; ++id) {
        auto* row = sheet->findChild<QPushButton*>(u"incident_"_s + QString::number(id));
        QVERIFY(row && row->isVisibleTo(sheet));
        const QMargins margins = row->layout()->contentsMargins();
        const int spacing = row->layout()->spacing();
        // The lines drawn in the row, top to bottom, and the height each one's text needs.
        int top = -1;
        int bottom = -1;
        int needed = margins.top() + margins.bottom();
        int lines = 0;
        for (auto* label : row->findChildren<QWidget*>()) {
            const auto text = shownText(label);
            if (!text || !label->isVisibleTo(row)) {
                continue;
            }
            // An empty line needs no room at all.
            const int need = text->isEmpty() ? 0 : label->heightForWidth(label->width());
            QVERIFY2(label->height() >= need, qPrintable(u"row %1 clips \"%2\": %3 < %4"_s.arg(id)
                                                             .arg(*text)
                                                             .arg(label->height())
                                                             .arg(need)));
            QVERIFY2(label->height() <= need + 1,
                     qPrintable(u"row %1 stretches \"%2\": %3 > %4"_s.arg(id)
                                    .arg(*text)
                                    .arg(label->height())
                                    .arg(need)));
            top = top < 0 ? label->geometry().top() : qMin(top, label->geometry().top());
            bottom = qMax(bottom, label->geometry().bottom());
            needed += need + (lines++ > 0 ? spacing : 0);
        }
        QVERIFY(lines > 0);
        // No band under the last line or over the first: the row ends where its content does.
        QCOMPARE(top, margins.top());
        QCOMPARE(row->height() - 1 - bottom, margins.bottom());
        QVERIFY2(
            qAbs(row->height() - needed) <= lines,
            qPrintable(
                u"row %1: %2 tall for %3 of content"_s.arg(id).arg(row->height()).arg(needed)));

        // As drawn: the text starts under the row's top margin and the row ends under its last
        // line, with no band of a line's height or more over or under the ink.
        const QImage drawn = row->grab().toImage();
        const QRgb ground = drawn.pixel(row->width() - margins.right() / 2, row->height() / 2);
        const auto bands = inkBands(drawn, margins.left(), row->width() - margins.right(), ground);
        QVERIFY2(!bands.isEmpty(), qPrintable(u"row %1 draws no text"_s.arg(id)));
        const int lineSpacing = QFontMetrics(row->font()).lineSpacing();
        const int above = bands.first().first - margins.top();
        const int below = row->height() - 1 - margins.bottom() - bands.last().second;
        QVERIFY2(above >= 0 && above < lineSpacing / 2 && below >= 0 && below < lineSpacing / 2,
                 qPrintable(u"row %1 draws ink over rows %2-%3 of %4"_s.arg(id)
                                .arg(bands.first().first)
                                .arg(bands.last().second)
                                .arg(row->height())));
    }
    // Details longer than two lines at the row's width are drawn on two lines, not wrapped on.
    auto* row = sheet->findChild<QPushButton*>(u"incident_4"_s);
    QWidget* details = nullptr;
    for (auto* widget : row->findChildren<QWidget*>()) {
        const auto text = shownText(widget);
        if (text && text->startsWith(u"Long"_s)) {
            details = widget;
        }
    }
    QVERIFY(details);
    const QString sent = QString::fromStdString("Long " + longText + " words");
    QVERIFY(QFontMetrics(details->font()).horizontalAdvance(sent) > 3 * details->width());
    const QImage drawn = row->grab().toImage();
    const QRgb ground = drawn.pixel(row->width() - 4, row->height() / 2);
    const QRect area = details->geometry();
    QCOMPARE(inkBands(drawn.copy(area), 0, area.width(), ground).size(), 2);
    QCOMPARE(details->height(), qCeil(2 * QFontMetricsF(details->font()).lineSpacing()));
}

void TestMediaPage::generateNewIncidentOpensSubmit()
{
    World w;
    w.fx.backend.onJson("GET", u"/v2/incidents_last24_filtered.php"_s,
                        {{"incidents", OJson::array()}});
    QVERIFY(w.open());
    auto* sheet = w.openAttachSheet(u"101"_s);
    QVERIFY(sheet);
    bool emptyShown = false;
    for (auto* label : sheet->findChildren<QLabel*>()) {
        emptyShown = emptyShown || label->text() == u"No recent incidents available."_s;
    }
    QVERIFY(emptyShown);
    sheet->findChild<QPushButton*>(u"generateNewIncident"_s)->click();
    // The submit form is another area's page: it is opened by its key, for the signed-in user,
    // with the call whose Attach was pressed.
    QTRY_COMPARE(w.fx.nav->top(), w.submitForm.data());
    QVERIFY(w.submitForm);
    QCOMPARE(w.submitFormUser, kUser);
    QCOMPARE(w.submitFormCall->callId, 101);
    QCOMPARE(w.submitFormCall->resolvedChannelName(), u"Metro Police"_s);
}

// The tab as the program registers it plays through the services' audio plug-in; without one,
// a play says that audio is unavailable.
void TestMediaPage::tabPlaysThroughTheServicesAudio_data()
{
    QTest::addColumn<bool>("plugIn");
    QTest::newRow("plug-in") << true;
    QTest::newRow("none") << false;
}

void TestMediaPage::tabPlaysThroughTheServicesAudio()
{
    QFETCH(bool, plugIn);
    World w;
    auto players = std::make_shared<FakeAudioPlayerFactory>();
    w.fx.world.audio = plugIn ? players : nullptr;
    PageRegistry pages;
    registerScannerPages(pages);
    const ZelUser user = ScreenFixture::user(2, kUser);
    w.page = qobject_cast<MediaPage*>(pages.build(TabKeys::media, PageContext{w.fx.world, user}));
    QVERIFY(w.page);
    (void)w.fx.nav->push(w.page);
    QTRY_VERIFY(w.page->engine().state().lastUpdated.has_value());
    QTRY_VERIFY(!w.page->engine().state().actionBusy);

    w.choose(w.page->sectionChips(), u"recent"_s);
    QVERIFY(w.recentCalls().click(u"101"_s, kPlay));
    if (plugIn) {
        const auto played = [&] {
            for (int i = 0; i < players->createdCount(); ++i) {
                const auto* player = players->player(i);
                for (const auto& call :
                     player ? player->log()->commands : std::vector<ScriptedPlayer::Command>{}) {
                    if (call.action == u"play"_s &&
                        call.url.path() == u"/scanner/audio/c101.mp3"_s) {
                        return true;
                    }
                }
            }
            return false;
        };
        QTRY_VERIFY(played());
        QCOMPARE(players->createdCount(), 2);
    } else {
        QTRY_COMPARE(w.page->errorBanner()->text(),
                     u"Audio playback is not available on this computer."_s);
        QVERIFY(w.page->errorBanner()->isVisibleTo(w.page));
    }
}

// Clear Queue, and the grid with it, stays where the listener's pointer is, whatever the panel
// shows above or below it and whatever banner comes and goes.
void TestMediaPage::liveControlsKeepTheirPlace()
{
    World w;
    QVERIFY(w.open());
    const QPointer live = w.page->livePanel();
    const QPointer clear = live->button(u"clear"_s);
    const auto place = [&] {
        QApplication::processEvents();
        return clear->mapTo(w.page.data(), QPoint(0, 0));
    };
    QTRY_VERIFY(!w.page->engine().state().actionBusy);
    QVERIFY(live->emptyLabel()->isVisibleTo(live));
    const QPoint idle = place();

    auto talk = callJson(201, 3, "Metro Police",
                         "Units respond to a two-vehicle collision at Main and 5th, one "
                         "vehicle on its side, fluids in the roadway, request a tow");
    talk["talkgroup_label"] = "Dispatch B";
    w.service.enqueueCall(kUser, talk);
    w.service.enqueueCall(kUser, callJson(202, 1, "Engine", "tones for station 5", true));
    QVERIFY(w.nextRefresh());
    QCOMPARE(live->countyLabel()->text(), u"Hamilton"_s);
    QCOMPARE(w.page->engine().state().currentCall->callId, 201);
    QCOMPARE(place(), idle);

    live->button(u"skip"_s)->click();
    QTRY_COMPARE(w.page->engine().state().currentCall->callId, 202);
    QTRY_VERIFY(!w.page->engine().state().actionBusy);
    QVERIFY(live->findChild<QWidget*>(u"toneBadge"_s)->isVisibleTo(live));
    QCOMPARE(place(), idle);

    // A refresh fails: its banner shows, and goes with the next refresh.
    w.service.setMode(0, FakeScannerService::Mode::ServerError);
    QVERIFY(w.nextRefresh());
    QVERIFY(w.page->errorBanner()->isVisibleTo(w.page));
    QCOMPARE(place(), idle);
    w.service.setMode(0, FakeScannerService::Mode::Serve);
    QVERIFY(w.nextRefresh());
    QVERIFY(!w.page->errorBanner()->isVisibleTo(w.page));
    QCOMPARE(place(), idle);
}

// A hold in force shows even while its channel is quiet, and Release Hold stays usable.
void TestMediaPage::heldChannelShowsAndCanBeReleased()
{
    World w;
    auto held = w.service.queueState(kUser);
    held["hold_channel_id"] = 3;
    w.service.script(u"queue_state.php"_s, ScannerReply::json(held));
    QVERIFY(w.open());
    const QPointer live = w.page->livePanel();
    QTRY_VERIFY(!w.page->engine().state().actionBusy);
    QVERIFY(live->emptyLabel()->isVisibleTo(live));
    const QPointer notice = live->findChild<QLabel*>(u"holdInForce"_s);
    QVERIFY(notice && notice->isVisibleTo(live));
    QCOMPARE(notice->text(),
             u"Hold on Metro Police: only its calls play. Release Hold to hear every channel."_s);
    const QPointer release = live->button(u"hold"_s);
    QCOMPARE(release->text(), u"Release Hold"_s);
    QVERIFY(release->isEnabled());
    release->click();
    QTRY_COMPARE(w.service.requestsTo(u"queue_hold.php"_s).size(), 1);
    const auto sent = w.service.requestsTo(u"queue_hold.php"_s).first();
    QCOMPARE(sent.field(u"enabled"_s), std::optional<QString>(u"0"_s));
    QVERIFY(!sent.field(u"channel_id"_s));

    // Released: the notice goes.
    w.service.clearScripts();
    QVERIFY(w.nextRefresh());
    QVERIFY(!notice->isVisibleTo(live));
    QVERIFY(release);
    QCOMPARE(release->text(), u"Hold"_s);
}

// A live call whose audio cannot be played is passed over; the banner names it and stays after
// the refresh that clears the error text, until the next call has played well long enough for it
// to be read.
void TestMediaPage::passedOverCallIsToldInTheBanner()
{
    World w;
    QVERIFY(w.open());
    ScriptedPlayer::SourceScript refused;
    refused.answer = ScriptedPlayer::Answer::fail;
    w.live->sources.insert(u"/scanner/audio/c201.mp3"_s, refused);
    w.service.enqueueCall(kUser, callJson(201, 3, "Metro Police", "traffic stop"));
    w.service.enqueueCall(kUser, callJson(202, 3, "Metro Police", "all clear"));
    QVERIFY(w.nextRefresh());
    QCOMPARE(w.page->errorBanner()->text(), u"Player refused the source."_s);
    QVERIFY(w.nextRefresh());
    QTRY_COMPARE(w.page->engine().state().currentCall->callId, 202);
    const QString told = u"Could not play the call on Metro Police. Player refused the source. "
                         u"It was skipped, and live audio goes on with the next call."_s;
    QTRY_COMPARE(w.page->errorBanner()->text(), told);
    QVERIFY(w.page->errorBanner()->isVisibleTo(w.page));
    QCOMPARE(w.page->livePanel()->statusPill()->text(), u"Live Queue Audio"_s);
    QVERIFY(w.nextRefresh());
    QTRY_VERIFY(!w.page->errorBanner()->isVisibleTo(w.page));
    QCOMPARE(w.page->engine().state().currentCall->callId, 202);
    QVERIFY(w.page->engine().state().playing);
}

// A live call heard and then cut is tried again at once; the words that it broke off stay in the
// banner long enough to be read, while its next try plays and refreshes come and go.
void TestMediaPage::cutCallIsToldLongEnoughToBeRead()
{
    World w;
    QVERIFY(w.open());
    w.live->reportedPosition = std::chrono::milliseconds(0);
    w.service.enqueueCall(kUser, callJson(201, 3, "Metro Police", "traffic stop"));
    w.service.enqueueCall(kUser, callJson(202, 3, "Metro Police", "all clear"));
    QVERIFY(w.nextRefresh());
    QTRY_COMPARE(w.live->log()->played().size(), 1);
    w.live->reportedPosition = std::chrono::seconds(1);
    w.time.advance(std::chrono::seconds(1));
    QTRY_VERIFY(w.page->engine().state().playing);
    const QString cut = u"Its audio broke off after a second or less."_s;
    w.live->reportedPosition = std::chrono::milliseconds(0);
    w.live->fail(cut);
    w.time.runDue();
    QTRY_COMPARE(w.live->log()->played().size(), 2);
    for (int second = 1; second < 8; ++second) {
        w.live->reportedPosition = std::chrono::seconds(second);
        w.time.advance(std::chrono::seconds(1));
        QTRY_VERIFY(w.page->engine().state().playing);
        QTRY_VERIFY(w.page->errorBanner()->isVisibleTo(w.page));
        QCOMPARE(w.page->errorBanner()->text(), cut);
    }
    // Read by now: the refresh after the call has played through clears it.
    w.live->reportedPosition = std::chrono::seconds(8);
    w.time.advance(std::chrono::seconds(1));
    w.live->complete();
    QTRY_VERIFY2(!w.page->errorBanner()->isVisibleTo(w.page),
                 qPrintable(w.page->errorBanner()->text()));
    QTRY_COMPARE(w.page->engine().state().currentCall->callId, 202);
}

// The error strip tells the newest outcome of live audio, one at a time: the next call cut and
// tried again is told instead of the call passed over before it, and the strip goes once the
// next call plays well and the words have been in view long enough to be read, not when that
// call ends.
void TestMediaPage::errorStripTellsTheNewestOutcome_data()
{
    QTest::addColumn<bool>("cutFirst");
    QTest::newRow("next call plays well") << false;
    QTest::newRow("next call cut, then plays well") << true;
}

void TestMediaPage::errorStripTellsTheNewestOutcome()
{
    QFETCH(bool, cutFirst);
    World w;
    QVERIFY(w.open());
    ScriptedPlayer::SourceScript refused;
    refused.answer = ScriptedPlayer::Answer::fail;
    w.live->sources.insert(u"/scanner/audio/c201.mp3"_s, refused);
    w.live->reportedPosition = std::chrono::milliseconds(0);
    w.live->reportedDuration = std::chrono::seconds(40);
    w.service.enqueueCall(kUser, callJson(201, 3, "Metro Police", "traffic stop"));
    w.service.enqueueCall(kUser, callJson(202, 3, "Metro Police", "all clear"));
    QVERIFY(w.nextRefresh());
    // Tried again at once, 201 is passed over now, and 202 starts; the clock stands still.
    const auto started = [&] {
        w.time.runDue();
        return w.live->log()->played().size() == 3;
    };
    QTRY_VERIFY(started());
    const QString told = u"Could not play the call on Metro Police. Player refused the source. "
                         u"It was skipped, and live audio goes on with the next call."_s;
    QTRY_COMPARE(w.page->errorBanner()->text(), told);
    const auto shown = [&] {
        return w.page->errorBanner()->isVisibleTo(w.page) ? w.page->errorBanner()->text()
                                                          : QString();
    };
    QString newest = told;
    int second = 0;
    if (cutFirst) {
        w.live->reportedPosition = std::chrono::seconds(1);
        w.time.advance(std::chrono::seconds(1));
        QTRY_VERIFY(w.page->engine().state().playing);
        newest = u"Its audio broke off after a second or less."_s;
        w.live->reportedPosition = std::chrono::milliseconds(0);
        w.live->fail(newest);
        w.time.runDue();
        QTRY_COMPARE(w.live->log()->played().size(), 4);
        QTRY_COMPARE(shown(), newest);
        second = 1;
    }
    // Call 202 plays well, a second at a time: the strip says one thing, the newest, and goes
    // once it has been read, while the call still plays.
    for (int heard = 1; heard <= 12; ++heard, ++second) {
        w.live->reportedPosition = std::chrono::seconds(heard);
        w.time.advance(std::chrono::seconds(1));
        QTRY_VERIFY(w.page->engine().state().playing);
        const QString now = shown();
        QVERIFY2(now.isEmpty() || now == newest, qPrintable(now));
        if (second < 7) {
            QCOMPARE(now, newest);
        }
    }
    QTRY_COMPARE(shown(), QString());
    QCOMPARE(w.page->engine().state().currentCall->callId, 202);
    QVERIFY(w.page->engine().state().playing);
}

// Until a live call's audio is heard the panel says it is loading, and after a failed try that
// it is tried again, never that the queue is paused nor that the call plays: for a stream that
// hangs (the player says it plays as soon as asked, and its position stays put) and for one
// that answers 404 once loaded. After the second failure the call behind it plays.
void TestMediaPage::liveCallSaysWhatItsAudioDoes_data()
{
    QTest::addColumn<bool>("answers404");
    QTest::newRow("hangs") << false;
    QTest::newRow("answers 404") << true;
}

void TestMediaPage::liveCallSaysWhatItsAudioDoes()
{
    QFETCH(bool, answers404);
    World w;
    QVERIFY(w.open());
    const QPointer live = w.page->livePanel();
    QTRY_VERIFY(live->isComplete());
    ScriptedPlayer::SourceScript hung;
    hung.position = std::chrono::milliseconds(0);
    w.live->sources.insert(u"/scanner/audio/c201.mp3"_s, hung);
    // The pill and what the panel draws beside it.
    const auto drawn = [live] {
        QStringList beside;
        for (const auto& text : WidgetHelpers::labelTexts(live)) {
            if (text == u"Now playing"_s || text.endsWith(u'…')) {
                beside << text;
            }
        }
        return live->statusPill()->text() + u" | "_s + beside.join(u" + "_s);
    };
    QStringList shownFor201;
    connect(&w.page->engine(), &ScannerEngine::changed, live, [&] {
        const auto call = w.page->engine().displayedCall();
        if (call && call->callId == 201 && !w.page->engine().state().finished &&
            (shownFor201.isEmpty() || shownFor201.last() != drawn())) {
            shownFor201 << drawn();
        }
    });
    const auto failTry = [&] {
        if (answers404) {
            w.live->fail(u"Not Found"_s);
        } else {
            w.time.advance(ScannerEngine::firstTryLimit);
        }
    };

    w.service.enqueueCall(kUser, callJson(201, 3, "Metro Police", "traffic stop"));
    w.service.enqueueCall(kUser, callJson(202, 3, "Metro Police", "all clear"));
    QVERIFY(w.nextRefresh());
    QCOMPARE(w.page->engine().state().currentCall->callId, 201);
    QCOMPARE(drawn(), u"Live Queue Audio | Loading audio…"_s);

    failTry();
    QCOMPARE(drawn(), u"Live Queue Audio | Trying the audio again…"_s);
    w.time.runDue();
    QCOMPARE(w.live->log()->played().size(), 2);
    QCOMPARE(drawn(), u"Live Queue Audio | Trying the audio again…"_s);

    failTry();
    w.time.runDue();
    QTRY_COMPARE(w.page->engine().state().currentCall->callId, 202);
    QCOMPARE(drawn(), u"Live Queue Audio | Now playing"_s);
    QCOMPARE(shownFor201, (QStringList{u"Live Queue Audio | Loading audio…"_s,
                                       u"Live Queue Audio | Trying the audio again…"_s}));
}

// While a live call loads, the panel's first button says that it waits, and Return on it (what
// a listener who hears nothing presses) neither starts the try over nor lengthens it; the
// controls for the call are there to be reached meanwhile, and the focus stays where it was.
void TestMediaPage::playWhileTheCallLoadsWaits()
{
    World w;
    QVERIFY(w.open());
    const QPointer live = w.page->livePanel();
    QTRY_VERIFY(live->isComplete());
    ScriptedPlayer::SourceScript hung;
    hung.position = std::chrono::milliseconds(0);
    w.live->sources.insert(u"/scanner/audio/c201.mp3"_s, hung);
    w.service.enqueueCall(kUser, callJson(201, 3, "Metro Police", "traffic stop"));
    w.service.enqueueCall(kUser, callJson(202, 3, "Metro Police", "all clear"));
    QVERIFY(w.nextRefresh());
    QTRY_COMPARE(w.live->log()->played().size(), 1);
    QVERIFY(live);
    const QPointer play = live->button(u"play"_s);
    QTRY_COMPARE(play->text(), u"Waiting…"_s);
    QTRY_VERIFY(!w.page->engine().state().actionBusy);
    QStringList reachable;
    for (const auto& name : {u"play"_s, u"skip"_s, u"stop"_s, u"hold"_s, u"avoid"_s, u"attach"_s}) {
        if (live->button(name)->isEnabled()) {
            reachable << name;
        }
    }
    QCOMPARE(reachable,
             (QStringList{u"play"_s, u"skip"_s, u"stop"_s, u"hold"_s, u"avoid"_s, u"attach"_s}));
    const auto commands = w.live->log()->lines();
    QVERIFY(play);
    play->setFocus(Qt::TabFocusReason);
    for (int press = 0; press < 3; ++press) {
        w.time.advance(std::chrono::seconds(1));
        QTest::keyClick(play, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(play->hasFocus());
    }
    QCOMPARE(w.live->log()->lines(), commands);
    // Tried again when it would have been without the presses.
    w.time.advance(ScannerEngine::firstTryLimit - std::chrono::seconds(3));
    w.time.runDue();
    QTRY_COMPARE(w.live->log()->played().size(), 2);
}

QTEST_MAIN(TestMediaPage)
#include "test_media_page.moc"
