// The responder selection without a window: selection order, the one primary fire department,
// roles, summaries, and the agency values that the submission record and the draft payload
// both take from one builder.
#include "platform/home_state.h"
#include "submit/agency_selection.h"
#include "submit/submit_payload.h"

#include <QTest>

using namespace Qt::StringLiterals;
namespace AS = AgencySelection;

namespace {
Department dept(const QString& name, const QString& code = {}, const QString& county = {},
                const QString& center = {})
{
    // The first value is the id that selections use: the code, or the name where there is no code.
    // "Coded Nothing" is therefore selected by its name.
    return {code.isEmpty() ? name : code, name, code, county, center};
}

// A home-state form with three fire departments, four police agencies and two EMS agencies
// loaded; "Unlisted" ids are never in a list.
SubmitForm loadedForm()
{
    SubmitForm f;
    // Needed by the payload tests, because outside the home state no agency values are built at
    // all.
    f.location.state = HomeState::code;
    f.agencies.fire.agencies = {dept(u"Alpha Fire"_s, u"af"_s, u"Warren"_s, u"North"_s),
                                dept(u"Bravo Fire"_s, u"BF"_s, u"Butler"_s),
                                dept(u"Coded Nothing"_s), dept(u"Shared"_s, u"SH1"_s)};
    f.agencies.police.agencies = {dept(u"Pa"_s, u"P1"_s), dept(u"Pb"_s, u"P2"_s),
                                  dept(u"Pc"_s, u"P3"_s), dept(u"Pd"_s, u"P4"_s),
                                  dept(u"Shared Police"_s, u"SH1"_s)};
    f.agencies.ems.agencies = {dept(u"Medic One"_s, u"M1"_s, u"Clinton"_s, u"South"_s),
                               dept(u"  "_s)};
    return f;
}

// "fire:af" selects, "-fire:af" deselects, "~fire:af" toggles the role, "clear:fire" clears.
void apply(SubmitForm& f, const QStringList& steps)
{
    for (const auto& step : steps) {
        // Splits at the first colon only and trims nothing, so "ems:  " selects the id made of two
        // blanks. For "clear:fire" the part after the colon is the kind and not an id.
        const auto kind = step.section(u':', 0, 0);
        const auto id = step.section(u':', 1);
        if (kind.startsWith(u'-')) {
            AS::deselect(f.agencies, kind.mid(1), id);
        } else if (kind.startsWith(u'~')) {
            // Roles exist for fire departments alone, so the kind written after "~" is not passed
            // on.
            AS::toggleRole(f.agencies, id);
        } else if (kind == u"clear") {
            AS::clearKind(f.agencies, id);
        } else {
            AS::select(f.agencies, kind, id);
        }
    }
}

// Writes the fire selection as "id=role" in the order of insertion. Roles are stored under the
// trimmed, upper-case id, so "af" is looked up as "AF". A department without a stored role shows
// as "BF=", which the restore test relies on.
QString roles(const SubmitForm& f)
{
    QStringList out;
    for (const auto& id : f.agencies.fire.selectedIds) {
        out.append(id + u'=' + f.agencies.fireRoles.value(id.trimmed().toUpper()));
    }
    return out.join(u' ');
}
} // namespace

class TestAgencySelection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fireRoles_data();
    void fireRoles();
    void normalizeRole_data();
    void normalizeRole();
    void restoredRolesStayAsStored_data();
    void restoredRolesStayAsStored();
    void orderIsKeptAndPruned();
    void clearingAKindDropsItsRolesAndOrderOnly();
    void summaries_data();
    void summaries();
    void agencyValues_data();
    void agencyValues();
    void firstSelectedForDefaults_data();
    void firstSelectedForDefaults();
};

