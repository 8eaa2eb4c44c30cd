// The edit screen's widget-free rules: rights, the home-state gate, the type choice, the update
// body the form and the departments make, and how the county and the departments are found.
#include "incidents/edit_incident_model.h"
#include "platform/home_state.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using namespace EditIncidentRules;
using json = nlohmann::ordered_json;

namespace {
// The texts are literals in this file. Expected bodies go through the same parser and dumper as
// the real ones, so line breaks and indentation in the raw literals never cause a difference.
Json j(const char* text)
{
    return Json::parse(text);
}

// Only the id and the level are filled in. The rights rows pass id 40, so a dispatcher_id or
// co_dispatcher of 40 in a record means that this user is meant.
ZelUser user(qint64 id, int level)
{
    ZelUser u;
    u.id = id;
    u.userlevel = level;
    return u;
}

// The county defaults to Warren, the same county that warrenRows() gives its rows, so a test names
// a county only when it wants a row from elsewhere.
EditDept dept(const QString& id, const QString& name, const QString& code = {},
              const QString& county = u"Warren"_s)
{
    EditDept d;
    d.id = id;
    d.name = name;
    // An empty code leaves the optional unset instead of holding an empty string. Rows without a
    // code take their own path: the subtitle leaves the code out, and the save sends the id in its
    // place.
    if (!code.isEmpty()) {
        d.code = code;
    }
    d.county = county;
    return d;
}

// Puts id, name and county into one text per row, so a single comparison checks the order of the
// list and also which data a merged row ended up with. The code is not part of it.
QStringList names(const QList<EditDept>& rows)
{
    QStringList out;
    for (const EditDept& row : rows) {
        out << row.id + u':' + row.name + u'@' + row.county;
    }
    return out;
}

// A QSet has no fixed iteration order, so the ids are sorted before they are compared. The order
// is by text, which is enough for the two-digit ids used here; expected lists must be written in
// that order.
QStringList sorted(const QSet<QString>& ids)
{
    QStringList out(ids.begin(), ids.end());
    out.sort();
    return out;
}

// A record as the backend sends it, read the way the screen reads it.
ZelIncident record(const char* text)
{
    return ZelIncident::fromJson(j(text));
}

// The rows of one county, read from the department list the backend would send.
QList<EditDept> warrenRows()
{
    // The result is in name order, not id order: Deerfield (13), Lebanon (11), Mason (12). Tests
    // that expect the first matching row, or names joined in list order, depend on this.
    QList<EditDept> rows;
    // The parsed array is a temporary, but the range-for binds it directly and so keeps it alive
    // until the loop ends. Taking a reference to a part of it in this expression would lose that.
    for (const Json& item : j(R"([
            {"id": "11", "dept_name": "Lebanon Fire", "dept_code": "LEB"},
            {"id": "12", "dept_name": "Mason Fire", "dept_code": "MAS"},
            {"id": "13", "dept_name": "Deerfield Twp Fire", "dept_code": "DEE"}])")) {
        rows.append(EditDept::fromJson(item, u"Warren"_s));
    }
    return mergeAndSort(rows);
}

