// The widget-free rules of the administration tools: the audit log's summary line, the routing
// report's lines, the transcription records and review map, and the settings link check.
#include "admin/audit_change_log_summary.h"
#include "admin/filter_report_models.h"
#include "admin/system_config_rules.h"
#include "admin/transcription_review_models.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Json::parse turns a literal into the value under test, so a case can be written as the reply
// text itself.
Json j(const char* text)
{
    return Json::parse(text);
}
// The data rows hold their JSON as raw literals, where quotes need no escaping. This makes them
// QStrings that can sit in a table column.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}
} // namespace

// Qt Test finds the cases through the private slots. A slot ending in _data fills a table, and the
// slot of the same name without that ending then runs once per row. The object holds no state, so
// the order of cases and rows does not matter.
class TestAdminToolsCore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- audit change log ----

    void detailsSummary_data()
    {
        // The column names and types must match the QFETCH lines in detailsSummary(), because Qt
        // Test looks a column up by its name while the test runs.
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("summary");
        // zeta_mode comes first in the input and last in the line, so the order comes from
        // sorting. Underscores become blanks, true becomes ON and 2.0 loses its fraction.
        QTest::newRow("updated: sorted, empty and null left out")
            << q(R"({"updated":{"zeta_mode":true,"alpha":2.0,"name":"","note":null}})")
            << u"Updated: alpha=2, zeta mode=ON"_s;
        // Six pairs are written out and the rest are only counted: 9 - 6 = 3.
        QTest::newRow("updated: nine keys")
            << q(R"({"updated":{"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9}})")
            << u"Updated: k1=1, k2=2, k3=3, k4=4, k5=5, k6=6 +3 more"_s;
        // Text values are trimmed. 2.5 keeps its fraction, unlike the 2.0 in the first row.
        QTest::newRow("saved map")
            << q(R"({"saved":{"rate":2.5,"mode":"  fast  "}})") << u"Saved: mode=fast, rate=2.5"_s;
        // Without a "saved" map, top-level keys starting with saved_ are gathered instead. The
        // prefix is dropped, so saved_limit shows as limit.
        QTest::newRow("saved_ keys")
            << q(R"({"saved_limit":5,"saved_enabled":false})") << u"Saved: enabled=OFF, limit=5"_s;
        // Inside a list or map a boolean stays true or false. The ON and OFF wording applies to a
        // value directly under "updated".
        QTest::newRow("nested values")
            << q(R"({"updated":{"tags":["a","b"],"geo":{"lat":1,"on":true}}})")
            << u"Updated: geo={lat: 1, on: true}, tags=[a, b]"_s;
        // The value has 51 digits. The first 50 are kept and three dots follow, so a value of
        // exactly 50 would be the longest one within the limit.
        QTest::newRow("long value cut at 50")
            << q(R"({"updated":{"t":"123456789012345678901234567890123456789012345678901"}})")
            << u"Updated: t=12345678901234567890123456789012345678901234567890..."_s;
        // The blank entry is dropped and the number 7 is written as text. The list keeps its given
        // order.
        QTest::newRow("provided keys")
            << q(R"({"provided_keys":["email"," ","level",7]})") << u"Keys: email, level, 7"_s;
        // An empty provided_keys does not end the search. The requested keys are used next, under
        // the label "Fields".
        QTest::newRow("requested keys")
            << q(R"({"provided_keys":[],"requested_keys":["x"]})") << u"Fields: x"_s;
        // Empty status texts count as absent. With neither status present there is no arrow part,
        // and the action alone does not produce one.
        QTest::newRow("approval: reject reason")
            << q(R"({"approval_action":"REJECT","from_status":"","to_status":"","reject_reason":"duplicate"})")
            << u"reason: duplicate"_s;
        // With no to_status, the lowercased action takes its place on the right of the arrow, so
        // REJECT shows as reject.
        QTest::newRow("approval: status before reason")
            << q(R"({"approval_action":"REJECT","from_status":"pending_review","reject_reason":"duplicate"})")
            << u"pending_review \u2192 reject \u2022 reason: duplicate"_s;
        // This row fixes the order of the parts. A missing from_status shows as "pending" once
        // to_status is known, and the submitter's level 0 is left out while the approver's level 5
        // shows as (L5).
        QTest::newRow("approval: every fact")
            << q(R"({"approval_action":"approve","incident_id":"41","incident_nic":"N-9","approved_by_name":"Dana","approved_by_level":5,"submitted_by_name":"Kim","submitted_by_level":0,"to_status":"approved"})")
            << u"Incident #41 \u2022 NIC N-9 \u2022 approved by Dana (L5) \u2022 submitter Kim "
               u"\u2022 pending \u2192 approved"_s;
        // The action by itself is not a fact worth a line, so the summary falls back to the
        // compact JSON of the whole details value.
        QTest::newRow("approval without facts falls through")
            << q(R"({"approval_action":"approve","x":1})")
            << u"{\"approval_action\":\"approve\",\"x\":1}"_s;
        // A bare JSON text goes through the same fallback and therefore keeps its quotes.
        QTest::newRow("plain text details") << q(R"("reset by hand")") << u"\"reset by hand\""_s;
        // JSON null gives an empty line, not the word null.
        QTest::newRow("null") << q("null") << QString();
    }
    void detailsSummary()
    {
        QFETCH(QString, details);
        QFETCH(QString, summary);
        const Json d = Json::parse(details.toStdString());
        QCOMPARE(AuditChangeLog::detailsSummary(&d), summary);
    }

    // Checks both sides of the fallback's length limit: 221 characters are cut, 220 are shown
    // whole.
    void jsonFallbackCutAt220()
    {
        // {"a":"..."} is 8 characters around the text.
        const std::string text(221 - 8, 'x');
        // A braced list holding one name and value pair becomes a JSON object, here with 213
        // letters as the value of "a".
        const Json d = Json{{"a", text}};
        // Confirms the arithmetic before it is relied on. The text is plain ASCII, so bytes in the
        // dump and characters in the QString count the same.
        QCOMPARE(QString::fromStdString(d.dump()).size(), 221);
        const QString line = AuditChangeLog::detailsSummary(&d);
        // The cut falls on the raw JSON, so the closing brace is the one character lost before the
        // dots are added.
        QCOMPARE(line, QString::fromStdString(d.dump()).left(220) + u"..."_s);
        // 212 letters and the 8 around them make exactly 220, so no dots are expected.
        const Json exact = Json{{"a", std::string(220 - 8, 'x')}};
        QCOMPARE(AuditChangeLog::detailsSummary(&exact), QString::fromStdString(exact.dump()));
    }

    void entryLines_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("lines"); // label, time, by, target, entity, summary
        QTest::newRow("bare entry")
            << q(R"({"actor_user_id":12})")
            << QStringList{u"change"_s,         QString(),     u"By User #12 (L0)"_s,
                           u"Target: \u2014"_s, u"Entity: "_s, QString()};
        // action_display wins over action, names win over ids, a level given as text is read, and
        // the summary is trimmed.
        QTest::newRow("names and ids")
            << q(R"({"action_display":"User saved","action":"save_user","created_at":"2026-12-01 10:00","actor_name":"Ann","actor_level":"5","target_name":"Bob","entity_type":"user","entity_id":9,"summary":"  changed level "})")
            << QStringList{u"User saved"_s,  u"2026-12-01 10:00"_s,      u"By Ann (L5)"_s,
                           u"Target: Bob"_s, u"Entity: user \u2022 9"_s, u"changed level"_s};
        // With no actor_name, the name comes from approved_by_name in the details. A target id
        // without a name changes the label to "Target user", and a missing summary is built from
        // the details as in detailsSummary(). The expected level is L0 here although actor_level
        // is 5.0.
        QTest::newRow("action, details name, target id")
            << q(R"({"action":"approve","actor_level":5.0,"target_user_id":33,"entity_type":"incident","details":{"approved_by_name":"Dana","approval_action":"approve","incident_id":4}})")
            << QStringList{u"approve"_s,          QString(),
                           u"By Dana (L0)"_s,     u"Target user: #33"_s,
                           u"Entity: incident"_s, u"Incident #4 \u2022 approved by Dana"_s};
    }
    void entryLines()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, lines);
        const auto v = AuditChangeLog::entryView(Json::parse(entry.toStdString()));
        // The order must match the column's order, or the comparison pairs the wrong lines. The
        // extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((QStringList{v.label, v.createdAt, v.byLine, v.targetLine, v.entityLine,
                              v.summaryLine}),
                 lines);
    }

    // ---- filter report ----

    void recentChoices()
    {
        // Three of the seven entries have a usable id. Zero, negative, non-numeric and missing ids
        // are dropped, while "12" is read from text and a null id gives way to incident_id.
        const QList<Json> incidents{
            j(R"({"incident_id":77})"),
            j(R"({"id":"12","type":" Fire ","city":"Erie","nic":"N-12","time":"10:05"})"),
            j(R"({"id":0,"type":"x"})"),
            j(R"({"id":-3})"),
            j(R"({"id":"abc"})"),
            j(R"({"type":"no id"})"),
            j(R"({"id":null,"incident_id":"5"})"),
        };
        const auto choices = FilterReport::recentChoices(incidents);
        QCOMPARE(choices.size(), 3);
        QCOMPARE(choices[0], (RecentIncidentChoice{77, u"Incident \u2022 Unknown City \u2022 #77"_s,
                                                   u"Incident ID 77"_s}));
        QCOMPARE(choices[1], (RecentIncidentChoice{12, u"Fire \u2022 Erie \u2022 N-12"_s,
                                                   u"10:05 \u2022 ID 12"_s}));
        QCOMPARE(choices[2].id, 5);

        // A selection still in the list is kept. A vanished or absent one moves to the first
        // choice, here 77, and an empty list leaves nothing selected.
        QCOMPARE(FilterReport::keepSelection(12, choices), std::optional<qint64>(12));
        QCOMPARE(FilterReport::keepSelection(99, choices), std::optional<qint64>(77));
        QCOMPARE(FilterReport::keepSelection(std::nullopt, choices), std::optional<qint64>(77));
        QCOMPARE(FilterReport::keepSelection(12, {}), std::nullopt);
        // An unknown id gives a default-constructed choice, so a caller gets blank values and no
        // error.
        QCOMPARE(FilterReport::choiceFor(choices, 4), RecentIncidentChoice{});
    }

    void yn_data()
    {
        // The value column holds JSON text. That is why the text "1" carries escaped quotes and
        // the number 1 does not.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("true") << u"true"_s << u"Y"_s;
        QTest::newRow("1") << u"1"_s << u"Y"_s;
        QTest::newRow("1.0") << u"1.0"_s << u"Y"_s;
        QTest::newRow("text 1") << u"\"1\""_s << u"Y"_s;
        QTest::newRow("TRUE text") << u"\"TRUE\""_s << u"Y"_s;
        QTest::newRow("false") << u"false"_s << u"N"_s;
        QTest::newRow("0") << u"0"_s << u"N"_s;
        QTest::newRow("text 0") << u"\"0\""_s << u"N"_s;
        QTest::newRow("no") << u"\"no\""_s << u"N"_s;
        // The number is compared with 1 and not merely tested for being non-zero, so 2 counts as
        // no.
        QTest::newRow("2") << u"2"_s << u"N"_s;
        QTest::newRow("null") << u"null"_s << u"N"_s;
    }
    void yn()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        const Json v = Json::parse(value.toStdString());
        QCOMPARE(FilterReport::yn(&v), shown);
        // A null pointer stands for a field the row does not have and reads as N. The check does
        // not depend on the data row and simply repeats with each.
        QCOMPARE(FilterReport::yn(nullptr), u"N"_s);
    }

    void reportView()
    {
        // The input mixes numbers, text numbers and several spellings of yes and no, and puts a
        // non-object among the rows, to show that one odd value does not spoil the report.
        const auto v = FilterReport::reportView(j(R"({
            "incident":{"id":77,"type":"Fire","county_name":"Erie"},
            "summary":{"users_total":120,"users_with_match":"40","push_targets":31,"blocked_quiet_pager":2},
            "rows":[{"user_id":5,"login":"kim","allow_email":1,"allow_push":"TRUE","allow_pager":"0"},
                    "junk",
                    {"login":"anon"}]})"));
        QCOMPARE(v.incidentLine, u"Incident #77"_s);
        QCOMPARE(v.typeCountyLine, u"Fire \u2022 Erie"_s);
        QStringList summary;
        // Joins each label and value into one text so that a single comparison covers wording,
        // values and order.
        for (const auto& [label, value] : v.summary) {
            summary << label + u'=' + value;
        }
        // Counters the reply does not carry appear as 0 and are not left out, so the list keeps
        // its eleven lines. The text "40" is read as a number.
        QCOMPARE(summary,
                 (QStringList{u"Users evaluated=120"_s, u"Users matched=40"_s, u"Email targets=0"_s,
                              u"Push targets=31"_s, u"Pager targets=0"_s, u"Blocked by filters=0"_s,
                              u"Blocked: email toggle=0"_s, u"Blocked: pager toggle=0"_s,
                              u"Blocked: quiet push=0"_s, u"Blocked: quiet email=0"_s,
                              u"Blocked: quiet pager=2"_s}));
        // The count includes the "junk" entry, while the lines below leave it out: 3 rows counted,
        // 2 shown.
        QCOMPARE(v.rowCount, 3);
        // A row without user_id shows as #0, and its missing permissions read as N, the same
        // answer yn() gives for a null pointer.
        QCOMPARE(v.rows,
                 (QList<FilterReport::RowLine>{{u"#5 kim"_s, u"email:Y push:Y pager:N"_s},
                                               {u"#0 anon"_s, u"email:N push:N pager:N"_s}}));

        // A summary that is a list and rows that are a map are treated as empty. The first counter
        // still exists and shows 0, and the missing incident id becomes a dash.
        const auto bare = FilterReport::reportView(j(R"({"summary":[1],"rows":{}})"));
        QCOMPARE(bare.incidentLine, u"Incident #-"_s);
        QCOMPARE(bare.summary.first().second, u"0"_s);
        QCOMPARE(bare.rowCount, 0);
    }

    // ---- transcription review ----

    void itemReading_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("teamsSent");
        QTest::addColumn<QString>("shouldPost"); // as the sheet sends it
        QTest::addColumn<bool>("reviewed");
        // The id is read from text, and the short answers Y and n and the word yes are all
        // understood.
        QTest::newRow("id as text, Y, n")
            << q(R"({"id":"42","teams_sent":"Y","review":{"should_post":"n","reviewed":"yes"}})")
            << qint64(42) << true << u"0"_s << true;
        // A fractional id is cut, not rounded: 7.9 becomes 7. An empty answer remains unset.
        QTest::newRow("number 1, empty answer")
            << q(R"({"id":7.9,"teams_sent":1,"review":{"should_post":""}})") << qint64(7) << true
            << QString() << false;
        // A word that is neither yes nor no leaves the answer unset, so it is not mistaken for a
        // No.
        QTest::newRow("true, unknown word")
            << q(R"({"id":3,"teams_sent":true,"review":{"should_post":"maybe","reviewed":0}})")
            << qint64(3) << true << QString() << false;
        QTest::newRow("no, yes")
            << q(R"({"id":3,"teams_sent":"no","review":{"should_post":"TRUE"}})") << qint64(3)
            << false << u"1"_s << false;
        // The number 0 is a real No and gives "0", which has to stay distinct from the empty text
        // of an unset answer.
        QTest::newRow("0, number answer")
            << q(R"({"id":3,"teams_sent":0,"review":{"should_post":0}})") << qint64(3) << false
            << u"0"_s << false;
        // A review of the wrong kind is read as if there were none, and the rest of the item is
        // still used.
        QTest::newRow("absent, review not a map")
            << q(R"({"id":3,"review":["x"]})") << qint64(3) << false << QString() << false;
        // An id that is no number becomes 0, the value that itemsFromReply() drops in the next
        // test.
        QTest::newRow("review a text")
            << q(R"({"id":"x","review":"done"})") << qint64(0) << false << QString() << false;
    }
    void itemReading()
    {
        QFETCH(QString, item);
        QFETCH(qint64, id);
        QFETCH(bool, teamsSent);
        QFETCH(QString, shouldPost);
        QFETCH(bool, reviewed);
        const auto read = TranscriptionReviewItem::fromJson(Json::parse(item.toStdString()));
        QCOMPARE(read.id, id);
        QCOMPARE(read.teamsSent, teamsSent);
        // The sheet works with three texts: "1" for yes, "0" for no and an empty one for not
        // answered.
        QCOMPARE(TranscriptionReviewRules::yesNoValue(read.review.shouldPost), shouldPost);
        QCOMPARE(read.review.reviewed, reviewed);
        QCOMPARE(TranscriptionReviewRules::labelFor(TranscriptionReviewRules::yesNoChoices(),
                                                    shouldPost),
                 shouldPost.isEmpty() ? u"Not set"_s : (shouldPost == u"1"_s ? u"Yes"_s : u"No"_s));
    }

    void listReplyDropsBadEntries()
    {
        // Two of the six entries survive, with ids 2 and 9. Zero, a bare text, a non-numeric id
        // and an empty map are left out, and the order is kept.
        const auto items = TranscriptionReviewRules::itemsFromReply(
            j(R"({"transcriptions":[{"id":2},{"id":0},"x",{"id":"abc"},{},{"id":"9"}]})"));
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].id, 2);
        QCOMPARE(items[1].id, 9);
        // A map in place of the list, or no list at all, gives an empty result.
        QVERIFY(TranscriptionReviewRules::itemsFromReply(j(R"({"transcriptions":{}})")).isEmpty());
        QVERIFY(TranscriptionReviewRules::itemsFromReply(j(R"({})")).isEmpty());
    }

    void reviewMapOfAnUntouchedSheet()
    {
        const auto item = TranscriptionReviewItem::fromJson(
            j(R"({"id":8,"transcript":" Engine 4 respond ","matched_category":"structure_fire"})"));
        const auto sheet = TranscriptionReviewRules::initialSheet(item);
        // A category outside the choices shows as the first choice but is still sent.
        QCOMPARE(TranscriptionReviewRules::labelFor(TranscriptionReviewRules::categoryChoices(),
                                                    sheet.category),
                 u"Unspecified"_s);
        // The dumps are compared as text, so the order of the keys is checked along with the
        // values. Unanswered fields are sent as empty texts and not left out, and the transcript
        // is trimmed in both places.
        QCOMPARE(
            QString::fromStdString(TranscriptionReviewRules::reviewMap(item, sheet).dump()),
            q(R"({"transcription_id":8,"original_transcript":"Engine 4 respond","corrected_transcript":"Engine 4 respond","corrected_category":"structure_fire","primary_department":"","mutual_aid_departments":"","should_post":"","tone_gate_correct":"","notes":""})"));

        // Editing a copy keeps the untouched sheet as the starting point. original_transcript must
        // still come from the item and not from the edited text.
        auto edited = sheet;
        edited.transcript = u"  Engine 4\nrespond  "_s;
        edited.shouldPost = u"1"_s;
        edited.toneGateCorrect = u"0"_s;
        edited.notes = u" late "_s;
        const Json map = TranscriptionReviewRules::reviewMap(item, edited);
        // Trimming takes only the outer blanks, so the line break inside the transcript survives.
        // In the raw literal \n is the JSON escape, which is also how dump() writes it.
        QCOMPARE(
            QString::fromStdString(map.dump()),
            q(R"({"transcription_id":8,"original_transcript":"Engine 4 respond","corrected_transcript":"Engine 4\nrespond","corrected_category":"structure_fire","primary_department":"","mutual_aid_departments":"","should_post":"1","tone_gate_correct":"0","notes":"late"})"));
    }

    void filterAndCounts()
    {
        QList<TranscriptionReviewItem> items;
        for (int i = 1; i <= 10; ++i) {
            TranscriptionReviewItem item;
            item.id = i;
            // Items 1 to 3 are reviewed and 4 to 10 are not, which gives the counts 3 and 7 below.
            item.review.reviewed = i <= 3;
            items << item;
        }
        QCOMPARE(TranscriptionReviewRules::filtered(items, u"reviewed"_s).size(), 3);
        QCOMPARE(TranscriptionReviewRules::filtered(items, u"unreviewed"_s).size(), 7);
        // An unknown filter name behaves like "unreviewed": the first item left is number 4.
        QCOMPARE(TranscriptionReviewRules::filtered(items, u"other"_s).first().id, 4);
        QCOMPARE(TranscriptionReviewRules::filtered(items, u"all"_s), items);
    }

    // ---- settings links ----

    void actionLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << u"https://sponsor.example.net/offer?x=1"_s << true;
        QTest::newRow("http") << u"http://example.org"_s << true;
        QTest::newRow("mailto") << u"mailto:ads@example.org"_s << true;
        // Blanks around a link are tolerated, while the blank inside the host in the last row is
        // not.
        QTest::newRow("padded") << u"  https://example.org  "_s << true;
        // An empty link passes, so a setting may be left without one.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("no scheme") << u"example.org"_s << false;
        // An accepted scheme is not enough. A web link also needs a host, and the mailto row below
        // needs a recipient.
        QTest::newRow("https without host") << u"https://"_s << false;
        QTest::newRow("mailto without recipient") << u"mailto:"_s << false;
        QTest::newRow("blank inside") << u"https://exa mple.org"_s << false;
    }
    void actionLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, allowed);
        QCOMPARE(SystemConfigRules::isAllowedActionLink(link), allowed);
        SystemSettingsSnapshot values;
        // The other two links are valid, so a reported problem can only come from the splash link.
        values.adUrl = u"https://ok.example"_s;
        values.adLoginUrl = u"mailto:a@b.c"_s;
        values.adSplashUrl = link;
        const auto problem = SystemConfigRules::linkProblem(values);
        QCOMPARE(problem.has_value(), !allowed);
        if (problem) {
            // The message has to begin with the name of the field, so the user can tell which of
            // the three links to correct.
            QVERIFY(problem->startsWith(u"Splash action URL"_s));
        }
    }
};

// Runs the tests with a core application and no GUI. The include that follows is needed because
// the Q_OBJECT class is defined in this .cpp, so its moc output must be compiled here.
QTEST_GUILESS_MAIN(TestAdminToolsCore)
#include "test_admin_tools_core.moc"
