// The feed's widget-free rules: categories, order, rights, links and audio candidates.
#include "incidents/feed_rules.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Runs FeedRules on hand-made values and parsed JSON, without a widget or a server. The small
// rules run as tables, where a _data slot adds the rows its namesake fetches; ordering, mapping
// and playback addresses are checked in single tests that build their records in place. This
// helper makes the viewer for the rights tests, while the metatype declaration and the toString
// specialisation let IncidentFilter pass through a table column and be read in a failure message.
// The test class has no fields, so no test leaves state in it for another.
ZelUser user(qint64 id, int level, const QString& login = {}, bool canNavigate = false)
{
    ZelUser u;
    u.id = id;
    u.userlevel = level;
    u.login = login;
    u.canNavigate = canNavigate;
    return u;
}
} // namespace

// addColumn and QFETCH store values by metatype, so the enum has to be declared to that system
// first. The macro specialises a template and must stay outside every namespace.
Q_DECLARE_METATYPE(IncidentFilter)

namespace QTest {
// QCOMPARE calls this to print a filter when a comparison fails.
template <> char* toString(const IncidentFilter& filter)
{
    // QTest frees the text with delete[], so it must come from qstrdup. The leading :: reaches the
    // global toString, since a plain call in here would find QTest's own. The temporary UTF-8
    // array lives until the copy is made.
    return qstrdup(::toString(filter).toUtf8().constData());
}
} // namespace QTest

// moc makes every private slot a test and pairs it with the slot of the same name plus _data, so
// renaming one of a pair parts the test from its rows.
class TestFeedRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void category_data();
    void category();
    void mvaSymbol_data();
    void mvaSymbol();
    void feedOrderAndIds();
    void filterKeepsOrder();
    void urgentNotices();
    void deleteRights_data();
    void deleteRights();
    void editNavAdminRights();
    void pendingMapping();
    void promoLinks_data();
    void promoLinks();
    void audioAddress_data();
    void audioAddress();
    void candidates();
};

void TestFeedRules::category_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<IncidentFilter>("expected");
    // The type goes to fire although it also says Medical, and the next one although it says MVA:
    // where a type fits more than one category, fire wins.
    QTest::newRow("alarm is fire first") << u"Medical Alarm"_s << IncidentFilter::fire;
    QTest::newRow("MVA with fire") << u"MVA with fire"_s << IncidentFilter::fire;
    QTest::newRow("mower accident") << u"Lawn mower accident"_s << IncidentFilter::ems;
    QTest::newRow("gunshot") << u"Gunshot wound"_s << IncidentFilter::police;
    QTest::newRow("wires") << u"Wires down"_s << IncidentFilter::other;
    QTest::newRow("empty") << u"   "_s << IncidentFilter::other;
    QTest::newRow("lower case") << u"structure fire"_s << IncidentFilter::fire;
    // The same text expects true in mvaSymbol_data. Category and vehicle symbol are separate
    // rules, and a word known to one need not be known to the other.
    QTest::newRow("mvc rollover") << u"MVC rollover"_s << IncidentFilter::other;
}

void TestFeedRules::category()
{
    QFETCH(QString, type);
    QFETCH(IncidentFilter, expected);
    // Both sides are compared as text, so a mismatch prints the names of the categories.
    QCOMPARE(::toString(FeedRules::categoryForType(type)), ::toString(expected));
}

void TestFeedRules::mvaSymbol_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("expected");
    QTest::newRow("MVC rollover") << u"MVC rollover"_s << true;
    QTest::newRow("MVA") << u"mva"_s << true;
    QTest::newRow("car vs pole") << u"Car vs pole"_s << true;
    QTest::newRow("house fire") << u"House fire"_s << false;
    QTest::newRow("empty") << u""_s << false;
}

void TestFeedRules::mvaSymbol()
{
    QFETCH(QString, type);
    QFETCH(bool, expected);
    QCOMPARE(FeedRules::isMvaType(type), expected);
}