// Reads one parameter from the query as it went over the wire. Full decoding turns percent escapes
// back into characters, so tests compare with plain text.
QString queryValue(const RecordedRequest& request, const QString& key)
{
    return QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue(key, QUrl::FullyDecoded);
}
} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data and runs it once per row
// of that table. The slots only declared here have their bodies after the class, where the longer
// record texts have room.
class TestEditIncidentModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Read together, the rows give the order of the checks: from level 2 up a user may edit, even
    // before the record is there. Level 1 needs a loaded record, where can_edit decides if present
    // and otherwise a match with dispatcher or co-dispatcher does. The partner post needs level 4
    // and a loaded record.
    void rights_data()
    {
        QTest::addColumn<int>("level"); // 0: nobody signed in
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("incident");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("partner");
        const QString plain = uR"({"id": 5})"_s;
        QTest::newRow("nobody") << 0 << true << plain << false << false;
        QTest::newRow("level 2, not loaded") << 2 << false << plain << true << false;
        // can_edit false does not take the right away from level 2; it only matters for level 1.
        QTest::newRow("level 2 over can_edit false")
            << 2 << true << uR"({"id": 5, "can_edit": false})"_s << true << false;
        // The flag may come as text in any case: "TRUE" counts as true, and "0" in the next row as
        // false.
        QTest::newRow("level 1 can_edit true")
            << 1 << true << uR"({"id": 5, "can_edit": "TRUE"})"_s << true << false;
        // The user is the dispatcher (40), yet the explicit flag refuses him. Checking the
        // dispatcher before the flag would turn this row around.
        QTest::newRow("level 1 can_edit false though dispatcher")
            << 1 << true << uR"({"id": 5, "can_edit": "0", "dispatcher_id": 40})"_s << false
            << false;
        QTest::newRow("level 1 dispatcher")
            << 1 << true << uR"({"id": 5, "dispatcher_id": 40})"_s << true << false;
        // The co-dispatcher comes as the text "40" and must still equal the numeric user id 40.
        QTest::newRow("level 1 co-dispatcher")
            << 1 << true << uR"({"id": 5, "dispatcher_id": 7, "co_dispatcher": "40"})"_s << true
            << false;
        QTest::newRow("level 1 stranger")
            << 1 << true << uR"({"id": 5, "dispatcher_id": 7, "co_dispatcher": 8})"_s << false
            << false;
        QTest::newRow("level 1 not loaded") << 1 << false << plain << false << false;
        QTest::newRow("level 3") << 3 << true << plain << true << false;
        QTest::newRow("level 4") << 4 << true << plain << true << true;
        QTest::newRow("level 5") << 5 << true << plain << true << true;
        // The one difference between the two rights at the top level: editing does not wait for
        // the record, the partner post does.
        QTest::newRow("level 5, not loaded") << 5 << false << plain << true << false;
    }
    void rights()
    {
        QFETCH(int, level);
        QFETCH(bool, loaded);
        QFETCH(QString, incident);
        QFETCH(bool, edit);
        QFETCH(bool, partner);
        // Level 0 stands for no user at all, not for a user with level 0, so the rules get an
        // empty optional.
        const std::optional<ZelUser> who =
            level > 0 ? std::optional<ZelUser>(user(40, level)) : std::nullopt;
        // When loaded is false the incident text of the row is not parsed, and the rule sees no
        // record whatever the column holds.
        const std::optional<ZelIncident> record =
            loaded ? std::optional<ZelIncident>(ZelIncident::fromJson(j(incident.toUtf8())))
                   : std::nullopt;
        QCOMPARE(canEdit(who, record), edit);
        QCOMPARE(canPostToOndrel(who, loaded), partner);
    }

    // The accepted values are built from the HomeState constants instead of being typed out, so
    // the table stays valid if the home state is set to another one. Only the row for another
    // state needs a code that differs from it.
    void homeState_data()
    {
        QTest::addColumn<std::optional<QString>>("state");
        QTest::addColumn<bool>("home");
        QTest::newRow("code") << std::optional<QString>(HomeState::code) << true;
        QTest::newRow("code lower case, spaced")
            << std::optional<QString>(u"  "_s + HomeState::code.toLower() + u" "_s) << true;
        QTest::newRow("full name in any case")
            << std::optional<QString>(HomeState::name.toLower()) << true;
        QTest::newRow("another state") << std::optional<QString>(u"ZZ"_s) << false;
        // The code must match as a whole. A prefix comparison would let this value through.
        QTest::newRow("code with more")
            << std::optional<QString>(HomeState::code + u"X"_s) << false;
        // Neither an empty nor an absent state counts as home, so a record without a state does
        // not pass the gate.
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("absent") << std::optional<QString>() << false;
    }
    void homeState()
    {
        QFETCH(std::optional<QString>, state);
        QFETCH(bool, home);
        QCOMPARE(isHomeState(state), home);
    }

    // Every row runs against the same type list in typeChoice(), and the ids refer to that list.
    // An id of 0 means that the choice has no id, because the test reads the optional with 0 as
    // its fallback.
    void typeChoice_data()
    {
        QTest::addColumn<QString>("incidentType");
        QTest::addColumn<qint64>("id"); // 0: none
        QTest::addColumn<QString>("name");
        QTest::newRow("match ignoring case")
            << u"structure FIRE"_s << qint64(3) << u"Structure Fire"_s;
        // The list holds "MVA" with id 4 and "mva" with id 5. Both match when case is ignored, and
        // the earlier entry wins.
        QTest::newRow("first of two matches") << u"MVA"_s << qint64(4) << u"MVA"_s;
        QTest::newRow("match read from type and type_id")
            << u"Brush fire"_s << qint64(9) << u"Brush Fire"_s;
        // The entry's id is "x", which is not a number. The choice then has no id but still takes
        // the list's spelling, "Water Rescue" instead of "water rescue".
        QTest::newRow("match without usable id")
            << u"water rescue"_s << qint64(0) << u"Water Rescue"_s;
        // A type that the list does not know is shown as the record has it, so that opening the
        // form does not lose it.
        QTest::newRow("unknown type kept") << u"Odd Thing"_s << qint64(0) << u"Odd Thing"_s;
        QTest::newRow("no type") << QString() << qint64(0) << typePlaceholder;
    }
    void typeChoice()
    {
        QFETCH(QString, incidentType);
        QFETCH(qint64, id);
        QFETCH(QString, name);
        // The first entry has a blank name. It must not match a record without a type, which has
        // to end at the placeholder. The others cover padded names, ids as text and as numbers,
        // and the alternative keys type_id and type.
        const QList<Json> types = {
            j(R"({"id": "", "name": "  "})"),
            j(R"({"id": "3", "name": " Structure Fire "})"),
            j(R"({"id": 4, "name": "MVA"})"),
            j(R"({"id": 5, "name": "mva"})"),
            j(R"({"type_id": "9", "type": "Brush Fire"})"),
            j(R"({"id": "x", "name": "Water Rescue"})"),
        };
        const TypeChoice choice = initialTypeChoice(types, incidentType);
        QCOMPARE(choice.id.value_or(0), id);
        QCOMPARE(choice.name, name);
        // Choosing an entry without a value goes back to the placeholder; a listed id to its name.
        QCOMPARE(nameForChoice(types, std::nullopt, choice.name), typePlaceholder);
        // The number 9 has to find the entry whose id is the text "9" under type_id, so this
        // lookup reads ids the same way as the first choice does.
        QCOMPARE(nameForChoice(types, 9, choice.name), u"Brush Fire"_s);
    }

    // The rows show the fallbacks: a missing id is filled from the code, then from the name, and a
    // missing name from the id. The "-" marks an unset code, which an empty string could not tell
    // apart from an empty code.
    void deptFromJson_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code"); // "-": none
        QTest::newRow("full") << uR"({"id": 7, "dept_name": " Mason Fire ", "dept_code": "MAS"})"_s
                              << u"7"_s << u"Mason Fire"_s << u"MAS"_s;
        // The padded code is trimmed before it becomes the id, so both fields hold "LEB".
        QTest::newRow("code as id")
            << uR"({"name": "Lebanon", "code": " LEB "})"_s << u"LEB"_s << u"Lebanon"_s << u"LEB"_s;
        QTest::newRow("name as id")
            << uR"({"dept": "Deerfield"})"_s << u"Deerfield"_s << u"Deerfield"_s << u"-"_s;
        QTest::newRow("id as name") << uR"({"dept_id": "99"})"_s << u"99"_s << u"99"_s << u"-"_s;
        // An item with no known key still gives a row, with empty id and name. Only the county is
        // filled, because it comes from the argument and not from the item.
        QTest::newRow("nothing") << uR"({"other": 1})"_s << QString() << QString() << u"-"_s;
    }
    void deptFromJson()
    {
        QFETCH(QString, item);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, code);
        const EditDept row = EditDept::fromJson(j(item.toUtf8()), u"Warren"_s);
        QCOMPARE(row.id, id);
        QCOMPARE(row.name, name);
        QCOMPARE(row.code.value_or(u"-"_s), code);
        QCOMPARE(row.county, u"Warren"_s);
    }

    void mergeKeepsPlaceAndLastData()
    {
        // Id 1 first comes as zeta in Warren, then as Beta in Butler. The merge leaves
        // Beta/Butler, Alpha and beta, and the sort ignores case, so Alpha comes first. "Beta" and
        // "beta" compare equal and stay in the order they had before the sort.
        const QList<EditDept> rows = mergeAndSort({
            dept(u"1"_s, u"zeta"_s),
            dept(u"2"_s, u"Alpha"_s),
            dept(u"1"_s, u"Beta"_s, {}, u"Butler"_s),
            dept(u"3"_s, u"beta"_s),
        });
        // The repeated id keeps one row with the later data; equal names keep their order.
        QCOMPARE(names(rows),
                 (QStringList{u"2:Alpha@Warren"_s, u"1:Beta@Butler"_s, u"3:beta@Warren"_s}));
    }

    // The expected ids refer to warrenRows(): 11 is Lebanon, 12 Mason and 13 Deerfield. They are
    // listed in sorted order because the test sorts the set it gets.
    void preselection_data()
    {
        QTest::addColumn<QString>("incident");
        QTest::addColumn<QStringList>("ticked");
        QTest::newRow("names only, any case")
            << uR"({"responding_departments": [{"name": "mason fire"}, {"name": "LEBANON FIRE"}]})"_s
            << QStringList{u"11"_s, u"12"_s};
        // The code points to Lebanon (11) and the name to Deerfield (13). The rows are tried in
        // name order and a hit on either field is enough, so Deerfield is taken. A code does not
        // outrank a name.
        QTest::newRow("code or name: first row in name order")
            << uR"({"responding_departments": [{"code": "LEB", "name": "Deerfield Twp Fire"}]})"_s
            << QStringList{u"13"_s};
        // No row has the code "12", but Mason has that id. The record's code is therefore compared
        // with row ids as well.
        QTest::newRow("dept_code against a row id")
            << uR"({"responding_departments": [{"dept_code": "12"}]})"_s << QStringList{u"12"_s};
        // Entries may be plain text instead of objects. "MAS" is found by its code, and the blank
        // text gives no entry.
        QTest::newRow("text entries")
            << uR"({"responding_departments": ["MAS", "  "]})"_s << QStringList{u"12"_s};
        QTest::newRow("unmatched entry skipped")
            << uR"({"responding_departments": [{"name": "Far Away Fire", "code": "FAR"}]})"_s
            << QStringList{};
        // The text is split at commas and each part trimmed. The empty part between the two commas
        // and the unknown "Nowhere" tick nothing.
        QTest::newRow("agency text")
            << uR"({"responding_agency": " mason fire ,, Lebanon Fire, Nowhere"})"_s
            << QStringList{u"11"_s, u"12"_s};
        // The agency text is only a substitute for a missing list. With both present, Lebanon from
        // the text is not ticked.
        QTest::newRow("list wins over text")
            << uR"({"responding_departments": [{"name": "Mason Fire"}], "responding_agency": "Lebanon Fire"})"_s
            << QStringList{u"12"_s};
        QTest::newRow("nothing") << uR"({"id": 1})"_s << QStringList{};
    }
    void preselection()
    {
        QFETCH(QString, incident);
        QFETCH(QStringList, ticked);
        // This list cannot be const: findRecordRows() notes in it which entries have found their
        // row, and later calls depend on that.
        QList<RecordDept> found = recordDepartments(record(incident.toUtf8().constData()));
        QCOMPARE(sorted(findRecordRows(found, warrenRows())), ticked);
    }

    void searchAndPreview()
    {
        QList<EditDept> rows = warrenRows();
        rows.append(dept(u"21"_s, u"Oxford Fire"_s, u"OXF"_s, u"Butler"_s));
        // The search text is trimmed and compared without regard to case. "BUT" occurs in no name
        // or code here, only in the county Butler, so the county is searched too.
        QCOMPARE(names(searchDepartments(rows, u" BUT "_s)),
                 (QStringList{u"21:Oxford Fire@Butler"_s}));
        QCOMPARE(names(searchDepartments(rows, u"mas"_s)),
                 (QStringList{u"12:Mason Fire@Warren"_s}));
        // A blank search is no filter and returns every row.
        QCOMPARE(searchDepartments(rows, u"  "_s).size(), rows.size());
        // The names follow the order of the rows, not that of the unordered set, so Lebanon
        // precedes Oxford. An id without a row, "gone", is left out.
        QCOMPARE(selectedAgencyPreview(rows, {u"21"_s, u"11"_s, u"gone"_s}),
                 u"Lebanon Fire, Oxford Fire"_s);
        QCOMPARE(deptSubtitle(rows.last()), u"Butler \u2022 OXF"_s);
        // With neither county nor code the subtitle is empty, without a lone bullet.
        QCOMPARE(deptSubtitle(dept(u"1"_s, u"A"_s, {}, {})), QString());
    }

    // The body a typical edit sends: the form's values trimmed, the type by name, the note with
    // its social flag, no audio keys for an unchanged link, the county and the chosen departments.
    void typicalEditBody();

    // The table compares the link that came with the record with the text in the field. Only a
    // new, non-blank link is sent. A blanked field sends nothing and is reported by
    // audioLinkEmptied() instead.
    void audioLinkInBody_data()
    {
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("sent"); // empty: no audio key
        QTest::addColumn<bool>("emptied");
        // The field differs only by a leading space. It is trimmed before the comparison, so this
        // does not count as a change.
        QTest::newRow("unchanged")
            << u"https://a/1.mp3"_s << u" https://a/1.mp3"_s << QString() << false;
        QTest::newRow("changed") << u"https://a/1.mp3"_s << u"https://a/2.mp3 "_s
                                 << u"https://a/2.mp3"_s << false;
        QTest::newRow("added") << QString() << u"https://a/2.mp3"_s << u"https://a/2.mp3"_s
                               << false;
        QTest::newRow("emptied") << u"https://a/1.mp3"_s << u"  "_s << QString() << true;
        // A blank field is "emptied" only if a link had been loaded; otherwise there was nothing
        // to remove.
        QTest::newRow("never had one") << QString() << QString() << QString() << false;
    }
    void audioLinkInBody()
    {
        QFETCH(QString, loaded);
        QFETCH(QString, field);
        QFETCH(QString, sent);
        QFETCH(bool, emptied);
        // The loaded link is set on the incident and again in the form. The form's copy is what
        // the field is compared with, so the two must agree as they would after loading a record.
        ZelIncident incident;
        incident.id = 3;
        incident.audioUrl = loaded;
        FormValues form;
        form.audioLink = field;
        form.loadedAudioUrl = loaded;
        applyForm(incident, form);
        const Json body = incident.toUpdateJson();
        // A changed link goes out under all five names. An absent key reads as an empty text here,
        // which is how the table writes "not sent".
        for (const char* key : {"audio_url", "scanner_audio_url", "attachment_url",
                                "audio_attachment_url", "raw_audio_url"}) {
            QCOMPARE(JsonRead::textForm(JsonRead::member(body, key)).value_or(QString()), sent);
        }
        QCOMPARE(audioLinkEmptied(form), emptied);
    }

    // The confirmation never claims that an emptied audio link went away.
    void saveMessages_data()
    {
        QTest::addColumn<bool>("note");
        QTest::addColumn<bool>("posted");
        QTest::addColumn<QString>("socialError");
        QTest::addColumn<bool>("emptied");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << false << false << QString() << false << u"Saved."_s;
        QTest::newRow("posted") << true << true << QString() << false
                                << u"Saved. UPDATE posted to Facebook."_s;
        // An error is shown trimmed, after the fact that the save itself worked; a failed post
        // does not make the save a failure.
        QTest::newRow("social error") << true << false << u" page gone "_s << false
                                      << u"Saved. Facebook update failed: page gone"_s;
        // A note was sent, but the result says neither posted nor failed, and the message says so
        // instead of guessing.
        QTest::newRow("unknown") << true << false << QString() << false
                                 << u"Saved. (Facebook status unknown)"_s;
        // The social result is reported only when a note was sent. Here posted is true and still
        // not mentioned.
        QTest::newRow("social result without a note")
            << false << true << QString() << false << u"Saved."_s;
        QTest::newRow("audio emptied")
            << false << false << QString() << true << u"Saved. The existing audio link was kept."_s;
        // The audio sentence comes after the social one and is added independently of it.
        QTest::newRow("audio emptied with a note")
            << true << true << QString() << true
            << u"Saved. UPDATE posted to Facebook. The existing audio link was kept."_s;
    }
    void saveMessages()
    {
        QFETCH(bool, note);
        QFETCH(bool, posted);
        QFETCH(QString, socialError);
        QFETCH(bool, emptied);
        QFETCH(QString, message);
        UpdateIncidentResult result;
        result.socialPosted = posted;
        result.socialError = socialError;
        QCOMPARE(saveMessage(note, result, emptied), message);
    }

    // The record's type has a leading space on purpose. If it comes back as " Alarm", the form
    // left it alone; a trimmed "Alarm" would mean that it had been rewritten. A chosen type, in
    // contrast, is trimmed.
    void typeOnlyWhenChosen_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("sent");
        QTest::newRow("placeholder keeps the type") << typePlaceholder << u" Alarm"_s;
        QTest::newRow("blank keeps the type") << u"  "_s << u" Alarm"_s;
        QTest::newRow("chosen") << u" MVA "_s << u"MVA"_s;
    }
    void typeOnlyWhenChosen()
    {
        QFETCH(QString, selected);
        QFETCH(QString, sent);
        ZelIncident incident;
        incident.id = 1;
        incident.type = u" Alarm"_s;
        FormValues form;
        form.selectedTypeName = selected;
        applyForm(incident, form);
        QCOMPARE(JsonRead::textOrEmpty(JsonRead::member(incident.toUpdateJson(), "type")), sent);
    }

    // What the department part of the save sends, by what the user did.
    void departmentsBody_data();
    void departmentsBody()
    {
        QFETCH(QString, incident);
        QFETCH(QStringList, ticked);
        QFETCH(bool, cleared);
        QFETCH(QString, expected);
        ZelIncident loaded = record(incident.toUtf8().constData());
        DeptChoice choice;
        choice.departments = warrenRows();
        // A row without a code whose id equals its name, the kind fromJson() makes from an item
        // that has only a name.
        choice.departments.append(dept(u"Oakwood"_s, u"Oakwood"_s));
        choice.record = recordDepartments(loaded);
        // The returned ids are dropped because the table supplies the ticks. The call is needed
        // for what it notes in choice.record: which entries belong to a listed row. That is how an
        // unticked department can be told from one the list does not contain.
        findRecordRows(choice.record, choice.departments);
        choice.selectedIds = QSet<QString>(ticked.begin(), ticked.end());
        choice.cleared = cleared;
        applyDepartments(loaded, choice);
        Json got = Json::object();
        const Json body = loaded.toUpdateJson();
        // Only keys that the body really has are copied, so each expected text also proves what is
        // not sent. No row expects the county keys, because the choice has no county set.
        for (const char* key : {"county_name", "county_fips", "responding_agency",
                                "responding_departments", "clear_departments"}) {
            if (const Json* value = JsonRead::member(body, key)) {
                got[key] = *value;
            }
        }
        QCOMPARE(JsonRead::dump(got), JsonRead::dump(j(expected.toUtf8().constData())));
    }

    // A department of the record that no loaded row stands for (a neighbouring county that is
    // not loaded) survives a change of the others.
    void unlistedDepartmentsAreKept();

    // A department of the record whose row comes with a later list (the neighbouring counties)
    // comes ticked then, once; what the user unticked is not ticked again.
    void recordRowsFoundLater();

    // A failure text in the last column makes the test await an error instead of a county. An
    // empty lookedUp column demands that no request was made at all.
    void countyResolution_data()
    {
        QTest::addColumn<QString>("incident");
        QTest::addColumn<QString>("zipField");
        QTest::addColumn<QString>("lookedUp"); // the ZIP asked for; empty: no lookup
        QTest::addColumn<QString>("county");
        QTest::addColumn<QString>("fips");
        QTest::addColumn<QString>("failure");
        // The record's own county is used, trimmed, although 45202 is a complete ZIP that could be
        // looked up.
        QTest::newRow("record county, other ZIP")
            << uR"({"county_name": " Warren ", "county_fips": " 39165 "})"_s << u"45202"_s
            << QString() << u"Warren"_s << u"39165"_s << QString();
        QTest::newRow("ZIP+4 looked up by its first five")
            << uR"({"id": 1})"_s << u" 45040-1234 "_s << u"45040"_s << u"Warren"_s << u"39165"_s
            << QString();
        // Four digits are not enough to ask with. The result is an empty county and no error.
        QTest::newRow("short ZIP: no lookup")
            << uR"({"id": 1})"_s << u"4504"_s << QString() << QString() << QString() << QString();
        QTest::newRow("lookup fails")
            << uR"({"id": 1})"_s << u"99999"_s << u"99999"_s << QString() << QString()
            << u"Exception: County lookup: The server answered 500 (Internal Server "
               u"Error): boom"_s;
    }
    void countyResolution()
    {
        QFETCH(QString, incident);
        QFETCH(QString, zipField);
        QFETCH(QString, lookedUp);
        QFETCH(QString, county);
        QFETCH(QString, fips);
        QFETCH(QString, failure);
        // The backend is declared before the environment that gets its address, so it is destroyed
        // after it.
        FakeBackend backend;
        TestEnv env(&backend);
        // Only the exact query zip=45040 gets a county. " 45040-1234 " therefore succeeds only if
        // it is trimmed and cut to five digits before the request; any other query is answered
        // with 500.
        backend.onHandler("GET", u"/v2/lookup-county.php"_s, [](const RecordedRequest& request) {
            if (request.rawQuery == "zip=45040") {
                return ScriptedReply::json({{"county", " Warren "}, {"county_fips", "39165"}});
            }
            return ScriptedReply::text("boom", 500, "text/plain");
        });
        const ZelIncident record = ZelIncident::fromJson(j(incident.toUtf8()));
        if (!failure.isEmpty()) {
            QCOMPARE(failureOf(resolveCounty(record, zipField)), failure);
        } else {
            const County found = awaitTask(resolveCounty(record, zipField));
            QCOMPARE(found.name, county);
            QCOMPARE(found.fips, fips);
        }
        const auto asked = backend.requestsTo(u"/v2/lookup-county.php"_s);
        // The count separates "no lookup" from "a lookup that found nothing", which would both
        // give an empty county.
        QCOMPARE(asked.size(), lookedUp.isEmpty() ? 0 : 1);
        if (!lookedUp.isEmpty()) {
            QCOMPARE(queryValue(asked.first(), u"zip"_s), lookedUp);
        }
    }

    // With the neighbours: each asked in the table's order, one that fails left out, a
    // department listed twice shown once with the later data.
    void neighbouringCounties()
    {
        FakeBackend backend;
        TestEnv env(&backend);
        // The counties answer in three shapes, all of which must be read: a bare array, an object
        // with "departments" and an object with "data". Any other county, Miami among them, gets
        // the 500 at the end.
        backend.onHandler("GET", u"/v2/departments.php"_s, [&](const RecordedRequest& request) {
            const QString county = queryValue(request, u"county_name"_s);
            if (county == u"Montgomery"_s) {
                return ScriptedReply::json(
                    json::array({{{"id", 1}, {"dept_name", "Kettering Fire"}},
                                 {{"id", 2}, {"name", "Shared"}}}));
            }
            if (county == u"Warren"_s) {
                return ScriptedReply::json(
                    {{"departments", json::array({{{"id", 2}, {"name", "Shared Twp"}},
                                                  {{"id", 3}, {"name", "Lebanon Fire"}}})}});
            }
            if (county == u"Darke"_s) {
                return ScriptedReply::json(
                    {{"data", json::array({{{"id", 4}, {"name", "arcanum"}}})}});
            }
            return ScriptedReply::text("down", 500, "text/plain");
        });
        // Without the neighbours exactly one request goes out, and id 2 still has Montgomery's
        // data, "Shared".
        const QList<EditDept> alone = awaitTask(loadDepartments(u"Montgomery"_s, false));
        QCOMPARE(names(alone),
                 (QStringList{u"1:Kettering Fire@Montgomery"_s, u"2:Shared@Montgomery"_s}));
        QCOMPARE(backend.requestsTo(u"/v2/departments.php"_s).size(), 1);

        // Drops the request made above, so that the list of asked counties holds only the wide
        // load.
        backend.clearRequests();
        const QList<EditDept> wide = awaitTask(loadDepartments(u"Montgomery"_s, true));
        // Id 2 comes from Montgomery as "Shared" and later from Warren as "Shared Twp"; the later
        // name and county stay. Lower-case "arcanum" sorts first because case is ignored.
        QCOMPARE(names(wide), (QStringList{u"4:arcanum@Darke"_s, u"1:Kettering Fire@Montgomery"_s,
                                           u"3:Lebanon Fire@Warren"_s, u"2:Shared Twp@Warren"_s}));
        QStringList asked;
        for (const RecordedRequest& request : backend.requestsTo(u"/v2/departments.php"_s)) {
            asked << queryValue(request, u"county_name"_s);
        }
        // Miami is in the list although it failed, and Darke was still asked after it: a failing
        // neighbour does not stop the load.
        QCOMPARE(asked, (QStringList{u"Montgomery"_s, u"Warren"_s, u"Miami"_s, u"Darke"_s}));

        // The county's own failure is the load's failure.
        QCOMPARE(failureOf(loadDepartments(u"Miami"_s, true)),
                 std::optional<QString>(u"Exception: Departments: The server answered 500 "
                                        u"(Internal Server Error): down"_s));
    }
};

