// The submit form's pure rules: block order, level gates, social switches, button states, the
// agency block's titles, address matching, the region's tables and the quick buttons.
#include "platform/home_state.h"
#include "region/region_counties.h"
#include "submit/address_rules.h"
#include "submit/quick_buttons.h"
#include "submit/submit_rules.h"

#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using SubmitRules::SocialSwitch;

namespace {
// Lets the rows below list plain u"" literals without a suffix on each. Every item must end in a
// zero, since fromUtf16 is given no length.
QStringList L(std::initializer_list<const char16_t*> items)
{
    QStringList out;
    for (const auto* i : items) {
        out.append(QString::fromUtf16(i));
    }
    return out;
}

// Fills IncidentType by position, id before name, so the order of its fields matters here.
IncidentType type(qint64 id, const QString& name)
{
    return IncidentType{id, name};
}

// Returns the Json itself; where a function takes an optional, the value converts at the call.
// Malformed text throws, so a broken literal cannot pass as an empty reply.
Json parsed(const char* text)
{
    return Json::parse(text);
}
} // namespace

// The slots keep nothing between them: each builds its own input and calls functions that return
// their result, so they can run singly or in any order. A _data slot supplies the rows of its
// namesake.
class TestSubmitRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void blockOrder_data();
    void blockOrder();
    void dragTable_data();
    void dragTable();
    void gatesAndSwitchesPerLevel_data();
    void gatesAndSwitchesPerLevel();
    void socialSwitchRules_data();
    void socialSwitchRules();
    void buttonStates();
    void agencyTitles_data();
    void agencyTitles();
    void fireConfirmation_data();
    void fireConfirmation();
    void stateNormalisation_data();
    void stateNormalisation();
    void bestMatch_data();
    void bestMatch();
    void citySuggestionReplies();
    void cityQueryClampsAndDropsBlanks();
    void regionTables();
    void adjacentLookup_data();
    void adjacentLookup();
    void incidentTypeRows();
    void quickButtonReading_data();
    void quickButtonReading();
    void quickButtonScoring();
    void quickButtonNormalisation();
    void quickButtonLocalForm();
};

void TestSubmitRules::blockOrder_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("expected");
    // Also the order in which missing blocks are added behind the stored ones.
    const auto defaults =
        L({u"county", u"dispatch_center", u"departments", u"incident_type", u"location"});
    QTest::newRow("absent") << QStringList() << defaults;
    // Here "location" is kept once, "weather" and the empty text are dropped, and "  county  " is
    // trimmed to a known name. The three blocks still missing then follow in default order, so the
    // result again holds all five.
    QTest::newRow("repeats, unknown and blanks")
        << L({u"location", u"location", u"weather", u"  county  ", u""})
        << L({u"location", u"county", u"dispatch_center", u"departments", u"incident_type"});
    QTest::newRow("full custom order kept")
        << L({u"incident_type", u"location", u"county", u"departments", u"dispatch_center"})
        << L({u"incident_type", u"location", u"county", u"departments", u"dispatch_center"});
    // "Location" is not recognised as "location", so nothing stored survives and the default order
    // is left.
    QTest::newRow("case matters") << L({u"Location"}) << defaults;
}

void TestSubmitRules::blockOrder()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, expected);
    QCOMPARE(SubmitRules::normalizeBlockOrder(stored), expected);
    QCOMPARE(SubmitRules::blockLabel(u"dispatch_center"_s), u"Dispatch Center"_s);
    QCOMPARE(SubmitRules::blockLabel(u"incident_type"_s), u"Incident Type"_s);
    // A name without a label of its own is returned unchanged, so the caller still has something
    // to show.
    QCOMPARE(SubmitRules::blockLabel(u"other"_s), u"other"_s);
}

