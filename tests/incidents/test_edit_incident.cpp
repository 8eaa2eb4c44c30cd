// The edit screen against the fake backend: what it shows after a load or a failure, the type
// picker, the county card and the department sheet, and the update request a save sends.
#include "backend/api_reference.h"
#include "incident_world.h"
#include "incidents/edit_incident.h"
#include "incidents/edit_incident_departments.h"
#include "platform/home_state.h"
#include "platform/http.h"
#include "support/await.h"
#include "ui/dialogs.h"
#include "ui/form_field.h"
#include "ui/snack_bar.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace IncidentTest;
using WidgetHelpers::button;

namespace {
// An incident of the home state with its county and one responding department.
json homeIncident()
{
    return json{
        {"id", 88},
        {"type", "structure fire"},
        {"street", "1 Main St"},
        {"city", "Mason"},
        {"state", HomeState::code.toStdString()},
        {"zipcode", "45040"},
        {"text", "Smoke showing"},
        {"audio_url", "https://audio.example/1.mp3"},
        {"responders", "E1"},
        {"dispatcher_id", 42},
        {"county_name", "Warren"},
        {"county_fips", "39165"},
        {"responding_agency", "Lebanon Fire"},
        {"responding_departments", json::array({{{"name", "Lebanon Fire"}, {"code", "LEB"}}})}};
}

json warrenDepartments()
{
    return json::array({{{"id", 11}, {"dept_name", "Lebanon Fire"}, {"dept_code", "LEB"}},
                        {{"id", 12}, {"dept_name", "Mason Fire"}, {"dept_code", "MAS"}},
                        {{"id", 13}, {"dept_name", "Deerfield Twp Fire"}, {"dept_code", "DEE"}}});
}

// The row of the department sheet's list that shows this name, or an invalid index.
QModelIndex rowOf(const EditDepartmentSheet* sheet, const QString& name)
{
    const QAbstractItemModel* model = sheet->list()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(Qt::DisplayRole).toString() == name) {
            return index;
        }
    }
    return {};
}

bool isListed(const EditDepartmentSheet* sheet, const QString& name)
{
    return rowOf(sheet, name).isValid();
}

// A department row as the sheet's list paints it.
struct DrawnRow {
    QString name;
    QString subtitle;
    bool ticked = false;
    bool operator==(const DrawnRow&) const = default;
};

QDebug operator<<(QDebug debug, const DrawnRow& row)
{
    QDebugStateSaver keep(debug);
    debug.nospace() << (row.ticked ? "[x] " : "[ ] ") << row.name << " / " << row.subtitle;
    return debug;
}

// The rows the list holds for its painter, top to bottom: name, subtitle and tick as its
// delegate reads them.
QList<DrawnRow> drawnRows(const EditDepartmentSheet* sheet)
{
    QList<DrawnRow> rows;
    const QAbstractItemModel* model = sheet->list()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        rows.append({index.data(Qt::DisplayRole).toString(),
                     index.data(EditDepartmentModel::SubtitleRole).toString(),
                     index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked});
    }
    return rows;
}

// Whether the row of this name is drawn with its box ticked.
bool isTicked(const EditDepartmentSheet* sheet, const QString& name)
{
    return rowOf(sheet, name).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
}