void TestEditIncidentModel::typicalEditBody()
{
    const ZelIncident loaded = record(R"({"id": 88, "type": "Alarm", "street": "1 Main",
        "city": "Mason", "state": "NY", "zipcode": "45040", "text": "old",
        "audio_url": "https://a/1.mp3", "responders": "E1", "dispatcher_id": 40,
        "county_name": "Warren", "county_fips": "39165",
        "responding_agency": "Lebanon Fire",
        "responding_departments": [{"name": "Lebanon Fire", "code": "LEB"}]})");
    // The changes go into a copy, while the record as loaded remains the source for the
    // departments below.
    ZelIncident incident = loaded;
    FormValues form;
    form.street = u" 2 Oak St "_s;
    form.city = u"Lebanon"_s;
    form.state = u"NY"_s;
    form.zip = u"45036"_s;
    form.narrative = u"  Smoke showing  "_s;
    // Apart from the spaces this is the loaded link, so the expected body has no audio key,
    // although the record itself had one.
    form.audioLink = u" https://a/1.mp3 "_s;
    form.loadedAudioUrl = u"https://a/1.mp3"_s;
    // One note fills two keys of the body, new_update and update_text, and sets post_to_facebook.
    form.updateNote = u" Units clearing "_s;
    form.selectedTypeName = u"Structure Fire"_s;
    applyForm(incident, form);
    DeptChoice choice;
    choice.countyName = u" Warren "_s;
    choice.countyFips = u"39165"_s;
    choice.departments = warrenRows();
    choice.record = recordDepartments(loaded);
    // The record's Lebanon entry yields id 11, and adding 12 stands for the user ticking Mason as
    // well.
    choice.selectedIds = findRecordRows(choice.record, choice.departments) + QSet<QString>{u"12"_s};
    applyDepartments(incident, choice);
    // The whole body is compared, so an extra key fails the test just as a missing one does. The
    // padded county name must come out trimmed too.
    QCOMPARE(JsonRead::dump(incident.toUpdateJson()),
             JsonRead::dump(j(R"({"id": 88, "type": "Structure Fire", "street": "2 Oak St",
        "city": "Lebanon", "state": "NY", "zipcode": "45036", "text": "Smoke showing",
        "new_update": "Units clearing", "update_text": "Units clearing",
        "post_to_facebook": true, "responders": "E1", "dispatcher_id": 40,
        "county_name": "Warren", "county_fips": "39165",
        "responding_agency": "Lebanon Fire, Mason Fire",
        "responding_departments": [{"name": "Lebanon Fire", "code": "LEB"},
                                   {"name": "Mason Fire", "code": "MAS"}]})")));
}