// The target is a gap in the list as it stands before the move, not the final index. Moving A from
// 0 to gap 3 means in front of D; once A is taken out that gap is index 2, which gives BCADE.
void TestSubmitRules::dragTable_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first onto position 3") << 0 << 3 << u"BCADE"_s;
    QTest::newRow("last to the top") << 4 << 0 << u"EABCD"_s;
    // The target 5 equals the size of the list and is valid: it is the gap behind the last block.
    QTest::newRow("second to the end") << 1 << 5 << u"ACDEB"_s;
    QTest::newRow("onto itself") << 2 << 2 << u"ABCDE"_s;
    // Gap 3 lies directly behind C, where C already stands, so nothing changes.
    QTest::newRow("one further down is no move") << 2 << 3 << u"ABCDE"_s;
    QTest::newRow("out of range ignored") << 7 << 1 << u"ABCDE"_s;
}

void TestSubmitRules::dragTable()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, expected);
    const QStringList start{u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s};
    QCOMPARE(SubmitRules::moveBlock(start, from, to).join(QString()), expected);
}

// The rows pin the levels as ranges and not as "at least": drafts are open from 2 to 5, the
// VORN-only and ONDREL switches from 3 to 5, and the two X switches at 4 and 5.
void TestSubmitRules::gatesAndSwitchesPerLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("drafts");
    const QString include = u"Include Social Media"_s;
    const QString only = u"Social Media Only — No Subscriber Alerts"_s;
    const QString vorn = u"Post to VORN ONLY"_s;
    const QString ondrel = u"Post to ONDREL"_s;
    const QString qx = u"Post to QUARN X — Major Incident"_s;
    const QString vx = u"Post to VORN X — Major Incident"_s;
    QTest::newRow("level 1") << 1 << qint64(5) << QStringList{include, only} << false;
    QTest::newRow("level 2") << 2 << qint64(5) << QStringList{include, only} << true;
    QTest::newRow("level 3") << 3 << qint64(5) << QStringList{include, only, vorn, ondrel} << true;
    QTest::newRow("level 4") << 4 << qint64(5) << QStringList{include, only, vorn, ondrel, qx, vx}
                             << true;
    QTest::newRow("level 5") << 5 << qint64(5) << QStringList{include, only, vorn, ondrel, qx, vx}
                             << true;
    // Level 6 gets no more than level 1. A gate written as a plain "level 3 or higher" would
    // wrongly open here.
    QTest::newRow("level 6") << 6 << qint64(5) << QStringList{include, only} << false;
    // Without a user id the gated switches close even at level 5, but drafts stay open.
    QTest::newRow("level 5 without an id") << 5 << qint64(0) << QStringList{include, only} << true;
}

void TestSubmitRules::gatesAndSwitchesPerLevel()
{
    QFETCH(int, level);
    QFETCH(qint64, id);
    QFETCH(QStringList, titles);
    QFETCH(bool, drafts);
    const auto gates = SubmitRules::gatesFor(level, id);
    QStringList shown;
    for (const auto& s : SubmitRules::visibleSocialSwitches(gates)) {
        shown.append(s.title);
        // A subtitle must exist for each visible switch, but its wording is left free; only the
        // titles and their order are fixed.
        QVERIFY(!s.subtitle.isEmpty());
    }
    QCOMPARE(shown, titles);
    QCOMPARE(gates.canUseDrafts, drafts);
}

