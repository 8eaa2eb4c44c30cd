// The moderation queue's records: how each field is read from loose JSON, the display getters,
// and what the photo and clip rows compute from them.
#include "admin/approval_models.h"

#include <QTest>
#include <QUrl>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
Json parse(const char* text)
{
    return Json::parse(text);
}
} // namespace

// The records are built straight from JSON literals, with no server or window. The data tables fix
// the reading rules, and the later tests cover what is computed from the fields.
class TestApprovalModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void incidentFields_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // Keeps the table to one line for each case. The expected value is text whatever the type
        // of the field, so ids, flags and lists can share one column.
        auto row = [](const char* name, const char* item, const char* field, const QString& v) {
            QTest::newRow(name) << QByteArray(item) << QString::fromLatin1(field) << v;
        };
        row("id from incident_id", R"({"incident_id":42})", "id", u"42"_s);
        // An empty text counts as found: the search ends at "id" and the result is 0, although
        // incident_id holds 42. The next row shows that null is treated as absent and lets the
        // search go on.
        row("empty id stops the search", R"({"id":"","incident_id":42})", "id", u"0"_s);
        row("null id goes on", R"({"id":null,"incident_id":"42"})", "id", u"42"_s);
        row("dispatcher id text with blanks", R"({"dispatcher_id":" 12 "})", "dispatcherId",
            u"12"_s);
        // A JSON number written with a fraction part is refused as an id even when its value is
        // whole, so 12.0 gives 0 and not 12.
        row("dispatcher id 12.0 is no integer", R"({"dispatcher_id":12.0})", "dispatcherId",
            u"0"_s);
        row("dispatcher id 7.5 text", R"({"dispatcher_id":"7.5"})", "dispatcherId", u"0"_s);
        row("username third key", R"({"dispatcher":"dx"})", "dispatcherUsername", u"dx"_s);
        // Names stop at an empty first key just as ids do, so "dx" is not used here.
        row("username empty first key stops", R"({"dispatcher_username":"","dispatcher":"dx"})",
            "dispatcherUsername", u""_s);
        row("realname second key", R"({"realname":null,"dispatcher_name":"  Ann "})",
            "dispatcherRealname", u"Ann"_s);
        row("number as text", R"({"zipcode":14850})", "zipcode", u"14850"_s);
        row("flag YES", R"({"approval_lock_mine":"YES"})", "approvalLockMine", u"true"_s);
        // Text flags are trimmed and compared without regard to case, as this row and YES above
        // show.
        row("flag padded true", R"({"approval_lock_mine":" true "})", "approvalLockMine",
            u"true"_s);
        row("flag number 1", R"({"approval_lock_mine":1})", "approvalLockMine", u"true"_s);
        row("flag no", R"({"approval_lock_mine":"no"})", "approvalLockMine", u"false"_s);
        row("flag number 0", R"({"approval_lock_mine":0})", "approvalLockMine", u"false"_s);
        // Only 1 counts as true among the numbers tried here; the usual rule that anything but
        // zero is true does not hold.
        row("flag number 2", R"({"approval_lock_mine":2})", "approvalLockMine", u"false"_s);
        row("flag absent", R"({})", "approvalLockMine", u"false"_s);
        row("ondrel flag", R"({"post_to_ondrel":"1"})", "postToOndrel", u"true"_s);
        // Empty and null entries are dropped, texts are trimmed and the number 5 becomes "5". The
        // two that remain are joined with a bar for the comparison.
        row("reasons", R"({"approval_reason_messages":[""," Night call ",5,null]})", "reasons",
            u"Night call|5"_s);
        row("reasons not a list", R"({"approval_reason_messages":"Night call"})", "reasons", u""_s);
    }
    void incidentFields()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const auto r = PendingApprovalIncident::fromJson(Json::parse(item.constData()));
        const auto flag = [](bool b) { return b ? u"true"_s : u"false"_s; };
        // Maps the field names used in the table to what was read. A field named in a new data row
        // needs an entry here, because value() returns an empty text for an unknown key.
        const QHash<QString, QString> read = {{u"id"_s, QString::number(r.id)},
                                              {u"dispatcherId"_s, QString::number(r.dispatcherId)},
                                              {u"dispatcherUsername"_s, r.dispatcherUsername},
                                              {u"dispatcherRealname"_s, r.dispatcherRealname},
                                              {u"zipcode"_s, r.zipcode},
                                              {u"approvalLockMine"_s, flag(r.approvalLockMine)},
                                              {u"postToOndrel"_s, flag(r.postToOndrel)},
                                              {u"reasons"_s, r.approvalReasonMessages.join(u'|')}};
        QCOMPARE(read.value(field), expected);
    }

    void incidentGetters_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("dispatcher");
        QTest::addColumn<QString>("lockHolder");
        // Street, city and state are joined with commas, but the zip follows the state after a
        // blank. The real name wins over the login and the id, and the lock holder's name wins
        // over id 9.
        QTest::newRow("everything")
            << QByteArray(R"({"street":" 1 Main St ","city":"Ithaca","state":"NY","zipcode":"14850",
                "realname":"Ann Lee","dispatcher_username":"alee","dispatcher_id":3,
                "approval_lock_user_name":"Bo","approval_lock_user_id":9})")
            << u"1 Main St, Ithaca, NY 14850"_s << u"Ann Lee"_s << u"Bo"_s;
        // Missing parts leave no stray comma or blank behind. Without a real name the trimmed
        // login is shown, and a lock with only an id becomes "User #12".
        QTest::newRow("city and state") << QByteArray(R"({"city":"C","state":"T",
                "dispatcher_username":" alee ","approval_lock_user_id":12})")
                                        << u"C, T"_s << u"alee"_s << u"User #12"_s;
        // With neither name nor login the dispatcher's id is used, here read from the text "7". A
        // lock without name or id falls back to "Another admin".
        QTest::newRow("zip alone") << QByteArray(R"({"zipcode":"Z","dispatcher_id":"7"})") << u"Z"_s
                                   << u"User #7"_s << u"Another admin"_s;
        // A street of blanks counts as missing, so the address is a dash and not an empty line.
        QTest::newRow("nothing") << QByteArray(R"({"street":"  "})") << u"\u2014"_s << u"\u2014"_s
                                 << u"Another admin"_s;
    }
    void incidentGetters()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, address);
        QFETCH(QString, dispatcher);
        QFETCH(QString, lockHolder);
        const auto r = PendingApprovalIncident::fromJson(Json::parse(item.constData()));
        QCOMPARE(r.displayAddress(), address);
        QCOMPARE(r.dispatcherDisplay(), dispatcher);
        QCOMPARE(r.approvalLockDisplay(), lockHolder);
    }

    void photoRecord_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<qint64>("incidentId");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("uploader");
        // Three ids compete: 5 is the photo's own, 31 the top-level incident_id and 9 the nested
        // one. The top-level one wins, while the type is still taken from the nested object.
        QTest::newRow("top-level incident")
            << QByteArray(R"({"id":5,"incident_id":"31","incident":{"id":9,"type":"Fire"},
                "uploader_realname":"Cy","uploader_username":"cy1","uploaded_by":4})")
            << qint64(31) << u"Fire"_s << u"Cy"_s;
        // Without incident_id the nested id 9 is used; the photo's own id 5 must not be mistaken
        // for it.
        QTest::newRow("nested id")
            << QByteArray(R"({"id":5,"incident":{"id":9},"uploader_username":"cy1"})") << qint64(9)
            << u""_s << u"cy1"_s;
        // An "incident" that is a text and not an object is ignored, so its "9" does not become
        // the id.
        QTest::newRow("no incident at all")
            << QByteArray(R"({"id":5,"incident":"9","uploaded_by":4})") << qint64(0) << u""_s
            << u"User #4"_s;
        // The empty incident_id ends the search before the nested object is tried, giving 0 and
        // not 9.
        QTest::newRow("empty incident id stops")
            << QByteArray(R"({"id":5,"incident_id":"","incident":{"id":9}})") << qint64(0) << u""_s
            << u"Unknown"_s;
    }
    void photoRecord()
    {
        QFETCH(QByteArray, item);
        QFETCH(qint64, incidentId);
        QFETCH(QString, type);
        QFETCH(QString, uploader);
        const auto r = PendingPhotoApproval::fromJson(Json::parse(item.constData()));
        QCOMPARE(r.id, qint64(5));
        QCOMPARE(r.incidentId, incidentId);
        QCOMPARE(r.type, type);
        QCOMPARE(r.uploaderDisplay(), uploader);
    }

    void realReader_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("text") << QByteArray(R"("0.87")") << 0.87;
        QTest::newRow("padded text") << QByteArray(R"("  1e-2 ")") << 0.01;
        QTest::newRow("integer") << QByteArray("1") << 1.0;
        QTest::newRow("no number") << QByteArray(R"("high")") << 0.0;
        // Number words are limited to particular spellings: "inf" gives 0, while "-Infinity"
        // further down gives negative infinity.
        QTest::newRow("inf word is not ours") << QByteArray(R"("inf")") << 0.0;
        QTest::newRow("null") << QByteArray("null") << 0.0;
        // A JSON true is not converted to 1; a score has to be a number or a text that holds one.
        QTest::newRow("flag") << QByteArray("true") << 0.0;
        QTest::newRow("Infinity") << QByteArray(R"("-Infinity")") << -HUGE_VAL;
    }
    void realReader()
    {
        QFETCH(QByteArray, value);
        QFETCH(double, expected);
        const Json item = Json{{"best_score", Json::parse(value.constData())}};
        QCOMPARE(PendingAudioApproval::fromJson(item).bestScore, expected);
        // "NaN" is accepted as a real NaN and not turned into 0. Code that uses the score has to
        // expect it, as confidencePercent does by giving no value.
        QVERIFY(std::isnan(PendingAudioApproval::fromJson(Json{{"best_score", "NaN"}}).bestScore));
    }

    // A dispatch-audio suggestion names its dispatcher as the other records name a person, but
    // carries no id to fall back on.
    void audioDispatcher_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("dispatcher");
        QTest::newRow("real name first")
            << QByteArray(R"({"dispatcher_realname":" Ann Lee ","dispatcher_username":"alee"})")
            << u"Ann Lee"_s;
        QTest::newRow("blank real name, login")
            << QByteArray(R"({"dispatcher_realname":"  ","dispatcher_username":" alee "})")
            << u"alee"_s;
        // Neither id is used as a fallback, so the result is the plain word and not "User #7" as
        // for an incident or a photo.
        QTest::newRow("an id is no name")
            << QByteArray(R"({"dispatcher_id":7,"uploaded_by":7})") << u"Dispatcher"_s;
    }
    void audioDispatcher()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, dispatcher);
        QCOMPARE(PendingAudioApproval::fromJson(Json::parse(item.constData())).dispatcherDisplay(),
                 dispatcher);
    }

    void audioRecord()
    {
        // The incident id comes from the nested object because there is no top-level one. The text
        // "junk" among the candidates is skipped without leaving a gap, so the second candidate is
        // the one with id 2.
        const auto r = PendingAudioApproval::fromJson(parse(R"({
            "id":"8","incident":{"id":77,"type":"MVA","nic":" N-4 ","city":"Erie"},
            "dispatcher_realname":"","dispatcher_username":"",
            "candidates":[{"id":1,"call_id":900,"score":"0.5","is_best_match":"yes"},"junk",
                          {"id":2,"label":"  Engine 4 tones "}]})"));
        QCOMPARE(r.id, qint64(8));
        QCOMPARE(r.incidentId, qint64(77));
        QCOMPARE(r.nic, u"N-4"_s);
        QCOMPARE(r.dispatcherDisplay(), u"Dispatcher"_s);
        QCOMPARE(r.candidates.size(), 2);
        QCOMPARE(r.candidates[0].score, 0.5);
        QVERIFY(r.candidates[0].isBestMatch);
        // A candidate without a label is named by its call_id 900, not by its own id 1. A label,
        // once trimmed, takes precedence, and with neither the number is left out.
        QCOMPARE(r.candidates[0].displayLabel(), u"Candidate Clip #900"_s);
        QCOMPARE(r.candidates[1].displayLabel(), u"Engine 4 tones"_s);
        QCOMPARE(PendingAudioApprovalCandidate::fromJson(Json::object()).displayLabel(),
                 u"Candidate Clip"_s);
        // A single object in place of the list is not taken as a list of one.
        QVERIFY(PendingAudioApproval::fromJson(parse(R"({"candidates":{"id":1}})"))
                    .candidates.isEmpty());
    }

    void listsSkipWhatIsNoObject()
    {
        // Covers three shapes: a list with a number and a text mixed in, an object where a list
        // belongs, and, for "approvals", a key that is absent. The last two give an empty list and
        // not an error.
        const Json reply = parse(R"({"incidents":[{"id":1},3,"x",{"incident_id":2}],"photos":{}})");
        const auto incidents = approvalList<PendingApprovalIncident>(reply, "incidents");
        QCOMPARE(incidents.size(), 2);
        // The fourth entry of the reply ends up at index 1, and its id is found under incident_id.
        QCOMPARE(incidents[1].id, qint64(2));
        QVERIFY(approvalList<PendingPhotoApproval>(reply, "photos").isEmpty());
        QVERIFY(approvalList<PendingAudioApproval>(reply, "approvals").isEmpty());
    }

    void confidencePercent_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<int>("percent"); // -1: none
        // A score of zero or less means there is no confidence to show, which is not the same as 0
        // percent: 0.004 is positive and rounds to a real 0.
        QTest::newRow("zero") << 0.0 << -1;
        QTest::newRow("negative") << -0.2 << -1;
        // 0.005 is half a percent and rounds up to 1. At the other end 1.7 would be 170 and is
        // held at 100.
        QTest::newRow("half rounds up") << 0.005 << 1;
        QTest::newRow("below half") << 0.004 << 0;
        QTest::newRow("0.874") << 0.874 << 87;
        QTest::newRow("above one") << 1.7 << 100;
        QTest::newRow("NaN") << std::nan("") << -1;
    }
    void confidencePercent()
    {
        QFETCH(double, score);
        QFETCH(int, percent);
        // -1 can stand for "no value" because real results lie between 0 and 100.
        QCOMPARE(ApprovalMedia::confidencePercent(score).value_or(-1), percent);
    }

    void playbackAddresses_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("share");
        QTest::addColumn<QStringList>("expected");
        // raw=0 is changed to raw=1 in place and not added a second time. The audio address then
        // equals the share address, and the duplicate is dropped.
        QTest::newRow("share page asks for the raw clip once")
            << u""_s << u"https://x.org/v2/da.php?id=5&raw=0"_s
            << u"https://x.org/v2/da.php?id=5&raw=1"_s
            << QStringList{u"https://x.org/v2/da.php?id=5&raw=1"_s};
        // The direct clip is tried first and is left as it is. The page is recognised in spite of
        // its capitals, keeps them, and gains raw=1 at the end.
        QTest::newRow("raw first, then the page with raw added")
            << u"https://cdn.x.org/c/5.mp3"_s << u"https://x.org/V2/DA.php?id=5"_s << u""_s
            << QStringList{u"https://cdn.x.org/c/5.mp3"_s, u"https://x.org/V2/DA.php?id=5&raw=1"_s};
        // A blank text, a relative path and an address without a scheme are each dropped, so an
        // empty list is a normal result.
        QTest::newRow("nothing playable")
            << u"   "_s << u"clips/5.mp3"_s << u"x.org/v2/da.php"_s << QStringList{};
        // The file and javascript addresses are dropped even though the latter has a host. The
        // http clip is kept without raw=1, which belongs to the da.php page.
        QTest::newRow("no local files or other schemes")
            << u"file:///etc/passwd"_s << u"javascript://x.org/alert"_s << u"http://x.org/a.mp3"_s
            << QStringList{u"http://x.org/a.mp3"_s};
    }
    void playbackAddresses()
    {
        QFETCH(QString, raw);
        QFETCH(QString, audio);
        QFETCH(QString, share);
        QFETCH(QStringList, expected);
        PendingAudioApprovalCandidate candidate;
        candidate.rawAudioUrl = raw;
        candidate.audioUrl = audio;
        candidate.shareUrl = share;
        QStringList got;
        for (const QUrl& url : ApprovalMedia::audioCandidatePlaybackUris(candidate)) {
            got << url.toString(QUrl::FullyEncoded);
        }
        QCOMPARE(got, expected);
    }

    void partnerPostChoice_data()
    {
        QTest::addColumn<int>("level"); // 0: nobody signed in
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("nobody") << 0 << qint64(7) << false;
        QTest::newRow("level 2") << 2 << qint64(7) << false;
        QTest::newRow("level 3") << 3 << qint64(7) << true;
        QTest::newRow("level 5") << 5 << qint64(3) << true;
        // The level alone is not enough: level 4 passes the limit of 3, but an id of 0 still
        // refuses.
        QTest::newRow("level 4 without id") << 4 << qint64(0) << false;
    }
    void partnerPostChoice()
    {
        QFETCH(int, level);
        QFETCH(qint64, id);
        QFETCH(bool, allowed);
        std::optional<ZelUser> user;
        // Level 0 leaves the optional empty, which is the signed-out case and not a user with
        // level 0.
        if (level > 0) {
            user = ZelUser{};
            user->userlevel = level;
            user->id = id;
        }
        QCOMPARE(partnerPostChoiceAllowed(user), allowed);
    }
};

QTEST_GUILESS_MAIN(TestApprovalModels)
#include "test_approval_models.moc"
