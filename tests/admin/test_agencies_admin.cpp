// The agency directory against the fake backend: the first view, failures of each request, the
// edit of a row without a readable id, and the dialog's name check.
#include "admin/agencies_admin.h"
#include "admin/agency_rows.h"
#include "platform/home_state.h"
#include "support/screen_fixture.h"
#include "ui/form_field.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;
using WidgetHelpers::button;
using WidgetHelpers::labelTexts;

namespace {
const auto kAgency = u"/v2/agency_admin.php"_s;

json listOf(const QList<json>& rows)
{
    json list = json::array();
    for (const auto& row : rows) {
        list.push_back(row);
    }
    return json{{"success", true}, {"agencies", list}};
}
} // namespace

class TestAgenciesAdmin : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;
    QPointer<AgenciesAdminPage> page;

    void open(int level = 4, const QString& token = u"sess-4"_s)
    {
        w->signIn(ScreenFixture::user(level), token);
        page = new AgenciesAdminPage(w->services());
        w->nav->push(page);
        QTRY_COMPARE(w->nav->top(), page.data());
    }
    void chooseCounty(const QString& county)
    {
        const int index = page->countyBox()->findText(county);
        QVERIFY(index >= 0);
        page->countyBox()->setCurrentIndex(index);
        page->countyBox()->activated(index);
    }
    QList<RecordedRequest> posts() const
    {
        QList<RecordedRequest> out;
        for (const auto& r : w->backend.requestsTo(kAgency)) {
            if (r.method == "POST") {
                out << r;
            }
        }
        return out;
    }
    // The button of the card that shows `name`.
    QAbstractButton* cardButton(const QString& name, const QString& text) const
    {
        for (QFrame* card : page->findChildren<QFrame*>(u"agencyCard"_s)) {
            if (card->isVisibleTo(page) && labelTexts(card).contains(name)) {
                return button(card, text);
            }
        }
        return nullptr;
    }
    AgencyEditorDialog* dialog() const { return w->window->findChild<AgencyEditorDialog*>(); }