void TestSubmitRules::socialSwitchRules_data()
{
    // Start state as six letters (include, only, vorn, ondrel, x, vornx), 1 = on.
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("expected");
    // ONDREL is the one post that does not hang on the main switch, so its 1 in fourth place
    // survives while the other five letters go to 0.
    QTest::newRow("include off clears all but ondrel")
        << u"111111"_s << int(SocialSwitch::IncludeSocialMedia) << false << u"000100"_s;
    QTest::newRow("include on changes nothing else")
        << u"000100"_s << int(SocialSwitch::IncludeSocialMedia) << true << u"100100"_s;
    // Turning on a narrower switch also turns on the main one, and social only cannot stand beside
    // VORN only: 001000 becomes 110000.
    QTest::newRow("social only on")
        << u"001000"_s << int(SocialSwitch::SocialOnly) << true << u"110000"_s;
    QTest::newRow("social only off")
        << u"110000"_s << int(SocialSwitch::SocialOnly) << false << u"100000"_s;
    // VORN only excludes the rest: social only, ONDREL and both X posts are cleared and the main
    // switch comes on, so 010111 becomes 101000.
    QTest::newRow("vorn only on") << u"010111"_s << int(SocialSwitch::VornOnly) << true
                                  << u"101000"_s;
    // The exclusion works the other way too: turning on ONDREL, or either X post in the next rows,
    // clears VORN only.
    QTest::newRow("ondrel on") << u"101000"_s << int(SocialSwitch::Ondrel) << true << u"100100"_s;
    QTest::newRow("quarn x on") << u"001000"_s << int(SocialSwitch::QuarnX) << true << u"100010"_s;
    QTest::newRow("vorn x on") << u"001000"_s << int(SocialSwitch::VornX) << true << u"100001"_s;
    // Turning a post off touches nothing but itself; the main switch and the other X post stay on.
    QTest::newRow("vorn x off") << u"100011"_s << int(SocialSwitch::VornX) << false << u"100010"_s;
}

void TestSubmitRules::socialSwitchRules()
{
    QFETCH(QString, start);
    // The switch travels through the table as an int and is cast back for the call, so the enum
    // need not be known to Qt's meta-type system.
    QFETCH(int, which);
    QFETCH(bool, on);
    QFETCH(QString, expected);
    const auto bit = [](const QString& s, int i) { return s.at(i) == u'1'; };
    // The six letters fill the struct by position, and the loop below reads the fields back in the
    // same order. Both must change together if a switch is added.
    SubmitForm::Social social{bit(start, 0), bit(start, 1), bit(start, 2),
                              bit(start, 3), bit(start, 4), bit(start, 5)};
    const auto after = SubmitRules::applySocialSwitch(social, SocialSwitch(which), on);
    QString got;
    for (bool b : {after.includeSocialMedia, after.socialOnly, after.postToVornOnly,
                   after.postToOndrel, after.postToX, after.postToVornX}) {
        got += b ? u'1' : u'0';
    }
    QCOMPARE(got, expected);
}

// One form is changed step by step and earlier settings stay in force unless reset, so moving a
// block changes what the later checks mean.
void TestSubmitRules::buttonStates()
{
    const auto level3 = SubmitRules::gatesFor(3, 7);
    SubmitForm form;
    auto a = SubmitRules::actionStates(form, 3, level3);
    QCOMPARE(a.submitLabel, u"Submit"_s);
    QVERIFY(a.submitEnabled && a.saveDraftEnabled && a.resetEnabled && a.switchesEnabled);
    QVERIFY(!a.deleteDraftShown);
    QCOMPARE(SubmitRules::actionStates(form, 2, SubmitRules::gatesFor(2, 7)).submitLabel,
             u"Submit For Approval"_s);
    // At level 6 the draft button is hidden altogether, unlike the read-only case further down,
    // where it stays visible but disabled.
    QVERIFY(!SubmitRules::actionStates(form, 6, SubmitRules::gatesFor(6, 7)).saveDraftShown);

    // While a submission runs everything is off except Delete Draft.
    form.submitting = true;
    // A loaded id is what makes Delete Draft appear; the fresh form above has none and does not
    // show it.
    form.draft.loadedId = 12;
    a = SubmitRules::actionStates(form, 3, level3);
    QCOMPARE(a.submitLabel, u"Submitting…"_s);
    QVERIFY(!a.submitEnabled && !a.saveDraftEnabled && !a.resetEnabled && !a.switchesEnabled);
    QVERIFY(a.deleteDraftShown && a.deleteDraftEnabled);

    // A draft that may not be submitted still saves; a read-only one does not.
    form.submitting = false;
    form.draft.canSubmit = false;
    a = SubmitRules::actionStates(form, 3, level3);
    QVERIFY(!a.submitEnabled && a.saveDraftEnabled);
    // Set on top of canSubmit being false. Losing the right to edit is what blocks saving, and the
    // button says so through its label.
    form.draft.canEdit = false;
    a = SubmitRules::actionStates(form, 3, level3);
    QCOMPARE(a.saveDraftLabel, u"Read Only"_s);
    QVERIFY(!a.saveDraftEnabled);
    // A draft operation in progress also blocks Delete Draft, which a running submission left
    // enabled.
    form.draft.busy = true;
    a = SubmitRules::actionStates(form, 3, level3);
    QVERIFY(!a.deleteDraftEnabled && !a.resetEnabled);
}