void TestFeedRules::feedOrderAndIds()
{
    // Two ids come in unusual forms: 17.0 is a JSON number with a fraction part and is refused,
    // while the text "4" under incident_id is taken. The times have a blank or a T between date
    // and time and must still sort together.
    const QList<Json> items = {
        Json::parse(R"({"id":1,"time":"2024-03-05 10:00:00"})"),
        Json::parse(R"({"id":2,"time":"garbled"})"),
        Json::parse(R"({"id":3,"time":"2024-03-05 12:00:00"})"),
        Json::parse(R"({"id":17.0,"time":"2024-03-05 13:00:00"})"),
        Json::parse(R"({"incident_id":"4","time":"2024-03-05T11:00:00"})"),
    };
    QList<qint64> ids;
    // An incident left out is not left out without a word.
    QTest::ignoreMessage(QtWarningMsg,
                         "[feed] 1 incident(s) of the reply have no usable id and are not shown");
    // This call must follow ignoreMessage, which catches later messages only and fails the test if
    // the warning never comes. Newest first, 12:00 gives id 3, 11:00 gives 4 and 10:00 gives 1.
    for (const RecentIncident& r : FeedRules::feedFromReply(items)) {
        ids << r.id;
    }
    // The id-0 item is dropped; the unreadable time sorts after every readable one.
    QCOMPARE(ids, (QList<qint64>{3, 4, 1, 2}));
}

void TestFeedRules::filterKeepsOrder()
{
    QList<RecentIncident> list;
    // Only the first element names std::pair: the list takes its element type from it, and the
    // bare braces after it are converted.
    for (const auto& [id, type] :
         {std::pair{1, u"Police call"_s}, {2, u"Fire"_s}, {3, u"Robbery"_s}}) {
        RecentIncident r;
        r.id = id;
        r.type = type;
        list << r;
    }
    const auto police = FeedRules::filtered(list, IncidentFilter::police);
    QCOMPARE(police.size(), 2);
    // Robbery counts as police as well, and the two matches keep their order from the list
    // although a fire stood between them.
    QCOMPARE(police[0].id, 1);
    QCOMPARE(police[1].id, 3);
    QCOMPARE(FeedRules::filtered(list, IncidentFilter::all).size(), 3);
    QVERIFY(FeedRules::filtered(list, IncidentFilter::ems).isEmpty());
}

void TestFeedRules::urgentNotices()
{
    // The fourth value decides. Critical and warning pass in any case and with blanks around them;
    // "info" does not, and neither does the word "urgent" itself.
    const QList<ImportantNotice> notices = {{u"1"_s, u"A"_s, u""_s, u" Critical "_s},
                                            {u"2"_s, u"B"_s, u""_s, u"info"_s},
                                            {u"3"_s, u"C"_s, u""_s, u"WARNING"_s},
                                            {u"4"_s, u"D"_s, u""_s, u"urgent"_s},
                                            {u"5"_s, u"E"_s, u""_s, u"warning"_s}};
    const auto urgent = FeedRules::urgentNotices(notices);
    QCOMPARE(urgent.size(), 3);
    QCOMPARE(urgent[0].title, u"A"_s);
    QCOMPARE(urgent[1].title, u"C"_s);
    QCOMPARE(urgent[2].title, u"E"_s);
}

void TestFeedRules::deleteRights_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("dispatcherId");
    QTest::addColumn<qint64>("coDispatcher");
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<bool>("expected");
    // The viewer is user 42 with the login JDoe. At level 3 one tie to the incident is enough: its
    // dispatcher id, its co-dispatcher id, or a screen name that equals the viewer's id or login.
    QTest::newRow("L3 own dispatcher") << 3 << qint64(42) << qint64(0) << u""_s << true;
    QTest::newRow("L3 co-dispatcher") << 3 << qint64(7) << qint64(42) << u""_s << true;
    QTest::newRow("L3 screen name id") << 3 << qint64(7) << qint64(0) << u"42"_s << true;
    // JDOE matches the login " JDoe " that deleteRights passes, so blanks are trimmed and case is
    // ignored.
    QTest::newRow("L3 screen name login") << 3 << qint64(7) << qint64(0) << u"JDOE"_s << true;
    QTest::newRow("L3 someone else") << 3 << qint64(7) << qint64(8) << u"sam"_s << false;
    // Below level 3 even the incident's own dispatcher may not delete; from level 4 on no tie to
    // it is needed.
    QTest::newRow("L2 own") << 2 << qint64(42) << qint64(0) << u""_s << false;
    QTest::newRow("L4 any") << 4 << qint64(7) << qint64(0) << u""_s << true;
    QTest::newRow("L5 any") << 5 << qint64(0) << qint64(0) << u""_s << true;
}

