// The outbox: what a session wrote and could not send stays that session's, and is bounded.
#include "platform/outbox.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestOutbox : public QObject {
    Q_OBJECT

    QString m_signedIn;

private Q_SLOTS:
    void init() { m_signedIn = u"ann"_s; }

    // A session's words are given back to it alone; once another is signed in they are gone,
    // and a message of the ended session that fails late is not kept for the next.
    void wordsStayWithTheirSession()
    {
        Outbox outbox([this] { return m_signedIn; });
        QSignalSpy kept(&outbox, &Outbox::kept);
        QCOMPARE(outbox.owner(), u"ann"_s);
        QVERIFY(outbox.keep(u"ann"_s, u"chat/0"_s, u"Engine 5 on scene"_s));
        QVERIFY(outbox.keep(u"ann"_s, u"chat/0"_s, u"Medic 2 staging"_s));
        QCOMPARE(kept.size(), 2);

        m_signedIn = u"bob"_s;
        QCOMPARE(outbox.take(u"chat/0"_s), QString());
        QVERIFY(!outbox.keep(u"ann"_s, u"chat/0"_s, u"late failure"_s));
        QCOMPARE(kept.size(), 2);
        m_signedIn = u"ann"_s;
        QCOMPARE(outbox.take(u"chat/0"_s), QString());

        // Nobody signed in keeps nothing.
        m_signedIn.clear();
        QVERIFY(!outbox.keep(QString(), u"chat/0"_s, u"words"_s));

        m_signedIn = u"bob"_s;
        QVERIFY(outbox.keep(u"bob"_s, u"chat/7"_s, u"Bob's words"_s));
        outbox.clear();
        QCOMPARE(outbox.take(u"chat/7"_s), QString());
    }

    void keptLinesComeBackInOrder()
    {
        Outbox outbox([this] { return m_signedIn; });
        QVERIFY(outbox.keep(u"ann"_s, u"chat/0"_s, u"one"_s));
        QVERIFY(outbox.keep(u"ann"_s, u"chat/42"_s, u"other room"_s));
        QVERIFY(outbox.keep(u"ann"_s, u"chat/0"_s, u"two"_s));
        QCOMPARE(outbox.take(u"chat/0"_s), u"one\ntwo"_s);
        QCOMPARE(outbox.take(u"chat/0"_s), QString());
        QCOMPARE(outbox.take(u"chat/42"_s), u"other room"_s);
    }

    // Neither a place nor the number of places grows without end; what does not fit is refused
    // and what was kept stays as it was.
    void bounded_data()
    {
        QTest::addColumn<int>("places");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("fits");
        QTest::newRow("a place at its length") << 1 << int(Outbox::kMaxLength) << true;
        QTest::newRow("a place one over") << 1 << int(Outbox::kMaxLength) + 1 << false;
        QTest::newRow("every place") << int(Outbox::kMaxPlaces) << 10 << true;
        QTest::newRow("one place too many") << int(Outbox::kMaxPlaces) + 1 << 10 << false;
    }
    void bounded()
    {
        QFETCH(int, places);
        QFETCH(int, length);
        QFETCH(bool, fits);
        Outbox outbox([this] { return m_signedIn; });
        const auto place = [](int i) { return u"chat/%1"_s.arg(i); };
        for (int i = 0; i + 1 < places; ++i) {
            QVERIFY(outbox.keep(u"ann"_s, place(i), u"kept %1"_s.arg(i)));
        }
        // The last one: a line after what its place holds already when it is one of them.
        const int last = places - 1;
        const QString text(length, u'x');
        QCOMPARE(outbox.keep(u"ann"_s, place(last), text), fits);
        QCOMPARE(outbox.take(place(last)), fits ? text : QString());
        for (int i = 0; i + 1 < places; ++i) {
            QCOMPARE(outbox.take(place(i)), u"kept %1"_s.arg(i));
        }
        // A place that holds something takes no more than its length in all.
        QVERIFY(outbox.keep(u"ann"_s, place(0), QString(Outbox::kMaxLength - 3, u'y')));
        QVERIFY(!outbox.keep(u"ann"_s, place(0), u"zzz"_s));
        QVERIFY(outbox.keep(u"ann"_s, place(0), u"zz"_s));
        QCOMPARE(outbox.take(place(0)).size(), Outbox::kMaxLength);
    }
};

QTEST_GUILESS_MAIN(TestOutbox)
#include "test_outbox.moc"