// The count and the names are passed separately because they can disagree: the count tells how
// many agencies are selected, the names only those that could be looked up.
void TestSubmitRules::agencyTitles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("fire none") << u"fire"_s << 0 << QStringList() << u"Select Fire Departments"_s
                               << QString();
    QTest::newRow("police none") << u"police"_s << 0 << QStringList() << u"Select Police Agencies"_s
                                 << QString();
    // Any kind other than fire or police falls through to the EMS wording, so a misspelt kind does
    // not fail but shows the wrong title.
    QTest::newRow("other kind is ems")
        << u"ambulance"_s << 0 << QStringList() << u"Select EMS Agencies"_s << QString();
    QTest::newRow("one") << u"fire"_s << 1 << QStringList{u"Engine 5"_s} << u"Engine 5"_s
                         << u"Engine 5"_s;
    // One selected agency without a name cannot use the name as its title, so it falls back to the
    // count and the subtitle stays empty.
    QTest::newRow("one not loaded")
        << u"fire"_s << 1 << QStringList() << u"1 selected"_s << QString();
    QTest::newRow("two") << u"ems"_s << 2 << QStringList{u"A"_s, u"B"_s} << u"2 selected"_s
                         << u"A, B"_s;
    // The subtitle spells out two names at most and counts the rest: three names leave 3 - 2 = 1
    // more.
    QTest::newRow("three") << u"fire"_s << 3 << QStringList{u"A"_s, u"B"_s, u"C"_s}
                           << u"3 selected"_s << u"A, B + 1 more"_s;
}

void TestSubmitRules::agencyTitles()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(QStringList, names);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QCOMPARE(SubmitRules::agencyBlockTitle(kind, count, names), title);
    QCOMPARE(SubmitRules::agencyBlockSubtitle(names), subtitle);
}

void TestSubmitRules::fireConfirmation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asks");
    // Case, punctuation, repeated blanks and the short "w/" must not matter, so names are evened
    // out before they are compared.
    QTest::newRow("structure fire w/ entrapment") << u"STRUCTURE Fire w/ Entrapment!"_s << true;
    QTest::newRow("with entrapment") << u"Structure fire - with entrapment"_s << true;
    QTest::newRow("working fire") << u" working   fire "_s << true;
    QTest::newRow("structure fire") << u"Structure-Fire"_s << true;
    // The whole name has to match. A search for "working fire" inside the name would ask for
    // confirmation on an alarm too.
    QTest::newRow("working fire alarm") << u"Working Fire Alarm"_s << false;
    QTest::newRow("vehicle fire") << u"Vehicle Fire"_s << false;
}

void TestSubmitRules::fireConfirmation()
{
    QFETCH(QString, name);
    QFETCH(bool, asks);
    // The first type is there so that the lookup by id is tested: id 1 finds a type that does not
    // ask, and id 0, which no type here has, must not ask either.
    const QList<IncidentType> types{type(1, u"MVA"_s), type(2, name)};
    QCOMPARE(SubmitRules::needsFireConfirmation(types, 2), asks);
    QVERIFY(!SubmitRules::needsFireConfirmation(types, 1));
    QVERIFY(!SubmitRules::needsFireConfirmation(types, 0));
}