void TestAgencySelection::fireRoles_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first selected leads")
        << QStringList{u"fire:af"_s, u"fire:BF"_s, u"fire:Coded Nothing"_s}
        << u"af=primary BF=mutual_aid Coded Nothing=mutual_aid"_s;
    // There is at most one primary here: raising "Coded Nothing" lowers "af", which had led as the
    // first one selected.
    QTest::newRow("toggling a mutual aid makes it primary")
        << QStringList{u"fire:af"_s, u"fire:BF"_s, u"fire:Coded Nothing"_s,
                       u"~fire:Coded Nothing"_s}
        << u"af=mutual_aid BF=mutual_aid Coded Nothing=primary"_s;
    // The first toggle makes "Coded Nothing" primary and the second gives the role up again. It
    // goes to "af", the earliest inserted of the others, and not to BF.
    QTest::newRow("toggling the primary hands it to the first other by insertion")
        << QStringList{u"fire:af"_s, u"fire:BF"_s, u"fire:Coded Nothing"_s,
                       u"~fire:Coded Nothing"_s, u"~fire:Coded Nothing"_s}
        << u"af=primary BF=mutual_aid Coded Nothing=mutual_aid"_s;
    // With no other department to take the role over, the toggle leaves it where it is.
    QTest::newRow("a lone fire department stays primary")
        << QStringList{u"fire:BF"_s, u"~fire:BF"_s} << u"BF=primary"_s;
    // BF, Coded Nothing and af get the numbers 0, 1 and 2. With BF gone the lowest number left is
    // 1, so Coded Nothing leads.
    QTest::newRow("deselecting the primary promotes the lowest order")
        << QStringList{u"fire:BF"_s, u"fire:Coded Nothing"_s, u"fire:af"_s, u"-fire:BF"_s}
        << u"Coded Nothing=primary af=mutual_aid"_s;
    QTest::newRow("police selections leave roles alone")
        << QStringList{u"police:P1"_s, u"fire:BF"_s} << u"BF=primary"_s;
    // "Unlisted" was chosen first but is in no loaded list, so the lead goes to BF, the first one
    // that is.
    QTest::newRow("an unloaded id gets no primary over a loaded one")
        << QStringList{u"fire:Unlisted"_s, u"fire:BF"_s} << u"Unlisted=mutual_aid BF=primary"_s;
}

void TestAgencySelection::fireRoles()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    auto f = loadedForm();
    apply(f, steps);
    QCOMPARE(roles(f), expected);
    // No role is kept for a department that is no longer selected.
    QCOMPARE(f.agencies.fireRoles.size(), f.agencies.fire.selectedIds.size());
}

void TestAgencySelection::normalizeRole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Four spellings mean mutual aid once blanks are trimmed and case is ignored: "mutual_aid",
    // "mutual aid", "mutualaid" and "mutual".
    QTest::newRow("mutual_aid") << u"mutual_aid"_s << AS::kMutualAid;
    QTest::newRow("Mutual Aid") << u" Mutual Aid "_s << AS::kMutualAid;
    QTest::newRow("MUTUALAID") << u"MUTUALAID"_s << AS::kMutualAid;
    QTest::newRow("mutual") << u"\tmutual"_s << AS::kMutualAid;
    // Everything outside those spellings reads as primary, the hyphenated form and the empty text
    // included.
    QTest::newRow("hyphen") << u"mutual-aid"_s << AS::kPrimary;
    QTest::newRow("other word") << u"support"_s << AS::kPrimary;
    QTest::newRow("empty") << QString() << AS::kPrimary;
}

void TestAgencySelection::normalizeRole()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(AS::normalizeRole(text), expected);
}

void TestAgencySelection::restoredRolesStayAsStored_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("stored"); // "CODE=role" by upper-case code
    QTest::addColumn<QString>("restored");
    QTest::addColumn<QString>("sent"); // the responding rows' codes and roles, in sent order
    QTest::addColumn<QString>("afterNextLoad");
    // Restoring does not promote a lone mutual aid department, and it is sent as stored. Only the
    // pruning after a load makes it primary.
    QTest::newRow("sole mutual aid") << QStringList{u"BF"_s} << QStringList{u"BF=mutual_aid"_s}
                                     << u"BF=mutual_aid"_s << u"BF=mutual_aid"_s << u"BF=primary"_s;
    QTest::newRow("sole primary") << QStringList{u"BF"_s} << QStringList{u"BF=primary"_s}
                                  << u"BF=primary"_s << u"BF=primary"_s << u"BF=primary"_s;
    // The stored spellings are normalized, but no leader is picked on restoring. Pruning then
    // promotes "af", the first of the two.
    QTest::newRow("two with no primary")
        << QStringList{u"af"_s, u"BF"_s} << QStringList{u"AF=Mutual Aid"_s, u"BF=mutual"_s}
        << u"af=mutual_aid BF=mutual_aid"_s << u"AF=mutual_aid BF=mutual_aid"_s
        << u"af=primary BF=mutual_aid"_s;
    // Both leaders are kept and sent until pruning, which leaves the role with the first and
    // lowers BF to mutual aid.
    QTest::newRow("two primaries")
        << QStringList{u"af"_s, u"BF"_s} << QStringList{u"AF=primary"_s, u"BF=PRIMARY"_s}
        << u"af=primary BF=primary"_s << u"AF=primary BF=primary"_s
        << u"af=primary BF=mutual_aid"_s;
    // The sent rows put the primary first, so BF comes before AF although "af" was chosen first.
    // One primary is already there, so pruning changes nothing.
    QTest::newRow("second leads") << QStringList{u"af"_s, u"BF"_s}
                                  << QStringList{u"AF=mutual_aid"_s, u"BF=primary"_s}
                                  << u"af=mutual_aid BF=primary"_s << u"BF=primary AF=mutual_aid"_s
                                  << u"af=mutual_aid BF=primary"_s;
    // The stored role is found by the upper-case name, since this department has no code of its
    // own.
    QTest::newRow("name without a code, mutual aid")
        << QStringList{u"Coded Nothing"_s} << QStringList{u"CODED NOTHING=mutualaid"_s}
        << u"Coded Nothing=mutual_aid"_s << u"CODED NOTHING=mutual_aid"_s
        << u"Coded Nothing=primary"_s;
    QTest::newRow("an empty stored role reads as primary")
        << QStringList{u"af"_s, u"BF"_s} << QStringList{u"AF=mutual_aid"_s, u"BF="_s}
        << u"af=mutual_aid BF=primary"_s << u"BF=primary AF=mutual_aid"_s
        << u"af=mutual_aid BF=primary"_s;
    // The stored roles name only AF, so BF has no entry and roles() shows "BF=". The sent row
    // still reads it as primary, and pruning then writes that role down.
    QTest::newRow("no stored role: no entry, read as primary")
        << QStringList{u"BF"_s} << QStringList{u"AF=mutual_aid"_s} << u"BF="_s << u"BF=primary"_s
        << u"BF=primary"_s;
}

