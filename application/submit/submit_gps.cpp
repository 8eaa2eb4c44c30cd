/*
 * Turns the geolocator's two callback requests into coroutines. Each call shares a signal object
 * and an answer slot with its callback; the callback fills the slot, then wakes the coroutine,
 * which returns the answer or deals with its absence.
 */
#include "submit/submit_gps.h"

#include "platform/errors.h"

#include <QCoroSignal>
#include <QObject>
#include <optional>

namespace {

// Wakes the step that waits for a plug-in callback. The callback may come at once or later, so
// the step looks at `done` before it waits.
class AnswerSignal : public QObject {
    Q_OBJECT
public:
    bool done = false;
    void finish()
    {
        done = true;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

} // namespace

QCoro::Task<LocationPermission> SubmitGps::requestPermission(std::shared_ptr<Geolocator> g)
{
    auto signal = std::make_shared<AnswerSignal>();
    auto answer = std::make_shared<std::optional<LocationPermission>>();
    // The callback owns a share of both objects, so an answer that comes after the coroutine has
    // gone still finds them alive.
    g->requestPermission([signal, answer](LocationPermission p) {
        *answer = p;
        signal->finish();
    });
    if (!signal->done) {
        co_await qCoro(signal.get(), &AnswerSignal::finished);
    }
    co_return answer->value_or(LocationPermission::denied);
}

QCoro::Task<GeoPosition> SubmitGps::currentPosition(std::shared_ptr<Geolocator> g)
{
    struct Fix {
        std::optional<GeoPosition> position;
        QString error;
    };
    auto signal = std::make_shared<AnswerSignal>();
    auto answer = std::make_shared<Fix>();
    g->getCurrentPosition([signal, answer](std::optional<GeoPosition> p, const QString& error) {
        answer->position = std::move(p);
        answer->error = error;
        // The slot is filled before this because finish() may resume the coroutine at once.
        signal->finish();
    });
    if (!signal->done) {
        co_await qCoro(signal.get(), &AnswerSignal::finished);
    }
    // An absent position becomes an exception; an empty error text is replaced by a general one.
    if (!answer->position) {
        throw AppError(answer->error.isEmpty() ? QStringLiteral("No position available.")
                                               : answer->error);
    }
    co_return *answer->position;
}

#include "submit_gps.moc"
