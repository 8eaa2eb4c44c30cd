// Lenient reading of the incident record and the body of its update.
#include "backend/zel_incident.h"

// QCOMPARE of two JSON values weighs QTest's qfloat16 overload, which needs the whole type.
#include <QFloat16>
#include <QTest>

namespace {
Json j(const char* text)
{
    return Json::parse(text);
}
QString opt(const std::optional<QString>& v)
{
    return v ? *v : QStringLiteral("<none>");
}
} // namespace

// QTest calls each slot, and where a slot X has a partner X_data(), it fills the table first and
// X() runs once per row. Most tests go from JSON through ZelIncident::fromJson(); the updateJson
// ones go on to toUpdateJson(), the body sent back.
class TestZelIncident : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void minimalRecord()
    {
        // The id comes as text under the second key, so this also checks that "42" becomes the
        // number 42.
        const auto r = ZelIncident::fromJson(j(R"({"incident_id":"42"})"));
        QCOMPARE(r.id, 42);
        // Optional members stay without a value when their key is missing, so a caller can tell
        // "not sent" from 0, false or blank.
        QVERIFY(!r.time && !r.street && !r.lat && !r.dispatcherId && !r.canEdit &&
                !r.respondingDepartments);
        QVERIFY(!r.photoAttachments && !r.audioAttachments && !r.audioRecommendations &&
                !r.clearDepartments);
        QVERIFY(r.approvalReasonMessages.isEmpty());
        // These members are not optional: without an error_tracking object they read as false and
        // 0.
        QCOMPARE(r.level6Access, false);
        QCOMPARE(r.errorFlagged, false);
        QCOMPARE(r.dispatcherErrorCount, 0);
        QCOMPARE(r.approverErrorCount, 0);
    }

    void keyPrecedence_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("street");
        QTest::newRow("id before incident_id")
            << R"({"id":7,"incident_id":9})" << qint64(7) << "<none>";
        // A null counts as a missing key, so reading goes on to incident_id and gives 9.
        QTest::newRow("null id falls through")
            << R"({"id":null,"incident_id":9})" << qint64(9) << "<none>";
        // The key is chosen before its text is trimmed: the blank street is taken, trims to
        // nothing and gives no value, and "Main St" is never looked at.
        QTest::newRow("blank street hides address")
            << R"({"street":"  ","address":"Main St"})" << qint64(0) << "<none>";
        QTest::newRow("null street gives address")
            << R"({"street":null,"address":" Main St "})" << qint64(0) << "Main St";
        // A fraction is not cut to 12; a number that is not whole gives 0.
        QTest::newRow("fraction id is 0") << R"({"id":12.5})" << qint64(0) << "<none>";
        QTest::newRow("text id with blanks") << R"({"id":" 12 "})" << qint64(12) << "<none>";
        // Blanks around digits are accepted, as in the row above, but a decimal point makes the
        // text unreadable as an integer, even with a zero fraction.
        QTest::newRow("text 12.0 is 0") << R"({"id":"12.0"})" << qint64(0) << "<none>";
    }
    void keyPrecedence()
    {
        QFETCH(QString, json);
        QFETCH(qint64, id);
        QFETCH(QString, street);
        const auto r = ZelIncident::fromJson(Json::parse(json.toStdString()));
        QCOMPARE(r.id, id);
        QCOMPARE(opt(r.street), street);
    }

    // For an optional integer, a key that is there but unreadable differs from a null one: "abc"
    // gives a value of 0, null gives no value.
    void integersWhenThere()
    {
        QCOMPARE(ZelIncident::fromJson(j(R"({"dispatcher_id":"abc"})")).dispatcherId,
                 std::optional<qint64>(0));
        QCOMPARE(ZelIncident::fromJson(j(R"({"dispatcher_id":null})")).dispatcherId, std::nullopt);
        QCOMPARE(ZelIncident::fromJson(j(R"({"approvedByLevel":"4"})")).approvedByLevel,
                 std::optional<qint64>(4));
    }

    void flags_data()
    {
        QTest::addColumn<QString>("canEdit"); // JSON value, or "" for absent
        QTest::addColumn<int>("expected");    // -1 none, 0 false, 1 true
        QTest::newRow("text 1") << R"("1")" << 1;
        QTest::newRow("number 1") << "1" << 1;
        QTest::newRow("TRUE") << R"("TRUE")" << 1;
        QTest::newRow("true") << "true" << 1;
        // Only the forms above are true here. "yes" is false for can_edit, although level6_access
        // in errorTracking_data() accepts it.
        QTest::newRow("yes") << R"("yes")" << 0;
        // Flag text is not trimmed, unlike ids: " 12 " reads as 12, but " 1" is not "1".
        QTest::newRow("blank before 1") << R"(" 1")" << 0;
        QTest::newRow("1.0") << "1.0" << 0;
        QTest::newRow("absent") << "" << -1;
    }
    void flags()
    {
        QFETCH(QString, canEdit);
        QFETCH(int, expected);
        // The cell is pasted in as raw JSON, so its quotes matter: "1" with quotes tests a text, 1
        // without them a number. An empty cell becomes a record without the key.
        const auto text = canEdit.isEmpty() ? QStringLiteral("{}")
                                            : QStringLiteral("{\"can_edit\":%1}").arg(canEdit);
        const auto r = ZelIncident::fromJson(Json::parse(text.toStdString()));
        // Folds the three states into one int, so that a missing flag (-1) cannot pass for a false
        // one (0).
        QCOMPARE(r.canEdit ? int(*r.canEdit) : -1, expected);
    }

    void errorTracking_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("level6");
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<qint64>("dispatcherErrors");
        // Unlike can_edit, level6_access is trimmed and takes "yes" in any case; the count "3" is
        // converted from text.
        QTest::newRow("Yes with blanks, counts as text")
            << R"({"error_tracking":{"level6_access":" Yes ","error_flagged":1,"dispatcher_error_count":"3"}})"
            << true << true << qint64(3);
        // An array in place of the object is treated like a missing one instead of failing the
        // whole record.
        QTest::newRow("not an object")
            << R"({"error_tracking":[1]})" << false << false << qint64(0);
        QTest::newRow("missing") << R"({})" << false << false << qint64(0);
        QTest::newRow("flag false, null")
            << R"({"error_tracking":{"level6_access":false,"error_flagged":null}})" << false
            << false << qint64(0);
    }
    void errorTracking()
    {
        QFETCH(QString, json);
        QFETCH(bool, level6);
        QFETCH(bool, flagged);
        QFETCH(qint64, dispatcherErrors);
        const auto r = ZelIncident::fromJson(Json::parse(json.toStdString()));
        QCOMPARE(r.level6Access, level6);
        QCOMPARE(r.errorFlagged, flagged);
        QCOMPARE(r.dispatcherErrorCount, dispatcherErrors);
    }

    // Mixes good and bad elements in each list: a bad element is dropped alone and its neighbours
    // are kept.
    void lists()
    {
        const auto r = ZelIncident::fromJson(j(
            R"({)"
            R"("lat": 42.9,)"
            R"("approval_reason_messages": ["a", " a ", "", null, "b", 3],)"
            R"("responding_departments": ["Engine 1", "  ", {"name":"Ladder 2","code":"L2"}, 5],)"
            R"("photo_attachments": [1, "x"],)"
            R"("audio_attachments": [{"attachment_id":"8","audio_url":" http://a/1.mp3 "}, 3],)"
            R"("audio_recommendations": [{"id":4,"reasons":[" near ", null, "", "near"],"source":"x"}])"
            R"(})"));
        // The JSON number is kept as text, which is also how updateJson() expects coordinates to
        // be sent back.
        QCOMPARE(opt(r.lat), QStringLiteral("42.9"));
        // A null element is dropped, never read as the word "null".
        QCOMPARE(r.approvalReasonMessages,
                 (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("3")}));
        // A failed QVERIFY returns from the test, so the optional is not dereferenced below when
        // it is empty.
        QVERIFY(r.respondingDepartments);
        // Two of four elements remain: the blank text is dropped, and so is 5, which is neither a
        // text nor an object.
        QCOMPARE(r.respondingDepartments->size(), 2);
        // A bare name is turned into an object that uses the name as its code too, so both kinds
        // of element end up in the same shape.
        QCOMPARE(r.respondingDepartments->at(0),
                 (Json{{"name", "Engine 1"}, {"code", "Engine 1"}}));
        QCOMPARE(r.respondingDepartments->at(1), (Json{{"name", "Ladder 2"}, {"code", "L2"}}));
        QVERIFY(!r.photoAttachments);
        QVERIFY(r.audioAttachments);
        QCOMPARE(r.audioAttachments->size(), 1);
        QCOMPARE(r.audioAttachments->at(0).id, 8);
        QCOMPARE(opt(r.audioAttachments->at(0).audioUrl), QStringLiteral("http://a/1.mp3"));
        QVERIFY(r.audioRecommendations);
        // Reasons keep repeats: " near " and "near" both stay after trimming, while null and ""
        // go. The approval messages above instead fold "a" and " a " into one.
        QCOMPARE(r.audioRecommendations->at(0).reasons,
                 std::optional<QStringList>(
                     QStringList{QStringLiteral("near"), QStringLiteral("near")}));
    }

    // Each row reaches "nothing usable" in another way, and all must end the same, so there is no
    // expected column.
    void emptyListsHaveNoValue_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("empty lists")
            << R"({"photo_attachments":[],"responding_departments":[],"approval_reason_messages":"a"})";
        QTest::newRow("blank texts, no objects")
            << R"({"photo_attachments":[1,"x"],"responding_departments":[" ",""]})";
        // A lone text is not taken as a list of one, though the same "Engine 1" inside an array
        // would be a valid department.
        QTest::newRow("not lists")
            << R"({"photo_attachments":{"a":1},"responding_departments":"Engine 1"})";
    }
    void emptyListsHaveNoValue()
    {
        QFETCH(QString, json);
        const auto r = ZelIncident::fromJson(Json::parse(json.toStdString()));
        QVERIFY(!r.photoAttachments);
        QVERIFY(!r.respondingDepartments);
        QVERIFY(r.approvalReasonMessages.isEmpty());
    }

    void updateJson_data()
    {
        QTest::addColumn<QString>("json"); // the record read from JSON, then changed as below
        QTest::addColumn<QString>("updateText");
        QTest::addColumn<QString>("expected");
        // One trimmed update text fills two keys and brings post_to_facebook with it; the next row
        // shows that a blank text adds none of the three.
        QTest::newRow("update only")
            << R"({"id":5})"
            << " Units clear "
            << R"({"id":5,"new_update":"Units clear","update_text":"Units clear","post_to_facebook":true})";
        QTest::newRow("blank update and audio send nothing") << R"({"id":5,"audio_url":"  "})"
                                                             << "   "
                                                             << R"({"id":5})";
        // Values read leniently go out in one type each: id "6" as 6, lat 42.9 as "42.9", can_edit
        // "1" as true. The notes and approved_at are read but not sent.
        QTest::newRow("coordinates stay text, ints and flags typed")
            << R"({"id":"6","lat":42.9,"lon":"-71.1","dispatcher_id":"9","can_edit":"1","notes":"n","approved_at":"x"})"
            << ""
            << R"({"id":6,"lat":"42.9","lon":"-71.1","dispatcher_id":9,"can_edit":true})";
        QTest::newRow("audio five times")
            << R"({"id":1,"scanner_audio_url":" http://a/b.mp3 "})"
            << ""
            << R"({"id":1,"audio_url":"http://a/b.mp3","scanner_audio_url":"http://a/b.mp3","attachment_url":"http://a/b.mp3","audio_attachment_url":"http://a/b.mp3","raw_audio_url":"http://a/b.mp3"})";
    }
    void updateJson()
    {
        QFETCH(QString, json);
        QFETCH(QString, updateText);
        QFETCH(QString, expected);
        auto r = ZelIncident::fromJson(Json::parse(json.toStdString()));
        if (!updateText.isNull()) {
            r.updateText = updateText;
        }
        // Compares the dumped text, so the order of keys and the type of each value count: 6 and
        // "6" would differ.
        QCOMPARE(QString::fromStdString(r.toUpdateJson().dump()), expected);
    }

    // Built by hand because fromJson() gives no value for an empty department list, so a list that
    // is present but empty cannot come from reading.
    void updateJsonDepartments()
    {
        ZelIncident r;
        r.id = 3;
        // A set optional holding a null QString is still a value: it is sent as "" and not left
        // out.
        r.respondingAgency = QString();
        r.respondingDepartments = QList<Json>{};
        // Sent as the number 1, not as true; when false, the key is left out altogether, as
        // checked below.
        r.clearDepartments = true;
        QCOMPARE(
            QString::fromStdString(r.toUpdateJson().dump()),
            QStringLiteral(
                R"({"id":3,"responding_agency":"","responding_departments":[],"clear_departments":1})"));
        r.clearDepartments = false;
        QVERIFY(!r.toUpdateJson().contains("clear_departments"));
    }
};

QTEST_GUILESS_MAIN(TestZelIncident)
#include "test_zel_incident.moc"