void TestFeedRules::deleteRights()
{
    QFETCH(int, level);
    QFETCH(qint64, dispatcherId);
    QFETCH(qint64, coDispatcher);
    QFETCH(QString, screenName);
    QFETCH(bool, expected);
    RecentIncident r;
    r.id = 1;
    r.dispatcherId = dispatcherId;
    r.coDispatcher = coDispatcher;
    r.screenName = screenName;
    QCOMPARE(FeedRules::canDelete(user(42, level, u" JDoe "_s), r), expected);
}

void TestFeedRules::editNavAdminRights()
{
    RecentIncident r;
    r.dispatcherId = 0;
    // Without a user: level 1, and a level-3 user without an id deletes nothing.
    QVERIFY(!FeedRules::canEdit(std::nullopt));
    QVERIFY(!FeedRules::canNav(std::nullopt));
    QVERIFY(!FeedRules::canDelete(std::nullopt, r));
    // Both ids are 0 here. Comparing them as ordinary ids would make a user without an id the
    // owner of an incident without a dispatcher.
    QVERIFY(!FeedRules::canDelete(user(0, 3), r));
    QVERIFY(!FeedRules::canEdit(user(5, 1)));
    QVERIFY(FeedRules::canEdit(user(5, 2)));
    QVERIFY(!FeedRules::canNav(user(5, 3)));
    // The canNavigate flag opens navigation even at level 1, and level 4 opens it without the
    // flag; level 3 alone does not.
    QVERIFY(FeedRules::canNav(user(5, 1, {}, true)));
    QVERIFY(FeedRules::canNav(user(5, 4)));
    QVERIFY(FeedRules::isAdmin(user(5, 4)));
    // The level is not enough: a user whose id is 0 is no administrator, even at level 5.
    QVERIFY(!FeedRules::isAdmin(user(0, 5)));
    QVERIFY(!FeedRules::isAdmin(user(5, 3)));
}

void TestFeedRules::pendingMapping()
{
    const ZelIncident z = ZelIncident::fromJson(Json::parse(R"({"id":88,"type":" Fire ",
        "street":"1 Main","county_name":"Erie","responders":" E5 ","co_dispatcher":9,
        "approval_status":"approved","approved_by_name":"Sam","approved_by_level":4,
        "lat":"42.9","lon":"-78.7","notes":"ignored"})"));
    const RecentIncident r = FeedRules::fromZelIncident(z);
    QCOMPARE(r.id, 88);
    QCOMPARE(r.type, u"Fire"_s);
    QCOMPARE(r.county, u"Erie"_s);
    QCOMPARE(r.agency, u"E5"_s);
    // The JSON names no dispatcher, and 0 is how the mapped record says so.
    QCOMPARE(r.dispatcherId, 0);
    QCOMPARE(r.coDispatcher, 9);
    QCOMPARE(r.approverLabel(), u"Sam (L4)"_s);
    // The JSON does have notes, and the mapped record must come out without them.
    QCOMPARE(r.notes, u""_s);
    // The coordinates are texts in the JSON and still have to give a position.
    QVERIFY(r.latLon().has_value());
}

void TestFeedRules::promoLinks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare mail") << u" help@example.org "_s << u"mailto:help@example.org"_s;
    QTest::newRow("site path") << u"/donate"_s << u"https://site.example/donate"_s;
    QTest::newRow("host without scheme")
        << u"www.example.org/x"_s << u"https://www.example.org/x"_s;
    // Two changes in one row: the scheme comes out in lower case, and the hyphen in the script's
    // name becomes an underscore.
    QTest::newRow("rewritten script") << u"HTTPS://example.org/dispatcher-application.php"_s
                                      << u"https://example.org/dispatcher_application.php"_s;
    QTest::newRow("telephone unchanged") << u"tel:+15551234"_s << u"tel:+15551234"_s;
    QTest::newRow("empty") << u"  "_s << u""_s;
    // A blank inside the text rules it out as an address, even with an @ in it.
    QTest::newRow("blank and at") << u"mail me@x.org"_s << u""_s;
}