void TestSubmitRules::stateNormalisation_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("home");
    const auto home = HomeState::code;
    // Built from HomeState::code, so the rows hold for whichever state is home.
    QTest::newRow("home in lower case with blanks")
        << u"  "_s + home.toLower() + u" "_s << home << true;
    // The blank is trimmed before cutting, otherwise only one letter would be left. The result is
    // the first two letters, PE, and not the state's code: full names are not looked up.
    QTest::newRow("long paste keeps two") << u" pennsylvania"_s << u"PE"_s << false;
    // A single letter is kept as it is, so the field can be typed into, but it does not count as
    // the home state yet.
    QTest::newRow("one letter") << home.left(1) << home.left(1) << false;
    QTest::newRow("empty") << QString() << QString() << false;
}

void TestSubmitRules::stateNormalisation()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(bool, home);
    const auto state = AddressRules::normalizeState(typed);
    QCOMPARE(state, expected);
    QCOMPARE(RegionCounties::isHomeState(state), home);
}

void TestSubmitRules::bestMatch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // empty: none
    QTest::newRow("one letter never matches") << u"H"_s << QString();
    QTest::newRow("start wins over contains") << u"cl"_s << u"Clermont"_s;
    // "Clark Ridge" stands earlier in the list and also starts with the typed text, but the exact
    // name wins.
    QTest::newRow("exact beats earlier prefix") << u"clark"_s << u"Clark"_s;
    // Nothing starts with "ont", so names containing it are tried. Both Clermont and Montgomery
    // do, and the first in the list is taken.
    QTest::newRow("inside a name") << u"ont"_s << u"Clermont"_s;
    QTest::newRow("nothing") << u"zz"_s << QString();
}

void TestSubmitRules::bestMatch()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const QStringList list{u"Butler"_s, u"Clermont"_s, u"Clark Ridge"_s, u"Clark"_s,
                           u"Montgomery"_s};
    QCOMPARE(AddressRules::bestMatch(list, typed).value_or(QString()), expected);
}

void TestSubmitRules::citySuggestionReplies()
{
    // Names are trimmed and compared without case, and the first spelling stays: " mason " and
    // "MASON" fold into "Mason". The empty entry is dropped and the number 12 becomes text.
    const auto ok = parsed(R"({"success": true, "cities": ["Mason", " mason ", "", "Lebanon",
                                                            "MASON", 12]})");
    QCOMPARE(AddressRules::citySuggestionsFromReply(200, ok),
             (QStringList{u"Mason"_s, u"Lebanon"_s, u"12"_s}));
    QVERIFY(AddressRules::citySuggestionsFromReply(500, ok).isEmpty());
    // Only a JSON true counts as success; the number 1 gives no suggestions, even though the list
    // itself is fine.
    QVERIFY(AddressRules::citySuggestionsFromReply(200,
                                                   parsed(R"({"success": 1, "cities": ["Mason"]})"))
                .isEmpty());
    QVERIFY(AddressRules::citySuggestionsFromReply(
                200, parsed(R"({"success": true, "cities": "Mason"})"))
                .isEmpty());
    QVERIFY(AddressRules::citySuggestionsFromReply(200, std::nullopt).isEmpty());
}

void TestSubmitRules::cityQueryClampsAndDropsBlanks()
{
    // Compares the encoded query instead of the single parameters, so that their order and the
    // encoding, such as a blank written as +, are checked as well.
    const auto text = [](const AddressRules::CityQuery& q) {
        return QString::fromLatin1(Api::encodeQuery(AddressRules::cityQueryParams(q)));
    };
    AddressRules::CityQuery q;
    // The limit is held between 1 and 200: 0 becomes 1 here and 500 becomes 200 below. A search
    // text of blanks is left out of the query altogether.
    q.limit = 0;
    q.q = u"  "_s;
    q.state = u"NY"_s;
    QCOMPARE(text(q), u"limit=1&state=NY"_s);
    q.limit = 500;
    q.q = u" Ma "_s;
    q.county = u"Warren"_s;
    q.dispatchCenter = u"North Center"_s;
    QCOMPARE(text(q), u"limit=200&q=Ma&county=Warren&dispatch_center=North+Center&state=NY"_s);
}