// A draft's fire departments come back as stored, even without a single primary one; the next
// load of a list picks one again.
void TestAgencySelection::restoredRolesStayAsStored()
{
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, stored);
    QFETCH(QString, restored);
    QFETCH(QString, sent);
    QFETCH(QString, afterNextLoad);
    auto f = loadedForm();
    QHash<QString, QString> storedRoles;
    for (const auto& entry : stored) {
        // Taking everything after the first "=" turns "BF=" into an empty role under the key BF,
        // which is not the same as having no entry.
        storedRoles.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    }
    for (const auto& id : chosen) {
        // Inserted directly and not through select(), which would hand out roles by itself and
        // hide what restoring does. The order numbers that select() would also have given are
        // added by noteSelections() below.
        f.agencies.fire.selectedIds.insert(id);
    }
    AS::noteSelections(f.agencies, chosen);

    AS::restoreFireRoles(f.agencies, storedRoles);
    QCOMPARE(roles(f), restored);
    QStringList rows;
    for (const auto& row : AS::respondingRows(f)) {
        rows.append(QString::fromStdString(row["code"].get<std::string>()) + u'=' +
                    QString::fromStdString(row["role"].get<std::string>()));
    }
    QCOMPARE(rows.join(u' '), sent);

    // Stands in for the load of a list, after which there is one primary again.
    AS::pruneRoles(f.agencies);
    QCOMPARE(roles(f), afterNextLoad);
}

void TestAgencySelection::orderIsKeptAndPruned()
{
    auto f = loadedForm();
    apply(f, {u"police:P3"_s, u"police:P1"_s, u"ems:M1"_s, u"police:P2"_s});
    // Captures the form by reference, so the second call sees the changed selection. The names
    // come back in selection order, not in the order of the loaded list.
    auto names = [&f](const QString& kind) {
        QStringList out;
        for (const auto& d : AS::selectedOf(f.agencies, kind)) {
            out.append(d.name);
        }
        return out;
    };
    QCOMPARE(names(u"police"_s), (QStringList{u"Pc"_s, u"Pa"_s, u"Pb"_s}));
    apply(f, {u"-police:P1"_s, u"police:P1"_s});
    // A re-selected agency takes a new, later number.
    QCOMPARE(names(u"police"_s), (QStringList{u"Pc"_s, u"Pb"_s, u"Pa"_s}));
    // Five selections were made and numbers are not reused: P3 has 0, M1 has 2, P2 has 3, and P1
    // gave up 1 and came back with 4.
    QCOMPARE(f.agencies.nextSelectionOrder, 5);
    // The deselected P1 lost its old entry, so four agencies have four numbers.
    QCOMPARE(f.agencies.selectionOrder.size(), 4);
    // The lookup trims and ignores case. An agency that was never selected, such as P4 below,
    // gives kUnnotedOrder and not 0, which is a real position.
    QCOMPARE(AS::orderFor(f.agencies, u" p3 "_s), 0);
    QCOMPARE(AS::orderFor(f.agencies, u"P4"_s), AS::kUnnotedOrder);
}

