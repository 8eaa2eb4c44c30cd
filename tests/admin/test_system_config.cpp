// The System tab: the level gate, loading the server's settings into the form, saving them back,
// and never saving over settings that were not loaded.
#include "admin/system_config.h"
#include "admin_tools_world.h"
#include "backend/app_config.h"
#include "support/key_helpers.h"
#include "ui/banner.h"
#include "ui/dialogs.h"
#include "ui/modal_overlay.h"
#include "ui/progress_button.h"
#include "ui/switch.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using WidgetHelpers::button;
using WidgetHelpers::labelTexts;

namespace {
const QString kGet = u"/v2/system_settings_get.php"_s;
// The save answers with the settings as the server now holds them, in the same shape as the load.
const QString kSet = u"/v2/system_settings_set.php"_s;

// Flags come as 1, true and "0", the forms the page has to read. Every text and link is different,
// so a value put into the wrong field shows up. It serves as the answer to a load and, in several
// tests, to a save.
json serverSettings()
{
    return json{{"success", true},
                {"editable", true},
                {"settings",
                 {{"pager_alerts_enabled", 1},
                  {"chat_enabled", true},
                  {"ad_enabled", "0"},
                  {"ad_text", "Sponsor"},
                  {"ad_url", "https://sponsor.example"},
                  {"ad_login_enabled", true},
                  {"ad_login_text", "Login sponsor"},
                  {"ad_login_url", "mailto:ads@example.org"},
                  {"ad_splash_enabled", false},
                  {"ad_splash_text", "Splash sponsor"},
                  {"ad_splash_url", "http://splash.example"}}}};
}
} // namespace

// The tests follow one path: init scripts the answer to the load, openLoaded pushes the page and
// waits until the form is filled, a test changes fields or switches by their visible titles, and
// Save posts the form. The outcome is read in up to four places: the form, the banners, the body
// the backend received and the store in w->settings.
class TestSystemConfig : public QObject {
    Q_OBJECT

    std::unique_ptr<AdminToolsWorld> w;
    QPointer<SystemConfigPage> page;