void TestSubmitRules::regionTables()
{
    const auto& counties = RegionCounties::all();
    QCOMPARE(counties.size(), 14);
    // Only the first eight counties have to be in alphabetical order; the remaining six may stand
    // in any order.
    auto firstEight = counties.mid(0, 8);
    auto sorted = firstEight;
    sorted.sort();
    QCOMPARE(firstEight, sorted);
    auto keys = AdjacentCountiesZel::keys();
    // Compared as sets, because only the names have to agree: each county needs an entry in the
    // neighbour table, and the table may hold no others.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
             QSet<QString>(counties.begin(), counties.end()));

    QHash<QString, int> outsiders;
    for (const auto& county : counties) {
        const auto& neighbours = AdjacentCountiesZel::adjacentTo(county);
        QVERIFY2(!neighbours.isEmpty() && neighbours.size() <= 6, qPrintable(county));
        // A set drops repeats, so equal sizes mean that no neighbour is listed twice.
        QCOMPARE(QSet<QString>(neighbours.begin(), neighbours.end()).size(), neighbours.size());
        for (const auto& n : neighbours) {
            QVERIFY2(n != county, qPrintable(county));
            // Between two counties of the region the relation must go both ways, so adding a
            // neighbour to one entry means adding it to the other. A name from outside has no
            // entry to check and is counted instead.
            if (counties.contains(n)) {
                QVERIFY2(AdjacentCountiesZel::adjacentTo(n).contains(county),
                         qPrintable(county + u" / "_s + n));
            } else {
                ++outsiders[n];
            }
        }
    }
    // Two neighbours from across the line, never offered themselves.
    QCOMPARE(outsiders.size(), 2);
    auto reach = outsiders.values();
    std::sort(reach.begin(), reach.end());
    // Sorted first because a QHash returns its values in no fixed order. One outsider borders a
    // single county, the other three.
    QCOMPARE(reach, (QList<int>{1, 3}));
}

void TestSubmitRules::adjacentLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("key") << u"Clinton"_s << QStringList{u"Highland"_s};
    QTest::newRow("blanks around") << u"  Clinton "_s << QStringList{u"Highland"_s};
    // The lookup trims but does respect case, unlike bestMatch, so callers have to pass the name
    // as the table spells it.
    QTest::newRow("other case") << u"clinton"_s << QStringList();
    // Dearborn is listed as a neighbour of Hamilton but has no entry of its own, which yields an
    // empty list and not an error.
    QTest::newRow("neighbour only") << u"Dearborn"_s << QStringList();
    QTest::newRow("blank") << u"   "_s << QStringList();
    // The names are not alphabetical, so this row fails if the lookup sorts them.
    QTest::newRow("order kept") << u"Hamilton"_s
                                << QStringList{u"Butler"_s, u"Clermont"_s, u"Warren"_s,
                                               u"Brown"_s,  u"Dearborn"_s, u"Boone"_s};
}

void TestSubmitRules::adjacentLookup()
{
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    QCOMPARE(AdjacentCountiesZel::adjacentTo(name), expected);
}

void TestSubmitRules::incidentTypeRows()
{
    // Two of the six entries survive. An id may be text, and a null id passes on to the next key,
    // so the second row gets 4. Dropped are an id that is no number, an id of 0, a name of blanks
    // and an entry that is no object.
    const auto rows = incidentTypesFromReply(parsed(R"({"types": [
        {"typeid": "12", "typename": "Structure Fire"},
        {"id": null, "incident_type_id": 4, "name": " MVA "},
        {"id": "x1", "name": "Broken"},
        {"id": 0, "name": "Zero"},
        {"id": 9, "name": "   "},
        "not an object"
    ]})"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).id, 12);
    QCOMPARE(rows.at(0).name, u"Structure Fire"_s);
    QCOMPARE(rows.at(1).id, 4);
    // The name keeps its outer blanks; they are only ignored when judging whether it is empty.
    // Code that compares type names has to trim them itself.
    QCOMPARE(rows.at(1).name, u" MVA "_s);
    // A bare array is accepted as well as one under "types", and "type" can also hold the name.
    QCOMPARE(incidentTypesFromReply(parsed(R"([{"id": 3, "type": "Tree"}])")).size(), 1);
    QVERIFY(incidentTypesFromReply(parsed(R"({"types": {"id": 3}})")).isEmpty());
}