void TestAgencySelection::clearingAKindDropsItsRolesAndOrderOnly()
{
    auto f = loadedForm();
    apply(f, {u"fire:af"_s, u"police:P1"_s, u"fire:BF"_s, u"clear:fire"_s});
    QVERIFY(f.agencies.fire.selectedIds.isEmpty());
    QVERIFY(f.agencies.fireRoles.isEmpty());
    // The numbers given were af 0, P1 1 and BF 2. Clearing fire removes the first and the last and
    // leaves the police entry.
    QCOMPARE(f.agencies.selectionOrder.keys(), QList<QString>{u"P1"_s});
    // The counter does not step back, so whatever is selected next still sorts after P1.
    QCOMPARE(f.agencies.nextSelectionOrder, 3);
    QVERIFY(f.agencies.police.selectedIds.contains(u"P1"_s));
}

void TestAgencySelection::summaries_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("fireHint");
    QTest::addColumn<QString>("policeHint");
    QTest::addColumn<QString>("policeSummary");
    QTest::newRow("nothing") << QStringList{} << QString() << u"Select Fire Departments"_s
                             << u"Select Police Agencies"_s << QString();
    // The summary row names up to three agencies and the button two: with four police selected
    // that leaves "+ 1 more" and "+ 2 more". BF was chosen first and is therefore the primary.
    QTest::newRow("four police, primary and mutual aid")
        << QStringList{u"fire:BF"_s,   u"fire:af"_s,   u"police:P4"_s,
                       u"police:P1"_s, u"police:P2"_s, u"police:P3"_s}
        << u"Primary: Bravo Fire | Mutual Aid: Alpha Fire | Police: Pd, Pa, Pb + 1 more"_s
        << u"2 selected"_s << u"4 selected"_s << u"Pd, Pa + 2 more"_s;
    // The hint counts the ids, so the unloaded fire department gives "1 selected". It gets no
    // summary row because no name is known. A single loaded agency is shown by name instead of a
    // count.
    QTest::newRow("one unloaded id counts but has no name")
        << QStringList{u"fire:Unlisted"_s, u"police:P2"_s, u"ems:M1"_s}
        << u"Police: Pb | EMS: Medic One"_s << u"1 selected"_s << u"Pb"_s << u"Pb"_s;
}

void TestAgencySelection::summaries()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, rows);
    QFETCH(QString, fireHint);
    QFETCH(QString, policeHint);
    QFETCH(QString, policeSummary);
    auto f = loadedForm();
    apply(f, steps);
    QStringList shown;
    for (const auto& [label, text] : AS::summaryRows(f.agencies)) {
        shown.append(label + u": "_s + text);
    }
    QCOMPARE(shown.join(u" | "_s), rows);
    QCOMPARE(AS::buttonHint(f.agencies, u"fire"_s), fireHint);
    QCOMPARE(AS::buttonHint(f.agencies, u"police"_s), policeHint);
    QCOMPARE(AS::buttonSummary(f.agencies, u"police"_s), policeSummary);
}