private Q_SLOTS:
    void init() { w = std::make_unique<ScreenFixture>(); }
    void cleanup()
    {
        w.reset();
        QVERIFY(page.isNull());
    }

    void firstView()
    {
        open();
        QTRY_VERIFY(labelTexts(page).contains(u"Select a county to load agencies"_s));
        QVERIFY(w->backend.requests().isEmpty());
        QVERIFY(!button(w->window.get(), u"Add Agency"_s)->isEnabled());
        QVERIFY(button(w->window.get(), u"Fire"_s)->isChecked());
    }

    void gate()
    {
        open(3);
        QCOMPARE(labelTexts(page->body()), QStringList{u"Admin level required"_s});
        QVERIFY(!button(w->window.get(), u"Add Agency"_s));
    }

    // What each failing step shows and what it leaves in the list.
    void failures_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("cardsAfter");
        QTest::newRow("load refused") << u"load"_s << u"county unknown"_s << 0;
        QTest::newRow("save refused") << u"save"_s << u"name taken"_s << 1;
        QTest::newRow("delete refused") << u"delete"_s << u"in use"_s << 1;
        QTest::newRow("delete without id") << u"deleteNoId"_s << u"Invalid agency id."_s << 1;
        QTest::newRow("no token") << u"noToken"_s << u"Missing user token. Please sign in again."_s
                                  << 0;
    }
    void failures()
    {
        QFETCH(QString, step);
        QFETCH(QString, banner);
        QFETCH(int, cardsAfter);
        const json row = step == u"deleteNoId"
                             ? json{{"id", ""}, {"agency_id", 12}, {"name", "Lake FD"}}
                             : json{{"id", 5}, {"dept_name", "Lake FD"}};
        if (step == u"load") {
            w->backend.onJson("GET", kAgency,
                              json{{"success", false}, {"error", "county unknown"}});
        } else {
            w->backend.onJson("GET", kAgency, listOf(QList<json>{row}));
        }
        w->backend.onJson(
            "POST", kAgency,
            json{{"success", false}, {"error", step == u"save" ? "name taken" : "in use"}});
        open(4, step == u"noToken" ? QString() : u"sess-4"_s);
        chooseCounty(u"ALL"_s);
        if (step == u"save" || step.startsWith(u"delete")) {
            QTRY_VERIFY(labelTexts(page).contains(u"Lake FD"_s));
        }
        if (step == u"save") {
            button(page, u"Edit"_s)->click();
            QTRY_VERIFY(dialog());
            button(dialog(), u"Save"_s)->click();
        } else if (step.startsWith(u"delete")) {
            button(page, u"Delete"_s)->click();
            QTRY_VERIFY(w->window->findChild<Dialog*>());
            button(w->window->findChild<Dialog*>(), u"Delete"_s)->click();
        }
        QTRY_VERIFY(labelTexts(page).contains(banner));
        QTRY_COMPARE(labelTexts(page).count(u"Lake FD"_s), cardsAfter);
        if (step == u"deleteNoId" || step == u"noToken") {
            QVERIFY(posts().isEmpty());
        }
        if (step == u"noToken") {
            QVERIFY(w->backend.requests().isEmpty());
        }
    }

    // A listed row whose "id" is an empty text: editing it must not create a second agency.
    void editWithoutIdIsRefused()
    {
        w->backend.onJson(
            "GET", kAgency,
            listOf(QList<json>{json{{"id", ""}, {"agency_id", 12}, {"name", "Lake FD"}}}));
        w->backend.onJson("POST", kAgency, json{{"success", true}});
        open();
        chooseCounty(AgencyRows::countyChoices().at(1));
        QTRY_VERIFY(labelTexts(page).contains(u"Lake FD"_s));
        button(page, u"Edit"_s)->click();
        QTRY_VERIFY(
            labelTexts(page).contains(u"This agency has no valid id; it cannot be edited."_s));
        QTest::qWait(20);
        QVERIFY(!dialog());
        QVERIFY(posts().isEmpty());
        QVERIFY(!labelTexts(page).contains(u"Agency created."_s));
    }

    // "Agency updated." reports one save; a later refresh or a later refusal ends what it
    // reports, and the banner goes with it.
    void successBannerGoesWithTheNextState_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("banners");
        QTest::newRow("refresh") << u"refresh"_s << QStringList();
        QTest::newRow("refresh fails") << u"refreshFails"_s << QStringList{u"county unknown"_s};
        QTest::newRow("edit refused")
            << u"editNoId"_s << QStringList{u"This agency has no valid id; it cannot be edited."_s};
        QTest::newRow("delete refused") << u"deleteNoId"_s << QStringList{u"Invalid agency id."_s};
    }
    void successBannerGoesWithTheNextState()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, banners);
        const json lake{{"id", 5}, {"name", "Lake FD"}};
        const json noId{{"id", ""}, {"agency_id", 12}, {"name", "Hill FD"}};
        w->backend.onJson("GET", kAgency, listOf(QList<json>{lake, noId}));
        w->backend.onJson("POST", kAgency, json{{"success", true}});
        open();
        chooseCounty(u"ALL"_s);
        QTRY_VERIFY(cardButton(u"Lake FD"_s, u"Edit"_s));
        cardButton(u"Lake FD"_s, u"Edit"_s)->click();
        QTRY_VERIFY(dialog());
        button(dialog(), u"Save"_s)->click();
        // The reload that follows the save keeps the banner.
        QTRY_COMPARE(w->backend.requestsTo(kAgency).size(), 3);
        QTRY_VERIFY(labelTexts(page).contains(u"Agency updated."_s));
        QTRY_VERIFY(button(w->window.get(), u"Refresh"_s)->isEnabled());

        int requests = 3;
        if (step.startsWith(u"refresh")) {
            if (step == u"refreshFails") {
                w->backend.onJson("GET", kAgency,
                                  json{{"success", false}, {"error", "county unknown"}});
            }
            button(w->window.get(), u"Refresh"_s)->click();
            requests = 4;
            QTRY_COMPARE(w->backend.requestsTo(kAgency).size(), requests);
            QTRY_VERIFY(button(w->window.get(), u"Refresh"_s)->isEnabled());
        } else if (step == u"editNoId") {
            cardButton(u"Hill FD"_s, u"Edit"_s)->click();
        } else {
            cardButton(u"Hill FD"_s, u"Delete"_s)->click();
            QTRY_VERIFY(w->window->findChild<Dialog*>());
            button(w->window->findChild<Dialog*>(), u"Delete"_s)->click();
        }
        for (const QString& banner : banners) {
            QTRY_VERIFY(labelTexts(page).contains(banner));
        }
        if (banners.isEmpty()) {
            QTRY_VERIFY(!labelTexts(page).contains(u"Agency updated."_s));
        }
        QVERIFY(!labelTexts(page).contains(u"Agency updated."_s));
        QCOMPARE(w->backend.requestsTo(kAgency).size(), requests);
    }

    void dialogKeepsInputWithoutName()
    {
        w->backend.onJson("GET", kAgency, listOf(QList<json>{}));
        w->backend.onJson("POST", kAgency, json{{"success", true}});
        open();
        chooseCounty(u"ALL"_s);
        QTRY_VERIFY(labelTexts(page).contains(u"No agencies found"_s));
        button(w->window.get(), u"Add Agency"_s)->click();
        QTRY_VERIFY(dialog());
        QCOMPARE(dialog()->field("county_name")->lineEdit()->text(), u"ALL"_s);
        QCOMPARE(dialog()->field("county_code")->lineEdit()->text(), u"99"_s);
        dialog()->field("dispatch_center")->lineEdit()->setText(u"Central"_s);
        button(dialog(), u"Save"_s)->click();
        QTRY_VERIFY(labelTexts(dialog()).contains(u"Agency name is required."_s));
        QVERIFY(posts().isEmpty());
        QCOMPARE(dialog()->field("dispatch_center")->lineEdit()->text(), u"Central"_s);
        dialog()->field("dept_name")->lineEdit()->setText(u" Hill EMS "_s);
        button(dialog(), u"Save"_s)->click();
        QTRY_COMPARE(posts().size(), 1);
        const auto body = posts().first().json();
        QCOMPARE(QString::fromStdString(body.dump()),
                 u"{\"action\":\"save\",\"agency\":\"fire\",\"id\":0,\"dept_name\":\"Hill EMS\","
                 u"\"dept_code\":\"\",\"county_name\":\"ALL\",\"county_code\":\"99\","
                 u"\"dispatch_center\":\"Central\",\"state\":\""_s +
                     HomeState::code + u"\",\"zip_code\":\"\"}"_s);
        QTRY_VERIFY(labelTexts(page).contains(u"Agency created."_s));
    }
};

QTEST_MAIN(TestAgenciesAdmin)
#include "test_agencies_admin.moc"