void TestFeedRules::promoLinks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const auto url = FeedRules::promoUrl(text, u"https://site.example"_s);
    // No link is compared as an empty text, so an empty expected value means that promoUrl
    // returned nothing.
    QCOMPARE(url ? url->toString() : QString(), expected);
}

void TestFeedRules::audioAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The script is recognised in capitals but kept as written, and raw=1 goes behind the query
    // that is already there.
    QTest::newRow("script in capitals gets raw")
        << u"https://api.example/V2/DA.PHP?id=5"_s << u"https://api.example/V2/DA.PHP?id=5&raw=1"_s;
    // The value is changed where it stands, so the other parameters keep their places and raw does
    // not appear twice.
    QTest::newRow("raw 0 becomes 1") << u"https://api.example/v2/da.php?raw=0&id=5&api_key=k"_s
                                     << u"https://api.example/v2/da.php?raw=1&id=5&api_key=k"_s;
    QTest::newRow("other address unchanged")
        << u" https://cdn.example/a.mp3?x=1 "_s << u"https://cdn.example/a.mp3?x=1"_s;
    QTest::newRow("relative path") << u"/v2/da.php?id=5"_s << u""_s;
    // This parses as a scheme and a path without a host, so the scheme alone does not make an
    // address usable.
    QTest::newRow("no host") << u"https:a.mp3"_s << u""_s;
    // A file address is refused without a host, as here, and with one, as in the next row.
    QTest::newRow("file address") << u"file:///etc/passwd"_s << u""_s;
    QTest::newRow("network share") << u"file://server/share/a.mp3"_s << u""_s;
    QTest::newRow("empty") << u""_s << u""_s;
}

void TestFeedRules::audioAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const auto url = FeedRules::normalizedAttachmentAudioUri(text);
    QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), expected);
}

void TestFeedRules::candidates()
{
    ZelIncidentAudioAttachment attachment;
    // An unusable raw address is skipped and does not take the usable audioUrl down with it.
    attachment.rawAudioUrl = u"not an address"_s;
    attachment.audioUrl = u"https://cdn.example/a.mp3"_s;
    QCOMPARE(FeedRules::attachmentPlaybackUris(attachment),
             (QList<QUrl>{QUrl(u"https://cdn.example/a.mp3"_s)}));
    // Both fields now hold the same address, which must be offered only once.
    attachment.rawAudioUrl = u"https://cdn.example/a.mp3"_s;
    QCOMPARE(FeedRules::attachmentPlaybackUris(attachment).size(), 1);
    attachment.rawAudioUrl.reset();
    attachment.audioUrl = u"relative.mp3"_s;
    QVERIFY(FeedRules::attachmentPlaybackUris(attachment).isEmpty());

    ZelIncidentAudioRecommendation rec;
    // With no other address the share link is the candidate, and it gets raw=1 like any da.php
    // address.
    rec.shareUrl = u"https://api.example/v2/da.php?id=3"_s;
    QCOMPARE(FeedRules::recommendationPlaybackUris(rec),
             (QList<QUrl>{QUrl(u"https://api.example/v2/da.php?id=3&raw=1"_s)}));
    rec.audioUrl = u"https://cdn.example/r.mp3"_s;
    // Three addresses give two candidates: the share link becomes equal to the raw one once raw=1
    // is added, and the raw one is tried before audioUrl.
    rec.rawAudioUrl = u"https://api.example/v2/da.php?id=3&raw=1"_s;
    QCOMPARE(FeedRules::recommendationPlaybackUris(rec),
             (QList<QUrl>{QUrl(u"https://api.example/v2/da.php?id=3&raw=1"_s),
                          QUrl(u"https://cdn.example/r.mp3"_s)}));
}

// The guiless main makes a QCoreApplication only, so a rule that began to need a widget could not
// run here.
QTEST_GUILESS_MAIN(TestFeedRules)
#include "test_feed_rules.moc"