void TestEditIncidentModel::departmentsBody_data()
{
    QTest::addColumn<QString>("incident");
    QTest::addColumn<QStringList>("ticked"); // after the user's changes
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<QString>("expected"); // the department keys of the body
    // Lebanon has an extra "units" key that no row knows. It shows whether an entry goes back as
    // it came or was rebuilt from its row.
    const QString two = uR"({"id": 1,
        "responding_agency": "Lebanon Fire, Mason Fire",
        "responding_departments": [{"name": "Lebanon Fire", "code": "LEB", "units": "E1"},
                                   {"name": "Mason Fire", "code": "MAS"}]})"_s;
    // The flag is sent only when a clear leaves nothing ticked. In the next case a department is
    // ticked after the clear, and the new list goes out without the flag.
    QTest::newRow("clear, then done")
        << two << QStringList{} << true
        << uR"({"responding_agency": "", "responding_departments": [], "clear_departments": 1})"_s;
    QTest::newRow("clear, then tick one")
        << two << QStringList{u"13"_s} << true << uR"({"responding_agency": "Deerfield Twp Fire",
                "responding_departments": [{"name": "Deerfield Twp Fire", "code": "DEE"}]})"_s;
    // The ticks equal the rows found for the record, so nothing changed and the "units" key
    // survives.
    QTest::newRow("untouched: the record's own list as it came")
        << two << QStringList{u"11"_s, u"12"_s} << false
        << uR"({"responding_agency": "Lebanon Fire, Mason Fire",
                "responding_departments": [{"name": "Lebanon Fire", "code": "LEB", "units": "E1"},
                                           {"name": "Mason Fire", "code": "MAS"}]})"_s;
    // Lebanon has a row and that row is not ticked, so it is dropped. Only entries without a row
    // are kept unasked.
    QTest::newRow("one unticked") << two << QStringList{u"12"_s} << false
                                  << uR"({"responding_agency": "Mason Fire",
                "responding_departments": [{"name": "Mason Fire", "code": "MAS"}]})"_s;
    // Both kinds of entry in one list: Lebanon is the record's own object with role and kind,
    // while Mason is newly made from its row with just name and code.
    QTest::newRow("another ticked: the kept one goes back as it came, role and all")
        << uR"({"id": 1, "responding_agency": "Lebanon Fire",
                "responding_departments": [{"name": "Lebanon Fire", "code": "LEB",
                                            "role": "primary", "kind": "fire"}]})"_s
        << QStringList{u"11"_s, u"12"_s} << false
        << uR"({"responding_agency": "Lebanon Fire, Mason Fire",
                "responding_departments": [{"name": "Lebanon Fire", "code": "LEB",
                                            "role": "primary", "kind": "fire"},
                                           {"name": "Mason Fire", "code": "MAS"}]})"_s;
    // A clear empties the ticks but does not forget the record's entries. Ticking Mason again
    // finds its old entry, so the role is not lost.
    QTest::newRow("clear, then the record's own one ticked again: its role comes back")
        << uR"({"id": 1, "responding_agency": "Lebanon Fire, Mason Fire",
                "responding_departments": [{"name": "Lebanon Fire", "code": "LEB"},
                                           {"name": "Mason Fire", "code": "MAS", "role": "mutual_aid"}]})"_s
        << QStringList{u"12"_s} << true << uR"({"responding_agency": "Mason Fire",
                "responding_departments": [{"name": "Mason Fire", "code": "MAS", "role": "mutual_aid"}]})"_s;
    // The record has only the text. Acme Rescue matches no row, so it stays in the text after the
    // ticked names, but it gets no entry in the list.
    QTest::newRow("agency text: a name without a row stays")
        << uR"({"id": 1, "responding_agency": "Lebanon Fire, Acme Rescue"})"_s
        << QStringList{u"11"_s, u"12"_s} << false
        << uR"({"responding_agency": "Lebanon Fire, Mason Fire, Acme Rescue",
                "responding_departments": [{"name": "Lebanon Fire", "code": "LEB"},
                                           {"name": "Mason Fire", "code": "MAS"}]})"_s;
    // "lebanon fire" matches row 11 without regard to case, so leaving 11 unticked removes the
    // name. Acme Rescue has no row to untick and stays.
    QTest::newRow("agency text: an unticked name goes")
        << uR"({"id": 1, "responding_agency": "lebanon fire, Acme Rescue"})"_s
        << QStringList{u"12"_s} << false << uR"({"responding_agency": "Mason Fire, Acme Rescue",
                "responding_departments": [{"name": "Mason Fire", "code": "MAS"}]})"_s;
    // A clear also removes names without a row; this is the only way to get rid of them, since
    // they have no tick to take away.
    QTest::newRow("agency text after clear: only the ticked ones")
        << uR"({"id": 1, "responding_agency": "Lebanon Fire, Acme Rescue"})"_s
        << QStringList{u"12"_s} << true << uR"({"responding_agency": "Mason Fire",
                "responding_departments": [{"name": "Mason Fire", "code": "MAS"}]})"_s;
    QTest::newRow("nothing ticked, nothing cleared: left alone")
        << uR"({"id": 1, "responding_agency": "Somewhere"})"_s << QStringList{} << false
        << uR"({"responding_agency": "Somewhere"})"_s;
    // With no code in the row its id takes the place, here the same text as the name.
    QTest::newRow("row without code sends its id") << uR"({"id": 1})"_s << QStringList{u"Oakwood"_s}
                                                   << false << uR"({"responding_agency": "Oakwood",
                "responding_departments": [{"name": "Oakwood", "code": "Oakwood"}]})"_s;
    // A tick without a row counts as no tick. The record's text stays and no list is sent.
    QTest::newRow("ticked id no longer listed is not saved")
        << uR"({"id": 1, "responding_agency": "Old"})"_s << QStringList{u"gone"_s} << false
        << uR"({"responding_agency": "Old"})"_s;
}