// A button counts as on unless the value plainly says off. A missing key, an unknown word and the
// number 2 all leave it on; "n", 0.0 and false turn it off.
void TestSubmitRules::quickButtonReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("capital Y") << QByteArray(R"({"enabled": "Y"})") << true;
    QTest::newRow("n") << QByteArray(R"({"enabled": "n"})") << false;
    QTest::newRow("other word") << QByteArray(R"({"enabled": "maybe"})") << true;
    QTest::newRow("missing") << QByteArray(R"({})") << true;
    QTest::newRow("0.0") << QByteArray(R"({"enabled": 0.0})") << false;
    QTest::newRow("2") << QByteArray(R"({"enabled": 2})") << true;
    QTest::newRow("active false") << QByteArray(R"({"active": false})") << false;
}

void TestSubmitRules::quickButtonReading()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, enabled);
    const auto b = QuickDispatchButtonConfig::fromJson(Json::parse(json.toStdString()));
    QCOMPARE(b.enabled, enabled);

    // Reads a button through its alternate keys, including numbers sent as text. The dump further
    // down shows that writing uses just one set of names, with enabled as 1.
    const auto full = QuickDispatchButtonConfig::fromJson(
        parsed(R"({"position": "3", "title": "Crash", "type_id": "44", "sf_symbol": "car"})"));
    QCOMPARE(full.slot, 3);
    QCOMPARE(full.label, u"Crash"_s);
    QCOMPARE(full.incidentTypeId, 44);
    QCOMPARE(full.icon, u"car"_s);
    QCOMPARE(QuickDispatchButtonConfig::fromJson(parsed("{}")).icon, u"flash_on"_s);
    // The second argument is a fallback slot for a map that names none; a slot in the map itself
    // wins, as the next line shows.
    QCOMPARE(QuickDispatchButtonConfig::fromServerMap(parsed("{}"), 2).slot, 2);
    QCOMPARE(QuickDispatchButtonConfig::fromServerMap(parsed(R"({"slot": 5})"), 2).slot, 5);
    const auto dumped = QString::fromStdString(full.toJson().dump());
    QCOMPARE(
        dumped,
        u"{\"slot\":3,\"label\":\"Crash\",\"incident_type_id\":44,\"icon\":\"car\",\"enabled\":1}"_s);
}

void TestSubmitRules::quickButtonScoring()
{
    using QuickButtons::findTypeIdByNeedles;
    const auto mva = QuickButtons::defaults().at(0).needles;
    QCOMPARE(findTypeIdByNeedles({type(1, u"  MVA  "_s)}, mva).value_or(0), 1);
    // 20 points for the long name against 100 for the exact one.
    QCOMPARE(findTypeIdByNeedles({type(1, u"Motor Vehicle Accident"_s), type(2, u"MVA"_s)}, mva)
                 .value_or(0),
             2);
    // "fire" inside plus "structure fire" exactly: 110 beats a plain "Fire Alarm".
    const auto misc = QuickButtons::defaults().at(5).needles;
    QCOMPARE(findTypeIdByNeedles({type(3, u"Fire Alarm"_s), type(4, u"Structure Fire"_s)}, misc)
                 .value_or(0),
             4);
    // Equal scores: the earlier one.
    QCOMPARE(findTypeIdByNeedles({type(5, u"Tree down"_s), type(6, u"Tree on car"_s)},
                                 QuickButtons::defaults().at(7).needles)
                 .value_or(0),
             5);
    // No needle fits "Medical", and the answer is then empty: a score of nothing must not pick the
    // first type.
    QVERIFY(!findTypeIdByNeedles({type(7, u"Medical"_s)}, mva));

    // The list keeps all eight buttons even when just one finds its type. The others get type id 0
    // and are disabled, which is why visible() returns a single button.
    const auto defaults = QuickButtons::defaultsFromTypes({type(1, u"MVA"_s)});
    QCOMPARE(defaults.size(), 8);
    QCOMPARE(defaults.at(0).incidentTypeId, 1);
    QVERIFY(defaults.at(0).enabled);
    QCOMPARE(defaults.at(7).incidentTypeId, 0);
    QVERIFY(!defaults.at(7).enabled);
    QCOMPARE(QuickButtons::visible(defaults).size(), 1);
}