// A left click on the row of this name, scrolled into view first.
void clickRow(const EditDepartmentSheet* sheet, const QString& name)
{
    QListView* list = sheet->list();
    const QModelIndex index = rowOf(sheet, name);
    QVERIFY2(index.isValid(), qPrintable(name));
    list->scrollTo(index);
    const QRect rect = list->visualRect(index);
    QVERIFY(list->viewport()->rect().contains(rect.center()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

QString queryValue(const RecordedRequest& request, const QString& key)
{
    return QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue(key, QUrl::FullyDecoded);
}

QString fieldText(const QWidget* root, const QString& label)
{
    for (FormField* field : root->findChildren<FormField*>()) {
        if (field->label() != label || !field->isVisibleTo(root->window())) {
            continue;
        }
        if (auto* line = qobject_cast<QLineEdit*>(field->input())) {
            return line->text();
        }
        if (auto* area = qobject_cast<QPlainTextEdit*>(field->input())) {
            return area->toPlainText();
        }
        if (auto* combo = qobject_cast<QComboBox*>(field->input())) {
            return combo->currentText();
        }
    }
    return u"<no field>"_s;
}

QWidget* fieldInput(const QWidget* root, const QString& label)
{
    for (FormField* field : root->findChildren<FormField*>()) {
        if (field->label() == label && field->isVisibleTo(root->window())) {
            return field->input();
        }
    }
    return nullptr;
}

void setText(const QWidget* root, const QString& label, const QString& text)
{
    QWidget* input = fieldInput(root, label);
    QVERIFY(input);
    if (auto* line = qobject_cast<QLineEdit*>(input)) {
        line->setText(text);
    } else if (auto* area = qobject_cast<QPlainTextEdit*>(input)) {
        area->setPlainText(text);
    }
}
} // namespace

class TestEditIncident : public QObject {
    Q_OBJECT

    std::unique_ptr<IncidentWorld> w;
    QPointer<EditIncidentPage> page;
    std::shared_ptr<std::optional<QVariant>> closedWith;

    static QCoro::Task<void> watch(Navigator* nav, Screen* screen,
                                   std::shared_ptr<std::optional<QVariant>> out)
    {
        *out = co_await nav->push(screen);
    }

    void open(qint64 id = 88)
    {
        // The feed below it, so that the page can close.
        w->nav->push(new Screen);
        page = new EditIncidentPage(w->services(), id);
        closedWith = std::make_shared<std::optional<QVariant>>();
        watch(w->nav, page, closedWith);
        QTRY_VERIFY(!page->isLoading());
    }
    void serve(const json& incident, const json& types = json::array())
    {
        w->backend.onJson("GET", u"/v2/incident.php"_s, json{{"incident", incident}});
        w->backend.onJson("GET", u"/v2/incident_types.php"_s, types);
        w->backend.onHandler("GET", u"/v2/departments.php"_s, [](const RecordedRequest& request) {
            if (queryValue(request, u"county_name"_s) == u"Warren"_s) {
                return ScriptedReply::json(warrenDepartments());
            }
            return ScriptedReply::json(json::array());
        });
        w->backend.onJson("POST", u"/v2/incident_update.php"_s,
                          json{{"success", true}, {"incident", {{"id", incident.value("id", 0)}}}});
    }
    json sentUpdate() const
    {
        const auto sent = w->backend.requestsTo(u"/v2/incident_update.php"_s);
        return sent.isEmpty() ? json() : sent.last().json();
    }
    QString snackText() const
    {
        SnackBar* bar = SnackBar::current(w->window.get());
        return bar ? bar->text() : QString();
    }
    void saveAndWaitForClose()
    {
        QAbstractButton* save = button(page, u"Save Changes"_s);
        QVERIFY(save && save->isEnabled());
        save->click();
        QTRY_VERIFY(closedWith->has_value());
        QCOMPARE(closedWith->value(), QVariant(true));
    }
    // Opens the screen on what is served, waits for its departments and opens their sheet.
    EditDepartmentSheet* openSheet()
    {
        open();
        waitForDepartments();
        button(page, u"Choose"_s)->click();
        (void)QTest::qWaitFor([this] { return page && page->departmentSheet(); });
        return page ? page->departmentSheet() : nullptr;
    }
    void waitForDepartments()
    {
        QTRY_VERIFY(!page->isDepartmentsLoading() &&
                    !w->backend.requestsTo(u"/v2/departments.php"_s).isEmpty());
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<IncidentWorld>();
        IncidentWorld::signIn(2);
    }
    void cleanup()
    {
        w.reset();
        closedWith.reset();
    }

    // A load that fails says what happened in place of the form, without the token.
    void loadFailures_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QByteArray>("direct"); // what incident.php answers with 200; empty: a 500
        QTest::addColumn<int>("listStatus");
        QTest::addColumn<QString>("shown");
        QTest::newRow("id below 1")
            << qint64(0) << QByteArray() << 200 << u"Missing incident id."_s;
        QTest::newRow("not in the last 24 hours")
            << qint64(88) << QByteArray() << 200 << u"Incident not found in last 24 hours."_s;
        QTest::newRow("fallback fails")
            << qint64(88) << QByteArray() << 502
            << u"The server answered 502 (Bad Gateway): bad gateway for [redacted]"_s;
        QTest::newRow("another incident sent")
            << qint64(88) << QByteArray(R"({"incident":{"id":99,"text":"Wrong"}})") << 200
            << u"The server sent another incident instead of incident #88; it is not shown."_s;
    }
    void loadFailures()
    {
        QFETCH(qint64, id);
        QFETCH(QByteArray, direct);
        QFETCH(int, listStatus);
        QFETCH(QString, shown);
        w->backend.on("GET", u"/v2/incident.php"_s,
                      direct.isEmpty() ? ScriptedReply::json(json::object(), 500)
                                       : ScriptedReply::text(direct, 200, "application/json"));
        w->backend.on("GET", u"/v2/incidents_last24_filtered.php"_s,
                      listStatus == 200
                          ? ScriptedReply::json(json::array({{{"id", 5}}}))
                          : ScriptedReply::text("bad gateway for " + IncidentWorld::token.toUtf8(),
                                                listStatus, "text/plain"));
        open(id);
        const QStringList labels = WidgetHelpers::labelTexts(page);
        QVERIFY2(labels.contains(shown), qPrintable(labels.join(u" | "_s)));
        QVERIFY(labelsContaining(page, IncidentWorld::token).isEmpty());
        QVERIFY(!card(page, u"Incident Details"_s));
        // Without an incident there is nothing to save: "Save" is drawn off, the reason above.
        QVERIFY(!button(page, u"Save"_s)->isEnabled());
        button(page, u"Save"_s)->click();
        QCoreApplication::processEvents();
        QVERIFY(w->backend.requestsTo(u"/v2/incident_update.php"_s).isEmpty());
    }

    void loadFillsTheForm()
    {
        serve(homeIncident(), json::array({{{"id", 3}, {"name", "MVA"}},
                                           {{"id", "7"}, {"name", "Structure Fire"}}}));
        open();
        QVERIFY(card(page, u"Incident Details"_s));
        QCOMPARE(fieldText(page, u"Street"_s), u"1 Main St"_s);
        QCOMPARE(fieldText(page, u"City"_s), u"Mason"_s);
        QCOMPARE(fieldText(page, u"State"_s), HomeState::code);
        QCOMPARE(fieldText(page, u"ZIP"_s), u"45040"_s);
        QCOMPARE(fieldText(page, u"Narrative"_s), u"Smoke showing"_s);
        QCOMPARE(fieldText(page, u"Audio Link"_s), u"https://audio.example/1.mp3"_s);
        QCOMPARE(fieldText(page, u"Update Note (posts to Facebook)"_s), QString());
        QTRY_COMPARE(fieldText(page, u"Type"_s), u"Structure Fire"_s);
        auto* combo = qobject_cast<QComboBox*>(fieldInput(page, u"Type"_s));
        QVERIFY(combo);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), u"Select incident type\u2026"_s);
        QVERIFY(button(page, u"Save"_s)->isEnabled());
        // Level 2 may not send to the partner page.
        QVERIFY(!button(page, u"Submit to ONDREL"_s));
    }

    // Leaving while the save is out: how it ended is told over whatever is shown then, naming
    // the incident; a change made after Save was pressed is not dropped without asking.
    void leftWhileSaving_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("changedAfter"); // typed into the narrative while the save is out
        QTest::addColumn<QString>("answer");       // to the question on leaving, when one is asked
        QTest::addColumn<QString>("told");
        QTest::newRow("saved") << 200 << QString() << QString()
                               << u"Incident #88 (structure fire): Saved."_s;
        QTest::newRow("not saved")
            << 500 << QString() << QString() << u"Incident #88 (structure fire) was not saved: "_s;
        QTest::newRow("changed after Save, leaves")
            << 500 << u"Fire knocked down"_s << u"Leave"_s
            << u"Incident #88 (structure fire) was not saved: "_s;
        QTest::newRow("changed after Save, stays")
            << 500 << u"Fire knocked down"_s << u"Stay"_s << QString();
    }
    void leftWhileSaving()
    {
        QFETCH(int, status);
        QFETCH(QString, changedAfter);
        QFETCH(QString, answer);
        QFETCH(QString, told);
        serve(homeIncident());
        ScriptedReply reply = ScriptedReply::json(
            json{{"success", status == 200}, {"incident", {{"id", 88}}}}, status);
        reply.delayMs = 400;
        w->backend.on("POST", u"/v2/incident_update.php"_s, reply);
        open();
        setText(page, u"Narrative"_s, u"Second alarm"_s);
        button(page, u"Save Changes"_s)->click();
        QVERIFY(
            QAccessible::queryAccessibleInterface(button(page, u"Save Changes"_s))->state().busy);
        if (!changedAfter.isEmpty()) {
            setText(page, u"Narrative"_s, changedAfter);
        }
        auto leaving = w->nav->maybePop();
        if (!answer.isEmpty()) {
            Dialog* ask = w->window->findChild<Dialog*>();
            QVERIFY(ask && ask->isVisible());
            QVERIFY(WidgetHelpers::labelTexts(ask).contains(u"Leave while saving?"_s));
            QVERIFY(!leaving.isReady());
            WidgetHelpers::click(button(ask, answer));
        }
        const bool left = QCoro::waitFor(leaving);
        QCOMPARE(left, answer != u"Stay"_s);
        if (!left) {
            // The failure stands above the form, which still holds what was typed.
            QTRY_VERIFY(!labelsContaining(page, u"The server answered 500"_s).isEmpty());
            QCOMPARE(qobject_cast<QPlainTextEdit*>(fieldInput(page, u"Narrative"_s))->toPlainText(),
                     changedAfter);
            return;
        }
        QTRY_VERIFY(!page);
        QTRY_VERIFY2(snackText().startsWith(told), qPrintable(snackText()));
        QVERIFY(snackText().size() > told.size() || status == 200);
        QCOMPARE(sentUpdate().value("text", ""), "Second alarm");
    }

    // After a failed save the keyboard is still on a Save, in view beside the failure the form
    // shows at its top: Space sends the same edits again instead of leaving the page. Save Changes
    // at the end of a form taller than the window hands the focus to the app bar's Save as the
    // form goes up to the failure, rather than keeping it out of sight.
    void keyboardStaysOnSaveAfterAFailure_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::newRow("Save Changes, at the end of the form") << u"Save Changes"_s;
        QTest::newRow("Save, in the app bar") << u"Save"_s;
    }
    void keyboardStaysOnSaveAfterAFailure()
    {
        QFETCH(QString, pressed);
        json incident = homeIncident();
        incident["state"] = "ZZ";
        serve(incident);
        // A window shorter than the form, as on a laptop.
        w->window->resize(1000, 600);
        w->nav->resize(w->window->size());
        ScriptedReply failure = ScriptedReply::json(json{{"error", "Database unavailable"}}, 500);
        failure.delayMs = 100;
        w->backend.on("POST", u"/v2/incident_update.php"_s, failure);
        open();
        setText(page, u"Narrative"_s, u"Second alarm"_s);
        const QPointer<QAbstractButton> save = button(page, pressed);
        QVERIFY(save);
        save->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), save);
        QVERIFY(save);
        QTest::keyClick(save, Qt::Key_Space);
        QTRY_VERIFY(hasLabel(page, u"Changes not saved: Database unavailable"_s));
        auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        QVERIFY(focused);
        QVERIFY2(focused->text() == u"Save"_s || focused->text() == u"Save Changes"_s,
                 qPrintable(focused->text()));
        const QRect inWindow(focused->mapTo(w->window.get(), QPoint(0, 0)), focused->size());
        QVERIFY2(!focused->visibleRegion().isEmpty() && w->window->rect().contains(inWindow),
                 qPrintable(u"the focus is on %1, out of view"_s.arg(focused->text())));
        // Space again retries, once it is no longer the second half of the first press.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
                return w->backend.requestsTo(u"/v2/incident_update.php"_s).size() == 2;
            },
            10000));
        QCOMPARE(
            w->backend.requestsTo(u"/v2/incident_update.php"_s).last().json().value("text", ""),
            "Second alarm");
        QTRY_VERIFY(!page || button(page, u"Save Changes"_s)->isEnabled());
        QVERIFY(page && !closedWith->has_value());
        QCOMPARE(fieldText(page, u"Narrative"_s), u"Second alarm"_s);
    }

    // Back with edits not saved asks first, as a dialog does on Escape; without edits it leaves.
    void leavingWithUnsavedEditsAsks_data()
    {
        QTest::addColumn<QString>("narrative"); // typed before Back; empty: nothing typed
        QTest::addColumn<bool>("ticksMason");   // a department ticked before Back
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("left");
        QTest::newRow("nothing changed") << QString() << false << QString() << true;
        QTest::newRow("narrative, keep editing")
            << u"Second alarm"_s << false << u"Keep Editing"_s << false;
        QTest::newRow("narrative, discard") << u"Second alarm"_s << false << u"Discard"_s << true;
        QTest::newRow("department, keep editing")
            << QString() << true << u"Keep Editing"_s << false;
    }
    void leavingWithUnsavedEditsAsks()
    {
        QFETCH(QString, narrative);
        QFETCH(bool, ticksMason);
        QFETCH(QString, answer);
        QFETCH(bool, left);
        serve(homeIncident());
        open();
        waitForDepartments();
        if (!narrative.isEmpty()) {
            setText(page, u"Narrative"_s, narrative);
        }
        if (ticksMason) {
            button(page, u"Choose"_s)->click();
            QTRY_VERIFY(page->departmentSheet());
            clickRow(page->departmentSheet(), u"Mason Fire"_s);
            QTRY_VERIFY(isTicked(page->departmentSheet(), u"Mason Fire"_s));
            page->departmentSheet()->finish();
            QTRY_VERIFY(!page->departmentSheet());
        }
        auto leaving = w->nav->maybePop();
        if (!answer.isEmpty()) {
            Dialog* ask = w->window->findChild<Dialog*>();
            QVERIFY(ask && ask->isVisible());
            QVERIFY(WidgetHelpers::labelTexts(ask).contains(u"Discard what you typed?"_s));
            QVERIFY(!leaving.isReady());
            WidgetHelpers::click(button(ask, answer));
        }
        QCOMPARE(QCoro::waitFor(leaving), left);
        if (left) {
            QTRY_VERIFY(!page);
            return;
        }
        QCOMPARE(fieldText(page, u"Narrative"_s),
                 narrative.isEmpty() ? u"Smoke showing"_s : narrative);
        QVERIFY(hasLabel(page, ticksMason ? u"2 selected"_s : u"1 selected"_s));
    }

    // A save that ends while "Leave while saving?" is open does not close the page under the
    // question, and what was typed after Save stays. The question, whose words are no longer
    // true, closes itself as Stay, and the page tells how the save ended; leaving then asks about
    // what was typed after Save, as it does for any edit.
    void saveEndsWhileAskedToLeave_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::newRow("saved, stays") << 200 << u"Keep Editing"_s;
        QTest::newRow("saved, leaves") << 200 << u"Discard"_s;
        QTest::newRow("failed, stays") << 500 << u"Keep Editing"_s;
    }
    void saveEndsWhileAskedToLeave()
    {
        QFETCH(int, status);
        QFETCH(QString, answer);
        json incident = homeIncident();
        incident["state"] = "ZZ";
        serve(incident);
        ScriptedReply reply = ScriptedReply::json(
            json{{"success", status == 200}, {"incident", {{"id", 88}}}}, status);
        reply.delayMs = 300;
        w->backend.on("POST", u"/v2/incident_update.php"_s, reply);
        open();
        setText(page, u"Narrative"_s, u"Second alarm"_s);
        button(page, u"Save Changes"_s)->click();
        setText(page, u"Narrative"_s, u"Fire knocked down"_s);
        auto leaving = w->nav->maybePop();
        QPointer<Dialog> ask = w->window->findChild<Dialog*>();
        QVERIFY(ask && ask->isVisible());
        QVERIFY(WidgetHelpers::labelTexts(ask).contains(u"Leave while saving?"_s));
        // The save ends: the question goes as Stay, the page stays and says how it ended.
        QTRY_VERIFY(!w->backend.requestsTo(u"/v2/incident_update.php"_s).isEmpty());
        QTRY_VERIFY(!ask);
        QCOMPARE(QCoro::waitFor(leaving), false);
        QVERIFY(page && page->isVisible());
        QVERIFY(!closedWith->has_value());
        QCOMPARE(fieldText(page, u"Narrative"_s), u"Fire knocked down"_s);
        if (status == 200) {
            QTRY_VERIFY2(snackText().startsWith(u"Saved."_s), qPrintable(snackText()));
        } else {
            QTRY_VERIFY(button(page, u"Save Changes"_s)->isEnabled());
            QVERIFY2(WidgetHelpers::labelTexts(page).join(u'|').contains(u"500"_s),
                     qPrintable(WidgetHelpers::labelTexts(page).join(u'|')));
        }
        // Leaving now asks about what was typed after Save.
        auto again = w->nav->maybePop();
        QTRY_VERIFY(w->window->findChild<Dialog*>());
        Dialog* discard = w->window->findChild<Dialog*>();
        QVERIFY(WidgetHelpers::labelTexts(discard).contains(u"Discard what you typed?"_s));
        WidgetHelpers::click(button(discard, answer));
        const bool left = QCoro::waitFor(again);
        QCOMPARE(left, answer == u"Discard"_s);
        if (left) {
            QTRY_VERIFY(!page);
            return;
        }
        QVERIFY(page && page->isVisible());
        QCOMPARE(fieldText(page, u"Narrative"_s), u"Fire knocked down"_s);
        QCOMPARE(w->backend.requestsTo(u"/v2/incident_update.php"_s).size(), 1);
    }

    // A save that fails after the dispatcher left: the outcome stays until dismissed, and the
    // edits come back into the form when that incident's edit screen opens again (the same
    // user's only).
    void failedSaveAfterLeavingComesBack_data()
    {
        QTest::addColumn<qint64>("reopenedAs"); // the user who opens the incident again
        QTest::newRow("same user") << qint64(42);
        QTest::newRow("another user") << qint64(43);
    }
    void failedSaveAfterLeavingComesBack()
    {
        QFETCH(qint64, reopenedAs);
        serve(homeIncident());
        ScriptedReply failure = ScriptedReply::json(json{{"error", "Database unavailable"}}, 500);
        failure.delayMs = 300;
        w->backend.on("POST", u"/v2/incident_update.php"_s, failure);
        open();
        waitForDepartments();
        setText(page, u"Narrative"_s, u"Second alarm"_s);
        setText(page, u"Update Note (posts to Facebook)"_s, u"Units clearing"_s);
        button(page, u"Save Changes"_s)->click();
        QVERIFY(QCoro::waitFor(w->nav->maybePop()));
        QTRY_VERIFY(!page);
        QTRY_VERIFY(snackText().startsWith(u"Incident #88 (structure fire) was not saved: "_s));
        // Held as a QPointer: opening the edit screen again may take the message away.
        const QPointer<SnackBar> told = SnackBar::current(w->window.get());
        QVERIFY(told);
        QAbstractButton* dismiss = button(told, u"Dismiss"_s);
        QVERIFY(dismiss && dismiss->isVisible());
        QCOMPARE(dismiss->accessibleName(), u"Dismiss"_s);

        IncidentWorld::signIn(2, reopenedAs);
        // Until the edit screen opens again, the message stands: nothing else takes it away.
        WidgetHelpers::settle();
        QVERIFY(told && told->isVisible());
        open();
        const bool comesBack = reopenedAs == 42;
        QCOMPARE(fieldText(page, u"Narrative"_s),
                 comesBack ? u"Second alarm"_s : u"Smoke showing"_s);
        QCOMPARE(fieldText(page, u"Update Note (posts to Facebook)"_s),
                 comesBack ? u"Units clearing"_s : QString());
        QCOMPARE(!labelsContaining(page, u"back in the form"_s).isEmpty(), comesBack);
        if (!comesBack) {
            return;
        }
        // The page says the edits are back: the message over the window that promised them goes,
        // so that nothing still promises them once they are saved or discarded.
        QTRY_VERIFY(!told);
        QCOMPARE(labelsContaining(w->window.get(), u"come back when you open"_s).size(), 0);
        // Saved this time; the edits are not offered again after that.
        serve(homeIncident());
        saveAndWaitForClose();
        QCOMPARE(sentUpdate().value("text", ""), "Second alarm");
        open();
        QCOMPARE(fieldText(page, u"Narrative"_s), u"Smoke showing"_s);
    }

    // A save whose session has ended by the time it ends tells the next user nothing of it: not
    // that it failed, not that it saved.
    void outcomeOfAnEndedSessionIsNotTold_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("failed") << 500;
        QTest::newRow("saved") << 200;
    }
    void outcomeOfAnEndedSessionIsNotTold()
    {
        QFETCH(int, status);
        serve(homeIncident());
        ScriptedReply reply =
            status == 200 ? ScriptedReply::json(json{{"ok", true}, {"incident", homeIncident()}})
                          : ScriptedReply::json(json{{"error", "Database unavailable"}}, 500);
        reply.delayMs = 300;
        w->backend.on("POST", u"/v2/incident_update.php"_s, reply);
        open();
        waitForDepartments();
        setText(page, u"Narrative"_s, u"Second alarm"_s);
        button(page, u"Save Changes"_s)->click();
        QTRY_COMPARE(w->backend.requestsTo(u"/v2/incident_update.php"_s).size(), 1);
        QVERIFY(QCoro::waitFor(w->nav->maybePop()));
        QTRY_VERIFY(!page);
        IncidentWorld::signIn(2, 43);
        // The save's reply comes and is read.
        QTRY_VERIFY(!Http::manager().findChild<QNetworkReply*>());
        WidgetHelpers::settle();
        for (SnackBar* bar : SnackBar::showing(w->window.get())) {
            QVERIFY2(!bar->text().contains(u"#88"_s), qPrintable(bar->text()));
        }
        open();
        QCOMPARE(fieldText(page, u"Narrative"_s), u"Smoke showing"_s);
    }

    // Closing the window while a save is out, or with edits not saved, asks first.
    void closingTheWindowAsks_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QString>("told");
        QTest::newRow("edits not saved") << false << u"Incident #88: your changes are not saved."_s;
        QTest::newRow("save under way")
            << true
            << u"Incident #88: a save is still under way; closing now leaves its outcome "
               u"unknown."_s;
    }
    void closingTheWindowAsks()
    {
        QFETCH(bool, saving);
        QFETCH(QString, told);
        json incident = homeIncident();
        incident["state"] = "ZZ";
        serve(incident);
        ScriptedReply hangs = ScriptedReply::json(json{{"success", true}});
        hangs.delayMs = 60000;
        w->backend.on("POST", u"/v2/incident_update.php"_s, hangs);
        open();
        QVERIFY(w->window->close()); // nothing to lose yet
        w->window->show();
        setText(page, u"Narrative"_s, u"Second alarm"_s);
        if (saving) {
            button(page, u"Save Changes"_s)->click();
        }
        QVERIFY(!w->window->close());
        QVERIFY(w->window->isVisible());
        Dialog* ask = w->window->findChild<Dialog*>();
        QVERIFY(ask && ask->isVisible());
        QVERIFY2(!labelsContaining(ask, told).isEmpty(),
                 qPrintable(WidgetHelpers::labelTexts(ask).join(u'|')));
        WidgetHelpers::click(button(ask, u"Stay"_s));
        WidgetHelpers::settle();
        QVERIFY(w->window->isVisible() && page);
        QVERIFY(!w->window->close());
        ask = w->window->findChild<Dialog*>();
        QVERIFY(ask);
        WidgetHelpers::click(button(ask, u"Close Anyway"_s));
        QTRY_VERIFY(!w->window->isVisible());
    }

    // A double click on "Save Changes" whose save fails at once: the failure appears above the
    // form, which moves, and the second click does not land on what came under the pointer.
    void doubleClickOnASaveThatFailsAtOnce()
    {
        json incident = homeIncident();
        incident["state"] = "ZZ";
        serve(incident);
        open();
        AppSession::I().setToken(std::nullopt);
        auto* scroll = page->findChild<QScrollArea*>();
        const QPointer<QAbstractButton> saveChanges = button(page, u"Save Changes"_s);
        scroll->ensureWidgetVisible(saveChanges);
        WidgetHelpers::settle();
        QWindow* window = w->window->windowHandle();
        QVERIFY(saveChanges);
        const QPoint at = saveChanges->mapTo(w->window.get(), saveChanges->rect().center());
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QVERIFY(hasLabel(page, u"Changes not saved: Missing user token. Please log in again."_s));
        QWidget* under = w->window->childAt(at);
        QVERIFY(under && under != saveChanges && !saveChanges->isAncestorOf(under));
        int strayPresses = 0;
        struct Counter : QObject {
            int* presses;
            explicit Counter(int* p) : presses(p) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::MouseButtonPress ||
                    event->type() == QEvent::MouseButtonDblClick) {
                    ++*presses;
                }
                return false;
            }
        } pressesUnder(&strayPresses);
        under->installEventFilter(&pressesUnder);
        // The second press of the double click, as a person makes it: within the double-click
        // interval (QTest keeps separate clicks further apart).
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval - 100;
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(strayPresses, 0);
        QVERIFY(w->backend.requestsTo(u"/v2/incident_update.php"_s).isEmpty());
    }

    // Without a type list the type is a disabled field; an unlisted type is kept on save.
    void typeWithoutList()
    {
        serve(homeIncident());
        w->backend.on("GET", u"/v2/incident_types.php"_s, ScriptedReply::json(json::object(), 500));
        open();
        QTRY_VERIFY(!w->backend.requestsTo(u"/v2/incident_types.php"_s).isEmpty());
        QWidget* type = fieldInput(page, u"Type"_s);
        QVERIFY(qobject_cast<QLineEdit*>(type));
        QVERIFY(!type->isEnabled());
        saveAndWaitForClose();
        QCOMPARE(sentUpdate().value("type", ""), "structure fire");
    }

    void chosenTypeIsSaved()
    {
        serve(homeIncident(),
              json::array({{{"id", 3}, {"name", "MVA"}}, {{"id", 7}, {"name", "Structure Fire"}}}));
        open();
        QTRY_COMPARE(fieldText(page, u"Type"_s), u"Structure Fire"_s);
        auto* combo = qobject_cast<QComboBox*>(fieldInput(page, u"Type"_s));
        combo->setCurrentIndex(1);
        Q_EMIT combo->activated(1);
        saveAndWaitForClose();
        QCOMPARE(sentUpdate().value("type", ""), "MVA");
    }

    // An incident outside the home state shows no county card and sends its county and
    // departments back as they came.
    void otherStateKeepsItsDepartments()
    {
        json incident = homeIncident();
        incident["state"] = "ZZ";
        serve(incident);
        open();
        QVERIFY(card(page, u"Incident Details"_s));
        QVERIFY(!card(page, u"County & Responding Departments"_s));
        setText(page, u"Narrative"_s, u"  Fire knocked down "_s);
        saveAndWaitForClose();
        QVERIFY(w->backend.requestsTo(u"/v2/departments.php"_s).isEmpty());
        const json body = sentUpdate();
        QCOMPARE(body.value("text", ""), "Fire knocked down");
        QCOMPARE(body.value("county_name", ""), "Warren");
        QCOMPARE(body.value("county_fips", ""), "39165");
        QCOMPARE(body.value("responding_agency", ""), "Lebanon Fire");
        QCOMPARE(body["responding_departments"].dump(),
                 R"([{"name":"Lebanon Fire","code":"LEB"}])");
        QVERIFY(!body.contains("clear_departments"));
        QVERIFY(!body.contains("audio_url"));
        QCOMPARE(snackText(), u"Saved."_s);
    }

    void countyCard()
    {
        serve(homeIncident());
        open();
        waitForDepartments();
        Panel* county = card(page, u"County & Responding Departments"_s);
        QVERIFY(county);
        QCOMPARE(WidgetHelpers::labelTextsInReadingOrder(county),
                 (QStringList{u"County & Responding Departments"_s, u"County"_s, u"Warren"_s,
                              u"FIPS"_s, u"39165"_s, u"1 selected"_s, u"Lebanon Fire"_s}));
        QVERIFY(w->backend.requestsTo(u"/v2/lookup-county.php"_s).isEmpty());
    }

    // Without a county of its own the incident's ZIP finds it, or the card says why not.
    void countyFromZip_data()
    {
        QTest::addColumn<QString>("zip");
        QTest::addColumn<int>("lookupStatus");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("ZIP+4") << u"45040-1234"_s << 200
                               << QStringList{u"Warren"_s, u"39165"_s, u"1 selected"_s};
        QTest::newRow("short ZIP")
            << u"4504"_s << 200
            << QStringList{u"(unknown)"_s, u"Could not determine county for this incident."_s,
                           u"No departments selected."_s};
        QTest::newRow("lookup fails")
            << u"45040"_s << 500
            << QStringList{
                   u"(unknown)"_s,
                   u"County lookup: The server answered 500 (Internal Server Error): down"_s,
                   u"No departments selected."_s};
    }
    void countyFromZip()
    {
        QFETCH(QString, zip);
        QFETCH(int, lookupStatus);
        QFETCH(QStringList, shown);
        json incident = homeIncident();
        incident.erase("county_name");
        incident.erase("county_fips");
        incident["zipcode"] = zip.toStdString();
        serve(incident);
        w->backend.on("GET", u"/v2/lookup-county.php"_s,
                      lookupStatus == 200
                          ? ScriptedReply::json({{"county_name", "Warren"}, {"fips", "39165"}})
                          : ScriptedReply::text("down", lookupStatus, "text/plain"));
        open();
        const QPointer<Panel> county = card(page, u"County & Responding Departments"_s);
        QVERIFY(county);
        QTRY_VERIFY(!page->isDepartmentsLoading());
        QTRY_VERIFY2(WidgetHelpers::labelTexts(county).contains(shown.last()),
                     qPrintable(WidgetHelpers::labelTexts(county).join(u" | "_s)));
        for (const QString& text : shown) {
            QVERIFY2(WidgetHelpers::labelTexts(county).contains(text), qPrintable(text));
        }
        const auto lookups = w->backend.requestsTo(u"/v2/lookup-county.php"_s);
        QCOMPARE(lookups.size(), zip.size() < 5 ? 0 : 1);
        if (!lookups.isEmpty()) {
            QCOMPARE(queryValue(lookups.first(), u"zip"_s), u"45040"_s);
        }
        if (shown.first() == u"(unknown)"_s) {
            button(county, u"Choose"_s)->click();
            QTRY_COMPARE(snackText(), u"County unknown \u2013 can't load departments."_s);
            QVERIFY(!page->departmentSheet());
        }
    }

    // "Clear", "Done", save: the departments go as cleared.
    void clearedDepartments()
    {
        serve(homeIncident());
        EditDepartmentSheet* sheet = openSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->heading()->text(), u"Responding Departments (1 selected)"_s);
        QVERIFY(isTicked(sheet, u"Lebanon Fire"_s));
        sheet->clearButton()->click();
        QCOMPARE(sheet->heading()->text(), u"Responding Departments (0 selected)"_s);
        QVERIFY(!isTicked(sheet, u"Lebanon Fire"_s));
        sheet->doneButton()->click();
        QTRY_VERIFY(!page->departmentSheet());
        QVERIFY(hasLabel(page, u"No departments selected."_s));
        saveAndWaitForClose();
        const json body = sentUpdate();
        QCOMPARE(body.value("responding_agency", "-"), "");
        QCOMPARE(body["responding_departments"].dump(), "[]");
        QCOMPARE(body.value("clear_departments", 0), 1);
    }

    // The search leaves the departments whose name, code or county holds the trimmed text in
    // any case, in their order by name; the ticks stay as they were.
    void searchShowsMatchingDepartments_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing typed")
            << QString()
            << QStringList{u"Deerfield Twp Fire"_s, u"Lebanon Fire"_s, u"Mason Fire"_s};
        QTest::newRow("part of a name") << u"mas"_s << QStringList{u"Mason Fire"_s};
        QTest::newRow("capitals and spaces")
            << u"  DEERFIELD "_s << QStringList{u"Deerfield Twp Fire"_s};
        QTest::newRow("a code") << u"leb"_s << QStringList{u"Lebanon Fire"_s};
        QTest::newRow("the county")
            << u"warren"_s
            << QStringList{u"Deerfield Twp Fire"_s, u"Lebanon Fire"_s, u"Mason Fire"_s};
        QTest::newRow("no match") << u"oxford"_s << QStringList{};
    }
    void searchShowsMatchingDepartments()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        serve(homeIncident());
        EditDepartmentSheet* sheet = openSheet();
        QVERIFY(sheet);
        const QHash<QString, DrawnRow> rows = {
            {u"Lebanon Fire"_s, {u"Lebanon Fire"_s, u"Warren \u2022 LEB"_s, true}},
            {u"Mason Fire"_s, {u"Mason Fire"_s, u"Warren \u2022 MAS"_s, false}},
            {u"Deerfield Twp Fire"_s, {u"Deerfield Twp Fire"_s, u"Warren \u2022 DEE"_s, false}}};
        sheet->searchField()->setFocus();
        // Typed key by key, as the user types it, after a first letter that leaves nothing.
        QTest::keyClicks(sheet->searchField(), u"q"_s);
        QCOMPARE(drawnRows(sheet), QList<DrawnRow>{});
        QTest::keyClick(sheet->searchField(), Qt::Key_Backspace);
        QTest::keyClicks(sheet->searchField(), typed);
        QList<DrawnRow> expected;
        for (const QString& name : shown) {
            expected.append(rows.value(name));
        }
        QCOMPARE(drawnRows(sheet), expected);
        QCOMPARE(sheet->heading()->text(), u"Responding Departments (1 selected)"_s);
    }

    // On the dark theme an empty tick box is drawn as a visible outline, with a gap between it
    // and the department's name.
    void anEmptyTickBoxShowsOnTheDarkTheme()
    {
        Theme::apply(w->themes.themeData());
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        serve(homeIncident());
        const QPointer<EditDepartmentSheet> sheet = openSheet();
        QVERIFY(sheet);
        const QPointer<QListView> list = sheet->list();
        const QModelIndex mason = rowOf(sheet, u"Mason Fire"_s);
        QVERIFY(!isTicked(sheet, u"Mason Fire"_s));
        const QRect rect = list->visualRect(mason);
        const auto drawn = [&] {
            WidgetHelpers::settle();
            return list->viewport()->grab(rect).toImage();
        };
        const QImage empty = drawn();
        // Ticked as the row's click ticks it, without the selection the click would also draw.
        QVERIFY(list->model()->setData(mason, Qt::Checked, Qt::CheckStateRole));
        QTRY_VERIFY(isTicked(sheet, u"Mason Fire"_s));
        const QImage ticked = drawn();
        // What a tick changes is the box.
        QRect box;
        for (int y = 0; y < empty.height(); ++y) {
            for (int x = 0; x < empty.width(); ++x) {
                if (empty.pixel(x, y) != ticked.pixel(x, y)) {
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        QVERIFY(!box.isEmpty());
        const auto light = [&](int x, int y) { return qGray(empty.pixel(x, y)) >= 100; };
        bool outline = false;
        for (int y = box.top(); y <= box.bottom() && !outline; ++y) {
            for (int x = box.left(); x <= box.right() && !outline; ++x) {
                outline = light(x, y);
            }
        }
        QVERIFY2(outline, "the empty box is not drawn against the dark fill");
        int text = -1;
        for (int x = box.right() + 1; x < empty.width() && text < 0; ++x) {
            for (int y = 0; y < empty.height() && text < 0; ++y) {
                if (light(x, y)) {
                    text = x;
                }
            }
        }
        QVERIFY(text > 0);
        QVERIFY2(text - box.right() >= list->fontMetrics().height() / 3,
                 qPrintable(u"%1 px between the box and the name"_s.arg(text - box.right() - 1)));
    }

    // A tick redraws its own row: the rows of the departments left untouched stay the view's
    // items they were, and only the ticked one is redrawn. A keystroke builds no widget per
    // department.
    void aTickRedrawsOneRow()
    {
        serve(homeIncident());
        const QPointer<EditDepartmentSheet> sheet = openSheet();
        QVERIFY(sheet);
        const QPersistentModelIndex deerfield = rowOf(sheet, u"Deerfield Twp Fire"_s);
        const QPersistentModelIndex lebanon = rowOf(sheet, u"Lebanon Fire"_s);
        QVERIFY(deerfield.isValid() && lebanon.isValid());
        const auto widgets = sheet->findChildren<QWidget*>().size();
        QSignalSpy redrawn(sheet->list()->model(), &QAbstractItemModel::dataChanged);
        clickRow(sheet, u"Mason Fire"_s);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(sheet);
        QCOMPARE(sheet->heading()->text(), u"Responding Departments (2 selected)"_s);
        QVERIFY(isTicked(sheet, u"Mason Fire"_s));
        QVERIFY(deerfield.isValid() && lebanon.isValid());
        QCOMPARE(deerfield.data().toString(), u"Deerfield Twp Fire"_s);
        QVERIFY(lebanon.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked);
        QCOMPARE(redrawn.size(), 1);
        const QModelIndex first = redrawn.first().at(0).value<QModelIndex>();
        QCOMPARE(first, redrawn.first().at(1).value<QModelIndex>());
        QCOMPARE(first.data().toString(), u"Mason Fire"_s);
        const QList<DrawnRow> drawn = {{u"Deerfield Twp Fire"_s, u"Warren \u2022 DEE"_s, false},
                                       {u"Lebanon Fire"_s, u"Warren \u2022 LEB"_s, true},
                                       {u"Mason Fire"_s, u"Warren \u2022 MAS"_s, true}};
        QCOMPARE(drawnRows(sheet), drawn);
        sheet->searchField()->setText(u"fire"_s);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(sheet->findChildren<QWidget*>().size(), widgets);
        QCOMPARE(drawnRows(sheet), drawn);
    }

    // The list is reached and ticked from the keyboard, and each row tells its name and tick.
    void keyboardTicksARow()
    {
        serve(homeIncident());
        EditDepartmentSheet* sheet = openSheet();
        QVERIFY(sheet);
        QListView* list = sheet->list();
        list->setFocus();
        list->setCurrentIndex(rowOf(sheet, u"Deerfield Twp Fire"_s));
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().data().toString(), u"Mason Fire"_s);
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(isTicked(sheet, u"Mason Fire"_s));
        QCOMPARE(sheet->heading()->text(), u"Responding Departments (2 selected)"_s);
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(!isTicked(sheet, u"Mason Fire"_s));
        QCOMPARE(rowOf(sheet, u"Mason Fire"_s).data(Qt::AccessibleTextRole).toString(),
                 u"Mason Fire"_s);
        QCOMPARE(rowOf(sheet, u"Mason Fire"_s).data(Qt::AccessibleDescriptionRole).toString(),
                 u"Warren \u2022 MAS"_s);
    }

    void sheetGoesWithTheScreen()
    {
        serve(homeIncident());
        QPointer<EditDepartmentSheet> sheet = openSheet();
        QVERIFY(sheet);
        w->nav->pop();
        QTRY_VERIFY(!sheet);
        QTRY_VERIFY(closedWith->has_value());
        QVERIFY(!closedWith->value().isValid());
    }

    // The screen goes while its sheet waits for a slow reload of the departments: the sheet
    // goes with it, and the reply that comes afterwards lands nowhere.
    void leftWhileTheDepartmentsReload()
    {
        serve(homeIncident());
        QPointer<EditDepartmentSheet> sheet = openSheet();
        QVERIFY(sheet);
        // The county answers slowly, its neighbours fail at once.
        w->backend.onHandler("GET", u"/v2/departments.php"_s, [](const RecordedRequest& request) {
            if (queryValue(request, u"county_name"_s) == u"Warren"_s) {
                ScriptedReply slow = ScriptedReply::json(warrenDepartments());
                slow.delayMs = 300;
                return slow;
            }
            return ScriptedReply::text("down", 500, "text/plain");
        });
        w->backend.clearRequests();
        WidgetHelpers::click(sheet->adjacentSwitch());
        QTRY_VERIFY(page->isDepartmentsLoading());
        QTRY_VERIFY(!w->backend.requestsTo(u"/v2/departments.php"_s).isEmpty());
        w->nav->pop();
        QTRY_VERIFY(!sheet);
        QTRY_VERIFY(!page);
        // The reload goes on without its screen; once it has asked every neighbour, a slow
        // request sent after them ends after all of its replies have come. They found no screen
        // and no sheet to fill.
        QTRY_COMPARE(w->backend.requestsTo(u"/v2/departments.php"_s).size(), 6);
        QVERIFY(!awaitTask(Api::fetchDepartmentsForCounty(u"Warren"_s)).isEmpty());
        QVERIFY(!w->window->findChild<EditDepartmentSheet*>());
    }

    // Ticking one more sends the ticked ones; one of the record that no listed row stands for
    // goes back with them.
    void tickedDepartmentsWithUnlistedOne()
    {
        json incident = homeIncident();
        incident["responding_departments"].push_back({{"name", "Oxford Fire"}, {"code", "OXF"}});
        serve(incident);
        const QPointer<EditDepartmentSheet> sheet = openSheet();
        QVERIFY(sheet);
        // The search narrows the list; the tick survives it.
        sheet->searchField()->setText(u"mas"_s);
        QVERIFY(!isListed(sheet, u"Lebanon Fire"_s));
        clickRow(sheet, u"Mason Fire"_s);
        QVERIFY(sheet);
        QCOMPARE(sheet->heading()->text(), u"Responding Departments (2 selected)"_s);
        sheet->doneButton()->click();
        QTRY_VERIFY(hasLabel(page, u"2 selected"_s));
        QVERIFY(hasLabel(page, u"Lebanon Fire, Mason Fire"_s));
        saveAndWaitForClose();
        const json body = sentUpdate();
        QCOMPARE(body["responding_departments"].dump(),
                 R"([{"name":"Lebanon Fire","code":"LEB"},{"name":"Mason Fire","code":"MAS"},)"
                 R"({"name":"Oxford Fire","code":"OXF"}])");
        QCOMPARE(body.value("responding_agency", ""), "Lebanon Fire, Mason Fire, Oxford Fire");
    }

    // The card under the open sheet follows the ticks of a turn, however many, with their count
    // and names.
    void cardUnderTheSheetFollowsTheTicks()
    {
        serve(homeIncident());
        const QPointer<EditDepartmentSheet> sheet = openSheet();
        QVERIFY(sheet);
        clickRow(sheet, u"Mason Fire"_s);
        QVERIFY(sheet);
        clickRow(sheet, u"Deerfield Twp Fire"_s);
        QCOMPARE(sheet->heading()->text(), u"Responding Departments (3 selected)"_s);
        QTRY_VERIFY(hasLabel(page, u"3 selected"_s));
        QVERIFY(hasLabel(page, u"Deerfield Twp Fire, Lebanon Fire, Mason Fire"_s));
        clickRow(sheet, u"Lebanon Fire"_s);
        QTRY_VERIFY(hasLabel(page, u"2 selected"_s));
        QVERIFY(hasLabel(page, u"Deerfield Twp Fire, Mason Fire"_s));
        QCOMPARE(page->departmentSheet(), sheet);
    }

    // The adjacent switch asks the neighbours too and keeps the ticks.
    void adjacentCountiesSwitch()
    {
        serve(homeIncident());
        w->backend.onHandler("GET", u"/v2/departments.php"_s, [](const RecordedRequest& request) {
            const QString county = queryValue(request, u"county_name"_s);
            if (county == u"Warren"_s) {
                return ScriptedReply::json(warrenDepartments());
            }
            if (county == u"Butler"_s) {
                return ScriptedReply::json(json::array({{{"id", 21}, {"name", "Oxford Fire"}}}));
            }
            return ScriptedReply::text("down", 500, "text/plain");
        });
        const QPointer<EditDepartmentSheet> sheet = openSheet();
        QVERIFY(sheet);
        QVERIFY(!isListed(sheet, u"Oxford Fire"_s));
        w->backend.clearRequests();
        WidgetHelpers::click(sheet->adjacentSwitch());
        QTRY_VERIFY(isListed(sheet, u"Oxford Fire"_s));
        QTRY_VERIFY(!page->isDepartmentsLoading());
        QVERIFY(sheet->adjacentSwitch()->isChecked());
        QVERIFY(isTicked(sheet, u"Lebanon Fire"_s));
        QCOMPARE(sheet->heading()->text(), u"Responding Departments (1 selected)"_s);
        // Every neighbour was asked; the failing ones left out without a message.
        QCOMPARE(w->backend.requestsTo(u"/v2/departments.php"_s).size(), 6);
        QVERIFY(labelsContaining(page, u"down"_s).isEmpty());
        sheet->searchField()->setText(u"butler"_s);
        QVERIFY(sheet->list()->model()->rowCount() > 0);
        QVERIFY(isListed(sheet, u"Oxford Fire"_s));
        QVERIFY(!isListed(sheet, u"Mason Fire"_s));
    }

    // A change of the departments keeps what the record holds unless the user unticked its own
    // row: a department of the record whose row comes with the neighbouring counties comes
    // ticked, every kept department goes back as it came (its role with it), and names of the
    // agency text that no row stands for stay in that text.
    void recordDepartmentsSurviveAChange_data()
    {
        QTest::addColumn<QString>("departments"); // the record's list; empty: none
        QTest::addColumn<QString>("agency");
        QTest::addColumn<bool>("adjacent");
        QTest::addColumn<int>("tickedBefore"); // what the sheet counts before the user's change
        QTest::addColumn<QStringList>("clicked");
        QTest::addColumn<QString>("sentDepartments");
        QTest::addColumn<QString>("sentAgency");
        const QString lebanon =
            uR"({"name":"Lebanon Fire","code":"LEB","role":"primary","kind":"fire"})"_s;
        const QString oxford =
            uR"({"name":"Oxford Fire","code":"OXF","role":"mutual_aid","kind":"fire"})"_s;
        const QString mason = uR"({"name":"Mason Fire","code":"MAS"})"_s;
        const QString bothRecord = u"["_s + lebanon + u","_s + oxford + u"]"_s;
        QTest::newRow("another ticked: the primary keeps its role")
            << u"["_s + lebanon + u"]"_s << u"Lebanon Fire"_s << false << 1
            << QStringList{u"Mason Fire"_s} << u"["_s + lebanon + u","_s + mason + u"]"_s
            << u"Lebanon Fire, Mason Fire"_s;
        QTest::newRow("neighbour's department comes ticked and stays")
            << bothRecord << u"Lebanon Fire, Oxford Fire"_s << true << 2
            << QStringList{u"Mason Fire"_s}
            << u"["_s + lebanon + u","_s + mason + u","_s + oxford + u"]"_s
            << u"Lebanon Fire, Mason Fire, Oxford Fire"_s;
        QTest::newRow("neighbour's department unticked on its row")
            << bothRecord << u"Lebanon Fire, Oxford Fire"_s << true << 2
            << QStringList{u"Oxford Fire"_s} << u"["_s + lebanon + u"]"_s << u"Lebanon Fire"_s;
        QTest::newRow("agency text: a name without a row stays")
            << QString() << u"Lebanon Fire, Acme Rescue"_s << false << 1
            << QStringList{u"Mason Fire"_s}
            << uR"([{"name":"Lebanon Fire","code":"LEB"},{"name":"Mason Fire","code":"MAS"}])"_s
            << u"Lebanon Fire, Mason Fire, Acme Rescue"_s;
        QTest::newRow("agency text: an unticked name goes, one without a row stays")
            << QString() << u"Lebanon Fire, Acme Rescue"_s << false << 1
            << QStringList{u"Lebanon Fire"_s, u"Mason Fire"_s}
            << uR"([{"name":"Mason Fire","code":"MAS"}])"_s << u"Mason Fire, Acme Rescue"_s;
    }
    void recordDepartmentsSurviveAChange()
    {
        QFETCH(QString, departments);
        QFETCH(QString, agency);
        QFETCH(bool, adjacent);
        QFETCH(int, tickedBefore);
        QFETCH(QStringList, clicked);
        QFETCH(QString, sentDepartments);
        QFETCH(QString, sentAgency);
        json incident = homeIncident();
        incident.erase("responding_departments");
        if (!departments.isEmpty()) {
            incident["responding_departments"] = json::parse(departments.toStdString());
        }
        incident["responding_agency"] = agency.toStdString();
        serve(incident);
        w->backend.onHandler("GET", u"/v2/departments.php"_s, [](const RecordedRequest& request) {
            const QString county = queryValue(request, u"county_name"_s);
            if (county == u"Warren"_s) {
                return ScriptedReply::json(warrenDepartments());
            }
            if (county == u"Butler"_s) {
                return ScriptedReply::json(json::array(
                    {{{"id", 21}, {"dept_name", "Oxford Fire"}, {"dept_code", "OXF"}}}));
            }
            return ScriptedReply::json(json::array());
        });
        const QPointer<EditDepartmentSheet> sheet = openSheet();
        QVERIFY(sheet);
        if (adjacent) {
            QVERIFY(!isListed(sheet, u"Oxford Fire"_s));
            WidgetHelpers::click(sheet->adjacentSwitch());
            QTRY_VERIFY(isListed(sheet, u"Oxford Fire"_s));
            QTRY_VERIFY(!page->isDepartmentsLoading());
            QVERIFY(isTicked(sheet, u"Oxford Fire"_s));
        }
        QCOMPARE(sheet->heading()->text(),
                 u"Responding Departments (%1 selected)"_s.arg(tickedBefore));
        for (const QString& name : clicked) {
            clickRow(sheet, name);
        }
        sheet->doneButton()->click();
        QTRY_VERIFY(!page->departmentSheet());
        saveAndWaitForClose();
        const json body = sentUpdate();
        QCOMPARE(QString::fromStdString(body["responding_departments"].dump()), sentDepartments);
        QCOMPARE(QString::fromStdString(body.value("responding_agency", "")), sentAgency);
        QVERIFY(!body.contains("clear_departments"));
    }

    // After a save the snack tells what became of the note and of an emptied audio link.
    void saveMessages_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("snack");
        QTest::newRow("note, social failed")
            << u"Units clearing"_s << u"https://audio.example/1.mp3"_s
            << uR"({"success": true, "social_error": "token expired"})"_s
            << u"Saved. Facebook update failed: token expired"_s;
        QTest::newRow("note, posted") << u"Units clearing"_s << u"https://audio.example/1.mp3"_s
                                      << uR"({"success": true, "facebook_posted": 1})"_s
                                      << u"Saved. UPDATE posted to Facebook."_s;
        QTest::newRow("audio emptied") << QString() << u"  "_s << uR"({"success": true})"_s
                                       << u"Saved. The existing audio link was kept."_s;
    }
    void saveMessages()
    {
        QFETCH(QString, note);
        QFETCH(QString, audio);
        QFETCH(QString, reply);
        QFETCH(QString, snack);
        json incident = homeIncident();
        incident["state"] = "ZZ";
        serve(incident);
        w->backend.onJson("POST", u"/v2/incident_update.php"_s, json::parse(reply.toStdString()));
        open();
        setText(page, u"Update Note (posts to Facebook)"_s, note);
        setText(page, u"Audio Link"_s, audio);
        saveAndWaitForClose();
        QCOMPARE(snackText(), snack);
        const json body = sentUpdate();
        QCOMPARE(body.contains("new_update"), !note.isEmpty());
        QVERIFY(!body.contains("audio_url"));
    }

    // A failed save keeps the form with the user's edits and shows the failure above it, in
    // view; "Save" stays on, and a second press sends the same values again.
    void saveFailures_data()
    {
        QTest::addColumn<bool>("signedInToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // <token> stands for the user's token
        QTest::addColumn<QString>("shown");
        QTest::newRow("server refuses") << true << 403 << u"Not allowed for <token>"_s
                                        << u"Changes not saved: Not allowed for [redacted]"_s;
        QTest::newRow("database unavailable") << true << 500 << u"Database unavailable"_s
                                              << u"Changes not saved: Database unavailable"_s;
        QTest::newRow("no token")
            << false << 403 << QString()
            << u"Changes not saved: Missing user token. Please log in again."_s;
    }
    void saveFailures()
    {
        QFETCH(bool, signedInToken);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QString, shown);
        json incident = homeIncident();
        incident["state"] = "ZZ";
        serve(incident);
        w->backend.onJson(
            "POST", u"/v2/incident_update.php"_s,
            json{{"error", error.replace(u"<token>"_s, IncidentWorld::token).toStdString()}},
            status);
        open();
        if (!signedInToken) {
            AppSession::I().setToken(std::nullopt);
        }
        setText(page, u"Narrative"_s, u"Fire knocked down"_s);
        setText(page, u"Update Note (posts to Facebook)"_s, u"Units clearing"_s);
        // Pressed at the end of the form, scrolled down to it.
        const QPointer scroll = page->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QAbstractButton* saveChanges = button(page, u"Save Changes"_s);
        scroll->ensureWidgetVisible(saveChanges);
        saveChanges->click();
        QTRY_VERIFY2(hasLabel(page, shown), qPrintable(WidgetHelpers::labelTexts(page).join(u'|')));
        QLabel* failure = nullptr;
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (label->text() == shown && label->isVisibleTo(page->window())) {
                failure = label;
            }
        }
        QVERIFY(failure);
        Panel* details = card(page, u"Incident Details"_s);
        QVERIFY(details);
        QVERIFY(failure->mapTo(page, QPoint(0, 0)).y() < details->mapTo(page, QPoint(0, 0)).y());
        QVERIFY(scroll);
        const QRect failureInView(failure->mapTo(scroll->viewport(), QPoint(0, 0)),
                                  failure->size());
        QVERIFY(scroll->viewport()->rect().contains(failureInView));
        QCOMPARE(fieldText(page, u"Narrative"_s), u"Fire knocked down"_s);
        QCOMPARE(fieldText(page, u"Update Note (posts to Facebook)"_s), u"Units clearing"_s);
        QVERIFY(labelsContaining(page, IncidentWorld::token).isEmpty());
        QVERIFY(button(page, u"Save"_s)->isEnabled());
        QVERIFY(button(page, u"Save Changes"_s)->isEnabled());
        QVERIFY(!closedWith->has_value());
        const auto sent = w->backend.requestsTo(u"/v2/incident_update.php"_s);
        QCOMPARE(sent.size(), signedInToken ? 1 : 0);
        if (signedInToken) {
            button(page, u"Save"_s)->click();
            QTRY_COMPARE(w->backend.requestsTo(u"/v2/incident_update.php"_s).size(), 2);
            QCOMPARE(w->backend.requestsTo(u"/v2/incident_update.php"_s).last().json().dump(),
                     sent.first().json().dump());
            QCOMPARE(sent.first().json().value("text", ""), "Fire knocked down");
            QTRY_VERIFY(button(page, u"Save Changes"_s)->isEnabled());
            // The retry's own refusal is drawn once its answer is in.
            QTRY_VERIFY(hasLabel(page, shown));
            QVERIFY(card(page, u"Incident Details"_s));
        }
    }

    // A level-1 user who is neither dispatcher nor co-dispatcher cannot save.
    void saveWithoutRight()
    {
        IncidentWorld::signIn(1, 7);
        serve(homeIncident());
        open();
        QVERIFY(!button(page, u"Save"_s)->isEnabled());
        QVERIFY(!button(page, u"Save Changes"_s)->isEnabled());
        QVERIFY(!fieldInput(page, u"Update Note (posts to Facebook)"_s)->isEnabled());
    }

    void partnerPost_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("snack");
        QTest::newRow("no message") << 200 << uR"({"success": true, "post_id": "p1"})"_s
                                    << u"Incident submitted to ONDREL."_s;
        QTest::newRow("message") << 200 << uR"({"ok": 1, "message": "Queued for review"})"_s
                                 << u"Queued for review"_s;
        QTest::newRow("refused") << 200 << uR"({"success": false})"_s << u"ONDREL post failed."_s;
        // A success quoting the request back shows it without the session token.
        QTest::newRow("message with the session token")
            << 200 << uR"({"ok": 1, "message": "Queued for TOKEN, token=TOKEN"})"_s
            << u"Queued for [redacted], token=[redacted]"_s;
    }
    void partnerPost()
    {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, snack);
        reply.replace(u"TOKEN"_s, IncidentWorld::token);
        IncidentWorld::signIn(4);
        serve(homeIncident());
        w->backend.onJson("POST", u"/v2/incident_ondrel_post.php"_s,
                          json::parse(reply.toStdString()), status);
        open();
        QAbstractButton* post = button(page, u"Submit to ONDREL"_s);
        QVERIFY(post && post->isEnabled());
        post->click();
        QTRY_COMPARE(snackText(), snack);
        QCOMPARE(w->backend.requestsTo(u"/v2/incident_ondrel_post.php"_s).first().json().dump(),
                 R"({"incident_id":88})");
        // The post neither saves nor closes the screen.
        QTRY_VERIFY(button(page, u"Submit to ONDREL"_s)->isEnabled());
        QVERIFY(w->backend.requestsTo(u"/v2/incident_update.php"_s).isEmpty());
        QVERIFY(!closedWith->has_value());
    }

    // Leaving while the load runs: the late reply changes nothing.
    void leftWhileLoading()
    {
        ScriptedReply slow = ScriptedReply::json(json{{"incident", homeIncident()}});
        slow.delayMs = 300;
        w->backend.on("GET", u"/v2/incident.php"_s, slow);
        w->nav->push(new Screen);
        page = new EditIncidentPage(w->services(), 88);
        closedWith = std::make_shared<std::optional<QVariant>>();
        watch(w->nav, page, closedWith);
        QTRY_VERIFY(!w->backend.requestsTo(u"/v2/incident.php"_s).isEmpty());
        w->nav->pop();
        QTRY_VERIFY(closedWith->has_value());
        QVERIFY(!closedWith->value().isValid());
        QTRY_VERIFY(!page);
        // A slower request sent now ends after the load's reply has come.
        ScriptedReply slower = ScriptedReply::json(json::array());
        slower.delayMs = 600;
        w->backend.on("GET", u"/v2/departments.php"_s, slower);
        QVERIFY(awaitTask(Api::fetchDepartmentsForCounty(u"Warren"_s)).isEmpty());
        QVERIFY(w->backend.requestsTo(u"/v2/incident_types.php"_s).isEmpty());
    }
};

QTEST_MAIN(TestEditIncident)
#include "test_edit_incident.moc"