void TestEditIncidentModel::unlistedDepartmentsAreKept()
{
    const ZelIncident loaded = record(R"({"id": 1,
        "responding_agency": "Lebanon Fire, Oxford Fire",
        "responding_departments": [{"name": "Lebanon Fire", "code": "LEB"},
                                   {"name": "Oxford Fire", "code": "OXF", "county": "Butler"}]})");
    ZelIncident incident = loaded;
    DeptChoice choice;
    choice.countyName = u"Warren"_s;
    // Only Warren's rows are offered, so the record's Oxford entry from Butler finds none. The
    // check on the ticks below confirms that just Lebanon was matched.
    choice.departments = warrenRows();
    choice.record = recordDepartments(loaded);
    choice.selectedIds = findRecordRows(choice.record, choice.departments);
    QCOMPARE(sorted(choice.selectedIds), QStringList{u"11"_s});
    choice.selectedIds.insert(u"12"_s);
    applyDepartments(incident, choice);
    const Json body = incident.toUpdateJson();
    // The ticked rows come first in list order, then the entry without a row, complete with its
    // county key.
    QCOMPARE(JsonRead::dump(*JsonRead::member(body, "responding_departments")),
             JsonRead::dump(j(R"([{"name": "Lebanon Fire", "code": "LEB"},
                                  {"name": "Mason Fire", "code": "MAS"},
                                  {"name": "Oxford Fire", "code": "OXF", "county": "Butler"}])")));
    QCOMPARE(JsonRead::textOrEmpty(JsonRead::member(body, "responding_agency")),
             u"Lebanon Fire, Mason Fire, Oxford Fire"_s);
    QVERIFY(!JsonRead::member(body, "clear_departments"));
}