void TestSubmitRules::quickButtonNormalisation()
{
    QuickDispatchButtonConfig a{3, u"A"_s, 10, u"x"_s, true};
    // Shares slot 3 with the button before it, and the later one wins. Its icon is only blanks, so
    // the slot's default icon is filled in while label and type stay.
    QuickDispatchButtonConfig b{3, u"B"_s, 11, u"   "_s, true};
    // Slots run from 1 to 8, so 0 here and 9 in the next line are dropped and not moved to a free
    // place.
    QuickDispatchButtonConfig zero{0, u"Z"_s, 12, u"z"_s, true};
    QuickDispatchButtonConfig nine{9, u"N"_s, 13, u"n"_s, true};
    // Only the blank label is replaced by the default of slot 5; the type id 14 is kept.
    QuickDispatchButtonConfig blank{5, u"  "_s, 14, u"y"_s, false};
    const auto out = QuickButtons::normalize({a, b, zero, nine, blank});
    QCOMPARE(out.size(), 8);
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(out.at(i).slot, i + 1);
    }
    QCOMPARE(out.at(2).label, u"B"_s);
    QCOMPARE(out.at(2).incidentTypeId, 11);
    QCOMPARE(out.at(2).icon, u"car_crash"_s);
    QCOMPARE(out.at(4).label, u"Vehicle Fire"_s);
    QCOMPARE(out.at(4).incidentTypeId, 14);
    // A slot that no input filled takes the default label, with type id 0 and disabled, so it
    // holds its place without being usable.
    QCOMPARE(out.at(0).label, u"MVA"_s);
    QCOMPARE(out.at(0).incidentTypeId, 0);
    QVERIFY(!out.at(0).enabled);
    // A button that never went through normalize can still have a blank label; writing it for the
    // server then makes one from the slot.
    QuickDispatchButtonConfig unnamed{4, u" "_s, 1, u"i"_s, true};
    QCOMPARE(JsonRead::textOrEmpty(JsonRead::member(unnamed.toServerJson(), "label")),
             u"Quick 4"_s);
}

void TestSubmitRules::quickButtonLocalForm()
{
    const auto set = QuickButtons::defaultsFromTypes({type(1, u"MVA"_s)});
    // A full round trip, disabled buttons included: what is stored must come back equal in each
    // compared field.
    QCOMPARE(QuickButtons::decodeLocal(QuickButtons::encodeLocal(set)), set);
    // Unreadable stored text gives an empty list instead of an exception, and so does valid JSON
    // that is not an array.
    QVERIFY(QuickButtons::decodeLocal(u"not json"_s).isEmpty());
    QVERIFY(QuickButtons::decodeLocal(u"{\"slot\": 1}"_s).isEmpty());
    // Entries that are not objects are skipped one by one, so they do not cost the good entry
    // between them.
    QCOMPARE(QuickButtons::decodeLocal(u"[1, {\"slot\": 2}, \"x\"]"_s).size(), 1);
}

// Runs without a GUI application, which holds as long as the rules under test stay free of
// widgets.
QTEST_GUILESS_MAIN(TestSubmitRules)
#include "test_submit_rules.moc"
