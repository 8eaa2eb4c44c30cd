// The promotion rule the feed, the sign-in screen and the welcome gate share: what a banner
// reply changes, and when the volunteer and donation offers show.
#include "backend/nelvo_deployments.h"
#include "backend/promo_slot.h"
#include "support/test_env.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks the two halves of PromoSlot with QtTest data tables: how a feed reply is merged into a
// slot that already has values, and which offers a slot shows. Each _data slot fills the rows that
// its namesake fetches by column name, so a column's name and type must agree in both. A new
// TestEnv is built for every row before any PromoSlot, because the demo rows select the demo
// deployment through it and the expected answers depend on that selection.
class TestFeedPromo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The feed reads the flag only when it is a JSON true, and takes the volunteer and
    // donation links a reply has, but not in the demo deployment.
    void feedReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("recruit");
        QTest::addColumn<QString>("donate");
        // The recruit link has a leading blank in the reply and none in the expected value, so
        // this row pins the trimming too.
        QTest::newRow("true with links")
            << u"{\"enabled\":true,\"recruit_url\":\" https://r.example \",\"donate_url\":"
               u"\"https://d.example\"}"_s
            << false << true << u"https://r.example"_s << u"https://d.example"_s;
        QTest::newRow("false") << u"{\"enabled\":false}"_s << false << false << u"standard"_s
                               << u"standard"_s;
        QTest::newRow("one is not true")
            << u"{\"enabled\":1}"_s << false << false << u"standard"_s << u"standard"_s;
        QTest::newRow("text true is not true")
            << u"{\"enabled\":\"true\"}"_s << false << false << u"standard"_s << u"standard"_s;
        QTest::newRow("missing flag")
            << u"{}"_s << false << false << u"standard"_s << u"standard"_s;
        // Two blanks trim to nothing, so the link counts as absent and the slot keeps its own.
        // donate_url is missing altogether and ends the same way.
        QTest::newRow("blank link keeps the standard one")
            << u"{\"enabled\":true,\"recruit_url\":\"  \"}"_s << false << true << u"standard"_s
            << u"standard"_s;
        // The flag is still taken in the demo, so enabled is expected true; only the link is
        // passed over.
        QTest::newRow("demo keeps the standard links")
            << u"{\"enabled\":true,\"recruit_url\":\"https://r.example\"}"_s << true << true
            << u"standard"_s << u"standard"_s;
    }
    void feedReply()
    {
        QFETCH(QString, reply);
        QFETCH(bool, demo);
        QFETCH(bool, enabled);
        QFETCH(QString, recruit);
        QFETCH(QString, donate);
        TestEnv env;
        if (demo) {
            // The selection has to come before the reply is applied: withFeedReply is handed
            // nothing but the reply.
            const QString id = NelvoDeploymentStore::demoId;
            QVERIFY(env.deployments().applySelection(id, {id}));
        }
        // Both links get a marker that no reply contains, so reading "standard" back proves that
        // the slot's own link was kept.
        PromoSlot standard = PromoSlot::defaults();
        standard.recruitUrl = u"standard"_s;
        standard.donateUrl = u"standard"_s;
        const PromoSlot read = standard.withFeedReply(Json::parse(reply.toStdString()));
        QCOMPARE(read.enabled, enabled);
        QCOMPARE(read.recruitUrl, recruit);
        QCOMPARE(read.donateUrl, donate);
    }

    // An offer shows with a link, and with a text where it shows one; never in the demo.
    void offers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("withText");
        QTest::addColumn<bool>("linkOnly");
        QTest::newRow("text and link") << u"Join"_s << u"https://x"_s << false << true << true;
        // A text of one blank counts as none: the full offer hides, while LinkOnly, which does not
        // ask for a text, still shows.
        QTest::newRow("link alone") << u" "_s << u"https://x"_s << false << false << true;
        QTest::newRow("text alone") << u"Join"_s << u"  "_s << false << false << false;
        QTest::newRow("demo") << u"Join"_s << u"https://x"_s << true << false << false;
    }
    void offers()
    {
        QFETCH(QString, text);
        QFETCH(QString, link);
        QFETCH(bool, demo);
        QFETCH(bool, withText);
        QFETCH(bool, linkOnly);
        TestEnv env;
        if (demo) {
            const QString id = NelvoDeploymentStore::demoId;
            QVERIFY(env.deployments().applySelection(id, {id}));
        }
        PromoSlot slot;
        // Both offers get the same pair, so one expected value serves the two and a rule that
        // treats them differently fails.
        slot.recruitText = text;
        slot.recruitUrl = link;
        slot.donateText = text;
        slot.donateUrl = link;
        // Without an argument the offer needs its text and its link; LinkOnly below drops the need
        // for the text, never the one for the link.
        QCOMPARE(slot.showsRecruit(), withText);
        QCOMPARE(slot.showsDonate(), withText);
        QCOMPARE(slot.showsRecruit(PromoSlot::Offer::LinkOnly), linkOnly);
        QCOMPARE(slot.showsDonate(PromoSlot::Offer::LinkOnly), linkOnly);
    }
};

QTEST_MAIN(TestFeedPromo)
#include "test_feed_promo.moc"