// The one table of what a submission and a draft send for the county, the centre and the
// agencies: the record's keys and the builder's output are compared with the same expectation.
void TestAgencySelection::agencyValues_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("center");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");

    const auto home = HomeState::code;
    // Picks a state that is sure to differ from the home state. The form still has a county, a
    // centre and a fire department, and none of them is sent.
    QTest::newRow("outside the home state nothing")
        << (home == u"PA" ? u"OH"_s : u"PA"_s) << u"North"_s << QStringList{u"fire:af"_s}
        << u"{}"_s;
    // The county and the centre both have blanks around them in the form, and both are sent
    // trimmed. No agency keys appear, not even as empty lists.
    QTest::newRow("nothing selected, county and centre")
        << home << u" North "_s << QStringList{}
        << uR"({"county_name":"Warren","county_fips":"39165","dispatch_center":"North"})"_s;
    QTest::newRow("all-centres names send no centre")
        << home << u"all dispatch centers"_s << QStringList{}
        << uR"({"county_name":"Warren","county_fips":"39165"})"_s;
    QTest::newRow("ALL sends no centre") << home << u" All "_s << QStringList{}
                                         << uR"({"county_name":"Warren","county_fips":"39165"})"_s;
    // Coded Nothing leads at first, and toggling "af" makes it primary, so AF is sent first. The
    // EMS row has no role, and with no police chosen there is no police key.
    QTest::newRow("primary first, code-less by name, upper-cased")
        << home << QString()
        << QStringList{u"fire:Coded Nothing"_s, u"fire:af"_s, u"~fire:af"_s, u"ems:M1"_s}
        << uR"({"county_name":"Warren","county_fips":"39165",)"
           uR"("dept_codes":["AF","CODED NOTHING","M1"],)"
           uR"("fire_dept_codes":["AF","CODED NOTHING"],"ems_agency_codes":["M1"],)"
           uR"("responding_departments":[{"code":"AF","name":"Alpha Fire","role":"primary"},)"
           uR"({"code":"CODED NOTHING","name":"Coded Nothing","role":"mutual_aid"},)"
           uR"({"code":"M1","name":"Medic One"}]})"_s;
    // Selecting SH1 for fire a second time adds nothing. The police row carries a role too, unlike
    // M1 above, because its code is the same as that of a fire department with a role.
    QTest::newRow("one code as fire and police: listed once, two rows with roles")
        << home << QString() << QStringList{u"fire:SH1"_s, u"police:SH1"_s, u"fire:SH1"_s}
        << uR"({"county_name":"Warren","county_fips":"39165","dept_codes":["SH1"],)"
           uR"("fire_dept_codes":["SH1"],"police_dept_codes":["SH1"],)"
           uR"("responding_departments":[{"code":"SH1","name":"Shared","role":"primary"},)"
           uR"({"code":"SH1","name":"Shared Police","role":"primary"}]})"_s;
    // Both ids are selected, yet neither gives a usable row: one is in no list, the other has only
    // blanks for a name. The agency keys are then left out altogether.
    QTest::newRow("unloaded and nameless agencies are left out")
        << home << QString() << QStringList{u"fire:Unlisted"_s, u"ems:  "_s}
        << uR"({"county_name":"Warren","county_fips":"39165"})"_s;
}

void TestAgencySelection::agencyValues()
{
    QFETCH(QString, state);
    QFETCH(QString, center);
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    auto f = loadedForm();
    f.location.state = state;
    f.county.name = u" Warren "_s;
    f.county.fips = u"39165"_s;
    f.dispatchCenter.name = center;
    apply(f, steps);
    const auto built = AS::payloadKeys(f);
    // Compares the dumped text, so the order of the keys and of the list entries counts as well as
    // their values.
    QCOMPARE(QString::fromStdString(built.dump()), expected);
    // The submission record carries exactly these keys and values.
    const auto record = SubmitPayload::buildRecord(f, SubmitPayload::SendContext{});
    Json carried = Json::object();
    // The record holds more than the agency values, so only the builder's keys are copied out, in
    // the builder's order, to make the two texts comparable.
    for (const auto& [key, value] : built.items()) {
        QVERIFY2(record.contains(key), key.c_str());
        carried[key] = record[key];
    }
    QCOMPARE(QString::fromStdString(carried.dump()), expected);
    // The loop looks at the builder's keys alone. This line catches a record that lists department
    // codes when the builder gave none.
    QCOMPARE(record.contains("dept_codes"), built.contains("dept_codes"));
    QCOMPARE(QString::fromStdString(SubmitPayload::agencyKeys(f).dump()), expected);
}

void TestAgencySelection::firstSelectedForDefaults_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList{} << QString();
    // The kind counts before the selection order: P1 was selected first, but the fire department
    // is taken.
    QTest::newRow("fire before police")
        << QStringList{u"police:P1"_s, u"fire:BF"_s} << u"Bravo Fire"_s;
    QTest::newRow("police by selection order")
        << QStringList{u"police:P3"_s, u"police:P1"_s} << u"Pc"_s;
    // A selected id with no loaded department cannot supply defaults, so the search goes on to the
    // next kinds.
    QTest::newRow("unloaded fire falls through to EMS")
        << QStringList{u"fire:Unlisted"_s, u"ems:M1"_s} << u"Medic One"_s;
}

void TestAgencySelection::firstSelectedForDefaults()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    auto f = loadedForm();
    apply(f, steps);
    const auto first = AS::firstSelectedForDefaults(f.agencies);
    // The result may be empty when nothing usable is selected, which the "none" row sees as an
    // empty name.
    QCOMPARE(first ? first->name : QString(), expected);
}

// Creates only a core application, so the code under test here must not need a window or anything
// else from the GUI.
QTEST_GUILESS_MAIN(TestAgencySelection)
#include "test_agency_selection.moc"
