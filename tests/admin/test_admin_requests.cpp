// How an administration screen's request runs: the busy flag and the banners before, during and
// after it, a failure's text, and a screen removed while the request is still out.
#include "admin/admin_requests.h"
#include "platform/errors.h"
#include "support/await.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;

// Holds a request back until the test lets it answer.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // A signal is not remembered: it resumes only a coroutine that is already waiting, so a test
    // has to start the request before it emits this.
    void opened();
};

namespace {

// What the screen showed when it was drawn.
struct Drawn {
    // The defaulted comparison covers all three fields, so comparing lists of these checks both
    // how often the screen was drawn and what it showed each time.
    bool busy = false;
    std::optional<QString> error;
    std::optional<QString> message;
    bool operator==(const Drawn&) const = default;
};

// A QCoro task starts running when it is called, so this is already waiting on the gate when it
// returns. The failure is thrown only after the gate opens and therefore reaches whoever awaits
// the task, not the caller that created it. The gate must outlive the wait.
QCoro::Task<int> answerWhenOpened(Gate* gate, bool fails)
{
    co_await qCoro(gate, &Gate::opened);
    if (fails) {
        throw AppError(u"refused"_s);
    }
    co_return 7;
}

// A screen with one request, drawing into a list instead of widgets.
class RequestScreen : public Screen {
public:
    // The callback captures this and reads busy and requests when it is called, not while the
    // members are being built. Without own wording, describe stays empty.
    explicit RequestScreen(bool ownWording)
        : requests(this, [this] {
              drawn.append({busy, requests.error, requests.message});
          })
    {
        if (ownWording) {
            describe = [](const std::exception& e) {
                return u"Could not save: "_s + displayText(e);
            };
        }
    }

    QCoro::Task<std::optional<int>> run(QCoro::Task<int> work, AdminRequests::Clears clears)
    {
        // The scope object raises the flag, clears the chosen banners and draws. It lives until
        // the coroutine ends, when it lowers the flag and draws again, so one request gives
        // exactly two entries in drawn.
        const auto scope = requests.busy(busy, clears);
        // A failure does not leave this call as an exception: it becomes the error banner and an
        // empty optional. The task is moved because it cannot be copied.
        const auto answer = co_await requests.attempt(std::move(work), describe);
        co_return answer;
    }

    bool busy = false;
    QList<Drawn> drawn;
    AdminRequests::Describe describe;
    AdminRequests requests;
};

} // namespace

// Makes the type known to Qt's meta-type system, which carries the values of the test table. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(AdminRequests::Clears)

class TestAdminRequests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // There is no column for the message afterwards, because the end of a request does not touch
    // it and the value expected while running is used for both.
    void request_data()
    {
        QTest::addColumn<AdminRequests::Clears>("clears");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("ownWording");
        QTest::addColumn<std::optional<QString>>("errorWhileRunning");
        QTest::addColumn<std::optional<QString>>("messageWhileRunning");
        QTest::addColumn<std::optional<QString>>("errorAfter");
        QTest::addColumn<std::optional<int>>("answer");

        using C = AdminRequests::Clears;
        const std::optional<QString> none;
        const std::optional<QString> oldError(u"old error"_s);
        const std::optional<QString> oldMessage(u"old message"_s);
        QTest::newRow("answer, both banners cleared")
            << C::Banners << false << false << none << none << none << std::optional(7);
        QTest::newRow("answer, the message kept")
            << C::Error << false << false << none << oldMessage << none << std::optional(7);
        // With nothing cleared, the old error is expected during the request and after it, so a
        // successful answer does not remove an error by itself.
        QTest::newRow("answer, nothing cleared") << C::Nothing << false << false << oldError
                                                 << oldMessage << oldError << std::optional(7);
        QTest::newRow("failure shown without its prefix")
            << C::Banners << true << false << none << none << std::optional(u"refused"_s)
            << std::optional<int>();
        QTest::newRow("failure in the screen's own words")
            << C::Error << true << true << none << oldMessage
            << std::optional(u"Could not save: refused"_s) << std::optional<int>();
        // The old error stays up while the request runs and gives way to "refused" only once it
        // has failed.
        QTest::newRow("failure replaces an earlier error")
            << C::Nothing << true << false << oldError << oldMessage << std::optional(u"refused"_s)
            << std::optional<int>();
    }
    void request()
    {
        QFETCH(AdminRequests::Clears, clears);
        QFETCH(bool, fails);
        QFETCH(bool, ownWording);
        QFETCH(std::optional<QString>, errorWhileRunning);
        QFETCH(std::optional<QString>, messageWhileRunning);
        QFETCH(std::optional<QString>, errorAfter);
        QFETCH(std::optional<int>, answer);

        RequestScreen screen(ownWording);
        screen.requests.error = u"old error"_s;
        screen.requests.message = u"old message"_s;
        Gate gate;
        auto running = screen.run(answerWhenOpened(&gate, fails), clears);
        const Drawn whileRunning{true, errorWhileRunning, messageWhileRunning};
        // The request has run up to the gate by now, so the first drawing is checked without
        // turning the event loop.
        QCOMPARE(screen.drawn, QList<Drawn>{whileRunning});

        Q_EMIT gate.opened();
        QCOMPARE(awaitTask(std::move(running)), answer);
        const Drawn after{false, errorAfter, messageWhileRunning};
        // The first entry is compared again along with the second, so an extra drawing in between
        // would fail the test too.
        QCOMPARE(screen.drawn, (QList<Drawn>{whileRunning, after}));
    }

    // A screen removed while its request is out keeps what it had: the request's end neither
    // resets the flag, nor shows the failure, nor draws.
    void removedScreenIsLeftAlone_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answer") << false;
        QTest::newRow("failure") << true;
    }
    void removedScreenIsLeftAlone()
    {
        QFETCH(bool, fails);
        RequestScreen screen(false);
        Gate gate;
        auto running = screen.run(answerWhenOpened(&gate, fails), AdminRequests::Clears::Banners);
        // Must come between the start and the opening of the gate: the request is then out, and
        // its end meets a screen that is disposed but still in memory, so its fields can be read
        // below.
        screen.dispose();
        Q_EMIT gate.opened();
        QCOMPARE(awaitTask(std::move(running)), std::optional<int>());
        // The flag is still true from the start of the request, which shows that the end of the
        // scope left it alone.
        QVERIFY(screen.busy);
        QVERIFY(!screen.requests.error);
        const Drawn started{true, {}, {}};
        QCOMPARE(screen.drawn, QList<Drawn>{started});
    }

    // Deleted outright while the request is out: its end touches nothing of the screen.
    void deletedScreen()
    {
        auto* screen = new RequestScreen(false);
        Gate gate;
        // The failing path is taken because its end has the most to write: an error, the flag and
        // a drawing. The gate is a separate local, so it survives the screen and can still resume
        // the coroutine.
        auto running = screen->run(answerWhenOpened(&gate, true), AdminRequests::Clears::Banners);
        delete screen;
        Q_EMIT gate.opened();
        // With the screen gone, only the empty answer can be compared; the rest of the check is
        // that resuming does not crash.
        QCOMPARE(awaitTask(std::move(running)), std::optional<int>());
    }
};

// Both Q_OBJECT classes are defined in this source and not in a header, so the code moc generates
// for them is included right after.
QTEST_MAIN(TestAdminRequests)
#include "test_admin_requests.moc"