void TestEditIncidentModel::recordRowsFoundLater()
{
    const ZelIncident loaded = record(R"({"id": 1,
        "responding_departments": [{"name": "Lebanon Fire", "code": "LEB", "role": "primary"},
                                   {"name": "Oxford Fire", "code": "OXF", "role": "mutual_aid"}]})");
    // The same list is passed to every lookup in this test, because it remembers which entries
    // were already matched.
    QList<RecordDept> found = recordDepartments(loaded);
    QSet<QString> ticked = findRecordRows(found, warrenRows());
    QCOMPARE(sorted(ticked), QStringList{u"11"_s});
    // The user unticks Lebanon, then the neighbours come.
    ticked.remove(u"11"_s);
    QList<EditDept> wider = warrenRows();
    wider.append(dept(u"21"_s, u"Oxford Fire"_s, u"OXF"_s, u"Butler"_s));
    wider = mergeAndSort(wider);
    // Only Oxford is new in this lookup. Lebanon was matched the first time, so its id is not
    // returned again, although its row is still listed; otherwise this line would undo the user's
    // untick.
    ticked += findRecordRows(found, wider);
    QCOMPARE(sorted(ticked), QStringList{u"21"_s});
    QVERIFY(findRecordRows(found, wider).isEmpty());

    DeptChoice choice;
    choice.departments = wider;
    // The list is handed over with its notes from both lookups. Through them the save knows that
    // Lebanon has a row and was unticked, and that row 21 belongs to the entry with the role.
    choice.record = found;
    choice.selectedIds = ticked + QSet<QString>{u"12"_s};
    ZelIncident incident = loaded;
    applyDepartments(incident, choice);
    const Json body = incident.toUpdateJson();
    // Lebanon is gone, Mason is made from its row, and Oxford keeps its role although its row came
    // late.
    QCOMPARE(JsonRead::dump(*JsonRead::member(body, "responding_departments")),
             JsonRead::dump(j(R"([{"name": "Mason Fire", "code": "MAS"},
                                  {"name": "Oxford Fire", "code": "OXF", "role": "mutual_aid"}])")));
    QCOMPARE(JsonRead::textOrEmpty(JsonRead::member(body, "responding_agency")),
             u"Mason Fire, Oxford Fire"_s);

    // Ticks equal to the record's own rows are no change: the list goes back as it came.
    choice.selectedIds = {u"11"_s, u"21"_s};
    // The comparison is with the rows found for the record (11 and 21), not with the ticks used
    // before, so going back to the record's own selection counts as unchanged.
    QVERIFY(!departmentsChanged(choice));
    choice.selectedIds = {u"21"_s};
    QVERIFY(departmentsChanged(choice));
}

// The rules need no widgets, so the test runs on a QCoreApplication without a display. The moc
// file must be included because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestEditIncidentModel)
#include "test_edit_incident_model.moc"