    // Does not wait, which the gate test needs: there the page is expected to load nothing.
    void open()
    {
        page = new SystemConfigPage(w->services());
        w->nav->push(page);
    }
    // Ends when loading ends, also after a failure or without a token, when no request is sent.
    void openLoaded()
    {
        open();
        QTRY_VERIFY(!page->isLoading());
    }
    // Finds a tile by the text of a label in it, so the tests depend on the titles as shown; null
    // if no tile has it.
    SwitchTile* tile(const QString& title) const
    {
        for (SwitchTile* t : page->findChildren<SwitchTile*>()) {
            if (labelTexts(t).contains(title)) {
                return t;
            }
        }
        return nullptr;
    }
    QString text(const QString& label) const { return AdminToolsWorld::field(page, label)->text(); }
    // The placeholder of the field: what clients use while the field is empty.
    QString hint(const QString& label) const
    {
        return AdminToolsWorld::field(page, label)->placeholderText();
    }
    // Replaces the field's text. The keys go in one at a time, as from a user, so the page sees
    // each change.
    void type(const QString& label, const QString& value) const
    {
        QLineEdit* edit = AdminToolsWorld::field(page, label);
        edit->clear();
        QTest::keyClicks(edit, value);
    }
    // Hidden banners are left out: a banner may exist without saying anything. isVisibleTo asks
    // relative to the page, so the answer does not depend on the window being on screen.
    QStringList banners() const
    {
        QStringList out;
        for (Banner* b : page->findChildren<Banner*>()) {
            if (b->isVisibleTo(page)) {
                out << b->text();
            }
        }
        return out;
    }
    // Null when the page has no Save, which is what the gate test looks for.
    QAbstractButton* saveButton() const { return button(page, u"Save"_s); }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<AdminToolsWorld>();
        // Level 5 is what the page demands; the gate test signs in again with less.
        w->signInAs(5);
        w->backend.onJson("GET", kGet, serverSettings());
    }
    void cleanup()
    {
        page.clear();
        w.reset();
    }

    void gate_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("nobody") << 0;
        QTest::newRow("level 4") << 4;
    }
    void gate()
    {
        QFETCH(int, level);
        w->signInAs(level);
        open();
        // Absence cannot be awaited: the pause gives an unwanted request time to arrive before the
        // count is checked.
        QTest::qWait(50);
        // Compared as a whole list, so nothing of the form may show beside the notice.
        QCOMPARE(labelTexts(page), QStringList{u"Level 5 required"_s});
        QVERIFY(!saveButton());
        QCOMPARE(w->count(kGet), 0);
    }

    void loadFillsTheForm()
    {
        openLoaded();
        QCOMPARE(w->backend.requestsTo(kGet).first().header("X-Auth-Token"),
                 AdminToolsWorld::token.toUtf8());
        QVERIFY(tile(u"Enable Pager Coding"_s)->isChecked());
        QVERIFY(tile(u"Enable Chat"_s)->isChecked());
        QVERIFY(!tile(u"Enable Advertising Banner (Global)"_s)->isChecked());
        QVERIFY(tile(u"Enable Login Banner"_s)->isChecked());
        QVERIFY(!tile(u"Enable Splash Banner"_s)->isChecked());
        QCOMPARE(text(u"Global ad text"_s), u"Sponsor"_s);
        QCOMPARE(text(u"Global action URL (mailto:/https:)"_s), u"https://sponsor.example"_s);
        QCOMPARE(text(u"Login action URL"_s), u"mailto:ads@example.org"_s);
        QCOMPARE(text(u"Splash banner text"_s), u"Splash sponsor"_s);
        QVERIFY(banners().isEmpty());
        QVERIFY(saveButton()->isEnabled());
        const QStringList shown = labelTexts(page);
        QVERIFY(shown.contains(u"System Feature Flags"_s));
        QVERIFY(shown.contains(u"If disabled, chat is removed from tabs for all users."_s));
    }

    // A failed load leaves the cached or default values on screen; saving them would overwrite
    // the settings every client reads with values nobody chose.
    void failedLoadSavesNothing_data()
    {
        // Three ways to fail: an error status, a 200 that says success is false, and a 200 whose
        // body is no JSON. The page must treat them alike.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"down"})");
        QTest::newRow("refused") << 200 << QByteArray(R"({"success":false})");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>");
    }
    void failedLoadSavesNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // The type says JSON even for the HTML body, so the page can tell only by parsing it.
        w->backend.on("GET", kGet, ScriptedReply::text(body, status, "application/json"));
        openLoaded();
        // The defaults are shown ...
        QCOMPARE(text(u"Global ad text"_s), SystemSettingsSnapshot::defaultAdText);
        QVERIFY(!saveButton()->isEnabled());
        QCOMPARE(banners().size(), 1);
        // ... and neither the button nor a direct call sends them.
        WidgetHelpers::click(saveButton());
        QTest::qWait(50);
        QCOMPARE(w->count(kSet), 0);

        // A refresh that reaches the server makes saving possible again.
        w->backend.onJson("GET", kGet, serverSettings());
        WidgetHelpers::click(button(page, u"Refresh"_s));
        // The second GET is awaited before the idle check, because the page is idle until the
        // refresh begins.
        QTRY_COMPARE(w->count(kGet), 2);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(saveButton()->isEnabled());
        QVERIFY(banners().isEmpty());
    }

    void saveRoundTrip()
    {
        // The answer leaves the global ad text empty: the store's fallback comes back.
        json answer = serverSettings();
        // The answer repeats what the test is about to send, as a server that stored it would.
        answer["settings"]["chat_enabled"] = false;
        answer["settings"]["ad_text"] = "";
        answer["settings"]["ad_url"] = "https://new.example";
        w->backend.onJson("POST", kSet, answer);
        openLoaded();
        WidgetHelpers::click(tile(u"Enable Chat"_s));
        // Blanks around the link and a text of blanks alone: both are expected trimmed in the
        // body, the second to an empty string.
        type(u"Global action URL (mailto:/https:)"_s, u"  https://new.example  "_s);
        type(u"Global ad text"_s, u"   "_s);
        WidgetHelpers::click(saveButton());
        QTRY_COMPARE(w->count(kSet), 1);
        QTRY_VERIFY(!page->isSaving());
        // Flags go out as true or false however they came: the 1 of the pager flag returns as true
        // and the "0" of the global ad as false.
        const json sent{{"pager_alerts_enabled", true},
                        {"chat_enabled", false},
                        {"ad_enabled", false},
                        {"ad_text", ""},
                        {"ad_url", "https://new.example"},
                        {"ad_login_enabled", true},
                        {"ad_login_text", "Login sponsor"},
                        {"ad_login_url", "mailto:ads@example.org"},
                        {"ad_splash_enabled", false},
                        {"ad_splash_text", "Splash sponsor"},
                        {"ad_splash_url", "http://splash.example"}};
        // Compared byte for byte, so a value of another type or an additional key fails too.
        QCOMPARE(w->backend.requestsTo(kSet).first().body, QByteArray::fromStdString(sent.dump()));
        QCOMPARE(banners(), QStringList{u"Saved."_s});
        // The answer's empty text stays empty; what clients show for it is the hint.
        QCOMPARE(text(u"Global ad text"_s), QString());
        QCOMPARE(hint(u"Global ad text"_s), SystemSettingsSnapshot::defaultAdText);
        // Form and store differ here: the field shows the empty text the server holds, while the
        // store gives its readers the fallback.
        QCOMPARE(w->settings.adText, SystemSettingsSnapshot::defaultAdText);
        QCOMPARE(text(u"Global action URL (mailto:/https:)"_s), u"https://new.example"_s);
        QVERIFY(!w->settings.chatEnabled);
    }

    // Saved from the keyboard, the keys stay on Save: not on a control the focus drifted to
    // while Save was unavailable (Back, whose next Space would leave the page).
    void keyboardStaysOnSave_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }
    void keyboardStaysOnSave()
    {
        QFETCH(int, key);
        w->backend.onJson("POST", kSet, serverSettings());
        // Focus is only given in an active window, so it is activated before the keys are sent.
        QVERIFY(KeyHelpers::activate(w->window.get()));
        openLoaded();
        type(u"Global ad text"_s, u"New text"_s);
        QVERIFY(KeyHelpers::tabInto(saveButton()));
        KeyHelpers::press(Qt::Key(key));
        QTRY_COMPARE(w->count(kSet), 1);
        QTRY_VERIFY(!page->isSaving());
        QTRY_VERIFY(banners().contains(u"Saved."_s));
        QCOMPARE(QApplication::focusWidget(), saveButton());
    }

    // What a save says appears where it moves nothing: Save stays under the pointer, so the
    // second click of a double click does not land in a field.
    void theOutcomeMovesNoButton_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("saved") << 200;
        QTest::newRow("refused") << 500;
    }
    void theOutcomeMovesNoButton()
    {
        QFETCH(int, status);
        w->backend.onJson("POST", kSet,
                          status == 200 ? serverSettings() : json{{"error", "Settings locked"}},
                          status);
        openLoaded();
        const QPointer<QAbstractButton> save = saveButton();
        // Scrolled into view first, since a click needs it there and scrolling later would change
        // the position measured.
        page->findChild<QScrollArea*>()->ensureWidgetVisible(save);
        WidgetHelpers::settle();
        QVERIFY(save);
        // Measured in window coordinates, so a move counts whether the layout shifted or the area
        // scrolled.
        const QPoint before = save->mapTo(w->window.get(), QPoint(0, 0));
        WidgetHelpers::click(save);
        QTRY_COMPARE(w->count(kSet), 1);
        QTRY_VERIFY(!page->isSaving() && !banners().isEmpty());
        if (status == 200) {
            QCOMPARE(banners(), QStringList{u"Saved."_s});
        }
        // Lets the layout finish; a shift that comes after the banner would otherwise be missed.
        WidgetHelpers::settle();
        QCOMPARE(save->mapTo(w->window.get(), QPoint(0, 0)), before);
    }

    // A slot text the server holds empty is read by every client as its fallback (the global
    // slot's, or the built-in one). The form shows that fallback as a hint and a save the
    // administrator did not touch sends the empty text back, not a copy nobody set.
    void emptyTextsStayEmpty_data()
    {
        // Rows cover a value that is empty, missing or made of blanks; all three count as held
        // empty.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("held"); // "-": the key is missing
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("fallback"); // empty: the deployment's inquiry link
        QTest::newRow("login text blank")
            << u"ad_login_text"_s << QString() << u"Login banner text"_s << u"Sponsor"_s;
        QTest::newRow("splash link missing")
            << u"ad_splash_url"_s << u"-"_s << u"Splash action URL"_s
            << u"https://sponsor.example"_s;
        QTest::newRow("splash text of blanks")
            << u"ad_splash_text"_s << u"   "_s << u"Splash banner text"_s << u"Sponsor"_s;
        QTest::newRow("global text blank") << u"ad_text"_s << QString() << u"Global ad text"_s
                                           << SystemSettingsSnapshot::defaultAdText;
        QTest::newRow("global link blank")
            << u"ad_url"_s << QString() << u"Global action URL (mailto:/https:)"_s << QString();
    }
    void emptyTextsStayEmpty()
    {
        QFETCH(QString, key);
        QFETCH(QString, held);
        QFETCH(QString, label);
        QFETCH(QString, fallback);
        // The inquiry link depends on the running configuration, so the table leaves it empty and
        // it is read here.
        if (fallback.isEmpty()) {
            fallback = AppConfig::ofRunningApp().adInquiryUrl();
        }
        json loaded = serverSettings();
        if (held == u"-"_s) {
            loaded["settings"].erase(key.toStdString());
        } else {
            loaded["settings"][key.toStdString()] = held.toStdString();
        }
        // Load and save give the same answer, so the field and its hint must come out of the save
        // as they went in.
        w->backend.onJson("GET", kGet, loaded);
        w->backend.onJson("POST", kSet, loaded);
        openLoaded();
        QCOMPARE(text(label), QString());
        QCOMPARE(hint(label), fallback);

        WidgetHelpers::click(saveButton());
        QTRY_COMPARE(w->count(kSet), 1);
        QTRY_VERIFY(!page->isSaving());
        const json sent = w->backend.requestsTo(kSet).first().json();
        // The default "?" tells a key that was not sent from one sent empty: only the latter
        // passes.
        QCOMPARE(QString::fromStdString(sent.value(key.toStdString(), std::string("?"))),
                 QString());
        // Every other text goes back as it was loaded.
        QCOMPARE(QString::fromStdString(sent.value("ad_login_url", std::string())),
                 key == u"ad_login_url"_s ? QString() : u"mailto:ads@example.org"_s);
        QCOMPARE(banners(), QStringList{u"Saved."_s});
        QCOMPARE(text(label), QString());
        QCOMPARE(hint(label), fallback);
    }

    // The hint of a slot that falls back to the global slot follows what is typed there.
    void hintFollowsTheGlobalSlot()
    {
        json loaded = serverSettings();
        // With its own text empty, the splash slot falls back to the global text, at first
        // Sponsor.
        loaded["settings"]["ad_splash_text"] = "";
        w->backend.onJson("GET", kGet, loaded);
        openLoaded();
        QCOMPARE(hint(u"Splash banner text"_s), u"Sponsor"_s);
        // Nothing is saved in between: typing alone has to change the hint.
        type(u"Global ad text"_s, u"New sponsor"_s);
        QCOMPARE(hint(u"Splash banner text"_s), u"New sponsor"_s);
    }

    // Back asks while the form differs from the settings loaded (a flag switched, a text typed),
    // naming them, and Stay keeps the change; a form back as loaded or just saved leaves at once.
    void backAsksWhileTheFormDiffers_data()
    {
        QTest::addColumn<int>("chatClicks");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("asks");
        QTest::newRow("a flag switched") << 1 << QString() << false << true;
        QTest::newRow("a text typed") << 0 << u" today"_s << false << true;
        // Two clicks return the switch to its loaded state, so it is the values that count, not
        // whether something was touched.
        QTest::newRow("a flag switched and back") << 2 << QString() << false << false;
        QTest::newRow("a text typed, then saved") << 0 << u" today"_s << true << false;
    }
    void backAsksWhileTheFormDiffers()
    {
        QFETCH(int, chatClicks);
        QFETCH(QString, typed);
        QFETCH(bool, save);
        QFETCH(bool, asks);
        w->backend.onJson("POST", kSet, serverSettings());
        // Something for Back to return to; the test sees by it that the page was left.
        const QPointer beneath = new Screen;
        w->nav->push(beneath);
        openLoaded();
        for (int i = 0; i < chatClicks; ++i) {
            WidgetHelpers::click(tile(u"Enable Chat"_s));
        }
        const QPointer<QLineEdit> adText = AdminToolsWorld::field(page, u"Global ad text"_s);
        if (!typed.isEmpty()) {
            adText->setFocus();
            // End puts the cursor behind the loaded text, so the typing adds to it: Sponsor
            // becomes Sponsor today.
            QTest::keyClick(adText, Qt::Key_End);
            QTest::keyClicks(adText, typed);
        }
        if (save) {
            WidgetHelpers::click(saveButton());
            QTRY_COMPARE(banners(), QStringList{u"Saved."_s});
        }
        QVERIFY(adText);
        const QString shown = adText->text();
        WidgetHelpers::click(page->backButton());
        // Looks the dialog up anew at each call and gives null while none is open, so it can be
        // awaited both ways.
        const auto question = [this] {
            return qobject_cast<Dialog*>(ModalOverlay::openOver(w->window.get()));
        };
        if (!asks) {
            QTRY_COMPARE(w->nav->top(), beneath);
            QVERIFY(!question());
            return;
        }
        QTRY_VERIFY(question());
        QVERIFY2(labelTexts(question())
                     .join(u'\n')
                     .contains(u"The System settings have changes that are not saved."_s),
                 qPrintable(labelTexts(question()).join(u'\n')));
        // Escape stands for Stay: the page remains on top with its changes.
        QTest::keyClick(question(), Qt::Key_Escape);
        QTRY_VERIFY(!question());
        QCOMPARE(w->nav->top(), page.data());
        QCOMPARE(adText->text(), shown);
        // Chat is loaded as on, so an even number of clicks leaves it on and one click leaves it
        // off.
        QCOMPARE(tile(u"Enable Chat"_s)->isChecked(), chatClicks % 2 == 0);
    }

    // Refresh reads the server's settings over the form: while the form holds a change it asks
    // first, as Back does; Stay keeps the change and reads nothing, Leave reads the settings in
    // its place. A form as loaded is read again at once.
    void refreshAsksBeforeItDropsChanges_data()
    {
        // The pager flag is loaded as 1: one click switches it off, and a refresh that goes
        // through must bring it back on.
        QTest::addColumn<int>("pagerClicks");
        QTest::addColumn<QString>("typed");
        QTest::newRow("a flag switched") << 1 << QString();
        QTest::newRow("a text typed") << 0 << u" today"_s;
        QTest::newRow("nothing changed") << 0 << QString();
    }
    void refreshAsksBeforeItDropsChanges()
    {
        QFETCH(int, pagerClicks);
        QFETCH(QString, typed);
        openLoaded();
        QVERIFY(KeyHelpers::activate(w->window.get()));
        for (int i = 0; i < pagerClicks; ++i) {
            WidgetHelpers::click(tile(u"Enable Pager Coding"_s));
        }
        const QPointer<QLineEdit> adText = AdminToolsWorld::field(page, u"Global ad text"_s);
        if (!typed.isEmpty()) {
            adText->setFocus();
            QTest::keyClick(adText, Qt::Key_End);
            QTest::keyClicks(adText, typed);
        }
        const QString shown = adText->text();
        const auto question = [this] {
            return qobject_cast<Dialog*>(ModalOverlay::openOver(w->window.get()));
        };
        WidgetHelpers::click(button(page, u"Refresh"_s));
        // An unchanged form has nothing to lose: the second load comes without a question.
        if (pagerClicks == 0 && typed.isEmpty()) {
            QTRY_COMPARE(w->count(kGet), 2);
            QTRY_VERIFY(!page->isLoading());
            QVERIFY(!question());
            return;
        }
        QTRY_VERIFY(question());
        const QString asked = labelTexts(question()).join(u'\n');
        // The wording belongs to Refresh. The word Leave must not appear, as the page is not left.
        QVERIFY2(asked.contains(u"Refresh with work not saved?"_s) &&
                     asked.contains(u"The System settings have changes that are not saved."_s) &&
                     asked.contains(u"Refresh now loses it; staying keeps it."_s) &&
                     !asked.contains(u"Leave"_s),
                 qPrintable(asked));
        QTest::keyClick(question(), Qt::Key_Escape);
        QTRY_VERIFY(!question());
        QCOMPARE(w->count(kGet), 1);
        QVERIFY(adText);
        QCOMPARE(adText->text(), shown);
        QCOMPARE(tile(u"Enable Pager Coding"_s)->isChecked(), pagerClicks == 0);

        WidgetHelpers::click(button(page, u"Refresh"_s));
        QTRY_VERIFY(question());
        // Searched in the dialog, as the page has a button with the same caption.
        QPointer<QAbstractButton> refresh = button(question(), u"Refresh"_s);
        QVERIFY(refresh);
        WidgetHelpers::click(refresh);
        QTRY_COMPARE(w->count(kGet), 2);
        QTRY_VERIFY(!page->isLoading());
        QTRY_COMPARE(adText->text(), u"Sponsor"_s);
        QVERIFY(tile(u"Enable Pager Coding"_s)->isChecked());
        // The freshly read values are the new basis for comparison, so nothing is left to ask
        // about.
        QVERIFY(page->unsavedWork().isEmpty());
    }

    void saveRefusals_data()
    {
        // Status 0 marks a row in which no request may leave: the link is refused on the page.
        QTest::addColumn<QString>("splashUrl");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("script link not sent")
            << u"javascript:alert(1)"_s << 0
            << u"Splash action URL must be an https://, http:// or mailto: link."_s;
        QTest::newRow("server refuses") << u"https://ok.example"_s << 200 << u"Read only"_s;
        QTest::newRow("server error") << u"https://ok.example"_s << 500 << u"Read only"_s;
    }
    void saveRefusals()
    {
        QFETCH(QString, splashUrl);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Scripted even for status 0, with 200 in its place, so a request sent by mistake would be
        // answered with Read only and fail the comparison below.
        w->backend.onJson("POST", kSet, json{{"success", false}, {"error", "Read only"}},
                          status ? status : 200);
        openLoaded();
        type(u"Splash action URL"_s, splashUrl);
        WidgetHelpers::click(saveButton());
        QTRY_COMPARE(banners(), QStringList{error});
        QCOMPARE(w->count(kSet), status ? 1 : 0);
        // What was typed stays, and the store keeps the server's values.
        QCOMPARE(text(u"Splash action URL"_s), splashUrl);
        QCOMPARE(w->settings.adSplashUrl, u"http://splash.example"_s);
        // Save stays available so the administrator can correct the link or try again.
        QVERIFY(saveButton()->isEnabled());
    }

    void secondPressWhileSavingStartsNothing()
    {
        ScriptedReply slow = ScriptedReply::json(serverSettings());
        // The delay keeps the first save open long enough for the second attempt to fall into it.
        slow.delayMs = 300;
        w->backend.on("POST", kSet, slow);
        openLoaded();
        WidgetHelpers::click(saveButton());
        QTRY_VERIFY(page->isSaving());
        // Assistive tools learn of the running save from the busy state.
        QVERIFY(QAccessible::queryAccessibleInterface(saveButton())->state().busy);
        // Even past the busy button.
        QTest::qWait(20);
        (void)page->save();
        QTRY_VERIFY(!page->isSaving());
        // A second save started after the first would arrive only now; the pause lets it be
        // counted.
        QTest::qWait(50);
        QCOMPARE(w->count(kSet), 1);
    }

    void missingToken()
    {
        // Level 5 with an empty token: the gate lets the user in, but no request can be made.
        w->signInAs(5, QString());
        openLoaded();
        QCOMPARE(banners(), QStringList{u"Missing token. Please log out and log back in."_s});
        QCOMPARE(w->count(kGet), 0);
        // The screen's own starting values.
        QVERIFY(!tile(u"Enable Pager Coding"_s)->isChecked());
        QVERIFY(tile(u"Enable Chat"_s)->isChecked());
        WidgetHelpers::click(saveButton());
        QTest::qWait(50);
        QCOMPARE(w->count(kSet), 0);
    }
};

QTEST_MAIN(TestSystemConfig)
#include "test_system_config.moc"
