/*
 * Builds usage events, posts them to the deployment's backend and keeps the ones it did not accept
 * in the preference store. track() tries a new event once and queues it on failure, and flush()
 * sends the queue again when it is given a token. Campaign data saved by captureAcquisitionUrl()
 * is merged into each event built afterwards. The queue and the campaign data live in preferences
 * under their own keys, so several calls can touch the same queue while one of them waits for a
 * reply.
 */
#include "backend/nelvo_analytics.h"

#include "backend/api.h"
#include "backend/nelvo_deployments.h"
#include "backend/nelvo_session_storage.h"
#include "platform/app_version.h"
#include "platform/errors.h"
#include "platform/preference_store.h"
#include "platform/redact.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrlQuery>
#include <array>

using namespace JsonRead;

namespace {
// Shared by the whole process, so an override stays until it is set back to nullopt.
std::optional<QString> g_osVersionForTest;

void logFailure(const QString& text, const QString& token)
{
    qDebug().noquote() << QStringLiteral("[nelvo/analytics] queue failed: ") +
                              redactSecrets(text, {token});
}
} // namespace

void NelvoAnalytics::setOsVersionForTest(std::optional<QString> text)
{
    g_osVersionForTest = std::move(text);
}

QString NelvoAnalytics::osVersionText()
{
    return g_osVersionForTest ? *g_osVersionForTest : QSysInfo::prettyProductName();
}

// Makes a random version 4 UUID: 128 bits from the system generator, with the version and variant
// bits then fixed.
QString NelvoAnalytics::eventId()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    QByteArray bytes(reinterpret_cast<const char*>(words.data()), 16);
    // Keeps the low four bits and sets the high ones to 4, so 0xAB becomes 0x4B.
    bytes[6] = static_cast<char>((static_cast<quint8>(bytes[6]) & 0x0F) | 0x40);
    // Sets the top two bits to binary 10, so 0xFF becomes 0xBF.
    bytes[8] = static_cast<char>((static_cast<quint8>(bytes[8]) & 0x3F) | 0x80);
    const auto hex = QString::fromLatin1(bytes.toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
           QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

AcquisitionData NelvoAnalytics::acquisition(const PreferenceStore& prefs)
{
    AcquisitionData out;
    // Missing data is read as an empty object, and unreadable data ends in the same empty result,
    // so neither stops an event from being built.
    const auto stored = parse(prefs.getString(acquisitionKey).value_or(QStringLiteral("{}")));
    if (!stored || !stored->is_object()) {
        return out;
    }
    for (const auto& [key, value] : stored->items()) {
        out.append({QString::fromStdString(key), textOrEmpty(&value)});
    }
    return out;
}

// The order of writing decides who wins: fixed fields first, then campaign data, then the caller's
// fields, which can replace any of the others.
Json NelvoAnalytics::buildEvent(const QString& event, const Json& fields,
                                const PreferenceStore& prefs)
{
    const auto version = AppVersion::current();
    Json record = Json::object();
    record["event"] = event.toStdString();
    // Drawn once for each event and stored with it in the queue, so an event sent again later
    // carries the same id.
    record["event_id"] = eventId().toStdString();
    // The backend files desktop events under this platform name.
    record["platform"] = "android";
    record["app_version"] = version.version.toStdString();
    record["build"] = version.build.toStdString();
    record["os_version"] = osVersionText().left(64).toStdString();
    for (const auto& [key, value] : acquisition(prefs)) {
        record[key.toStdString()] = value.toStdString();
    }
    if (fields.is_object()) {
        // A caller's key that repeats an earlier one replaces its value where it stands.
        for (const auto& [key, value] : fields.items()) {
            record[key] = value;
        }
    }
    return record;
}

void NelvoAnalytics::enqueue(PreferenceStore& prefs, const Json& record)
{
    auto queue = prefs.getStringList(queueKey).value_or(QStringList());
    queue.append(dump(record));
    // The oldest events go first. A loop is used so that a stored queue already over the limit is
    // also cut down to it.
    while (queue.size() > maxQueued) {
        queue.removeFirst();
    }
    prefs.setStringList(queueKey, queue);
}

// Both arguments are taken by value because the coroutine still needs them after it suspends, when
// a caller's temporaries may be gone. Any failure inside becomes false, so callers have only one
// outcome to handle.
QCoro::Task<bool> NelvoAnalytics::post(Json record, QString token)
{
    try {
        HttpRequest request;
        request.method = "POST";
        // The deployment is read for each request, so a queued event goes to the one in use when
        // it is sent.
        request.url = QUrl(NelvoDeploymentStore::I().current().apiBaseURLString +
                           QStringLiteral("/nelvo_app_event.php"));
        request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                           {"Accept", "application/json"},
                           {"Authorization", "Bearer " + token.toUtf8()},
                           {"X-Auth-Token", token.toUtf8()}};
        request.body = dump(record).toUtf8();
        request.timeout = std::chrono::seconds(12);
        const auto reply = co_await Api::send(request);
        co_return reply.status >= 200 && reply.status <= 299;
    } catch (...) {
        // A time-out or a broken connection only means the event waits for the next flush.
        co_return false;
    }
}

QCoro::Task<void> NelvoAnalytics::track(QString event, std::optional<QString> bearerToken,
                                        Json fields)
{
    // Declared outside the try block so that the handlers can keep it out of the log.
    QString token;
    try {
        const auto record = buildEvent(event, fields, PreferenceStore::instance());
        // The stored token is read only when none was passed. A blank token that was passed stays
        // blank, and the event goes to the queue without a request.
        token = trim(bearerToken ? *bearerToken
                                 : NelvoSessionStorage::readToken(PreferenceStore::instance()));
        bool sent = false;
        if (!token.isEmpty()) {
            sent = co_await post(record, token);
        }
        if (!sent) {
            enqueue(PreferenceStore::instance(), record);
        }
    } catch (const std::exception& e) {
        logFailure(fullText(e), token);
    } catch (...) {
        logFailure(QStringLiteral("unknown failure"), token);
    }
}

QCoro::Task<void> NelvoAnalytics::flush(QString token)
{
    const auto t = trim(token);
    if (t.isEmpty()) {
        co_return;
    }
    // This is a copy, so the loop is not disturbed when the stored queue changes during a wait.
    const auto pending =
        PreferenceStore::instance().getStringList(queueKey).value_or(QStringList());
    QStringList sent;
    for (const auto& element : pending) {
        const auto decoded = parse(element);
        if (!decoded || !decoded->is_object()) {
            continue; // unreadable elements stay where they are
        }
        const bool accepted = co_await post(*decoded, t);
        if (!accepted) {
            // The endpoint is down or slow: asking for the rest would hold a sign-in up for one
            // time-out per queued event. They all wait for the next flush.
            break;
        }
        // The stored text is kept, not a fresh dump of the record, because removal below needs an
        // exact match.
        sent.append(element);
    }
    // Read the queue again: events queued while this flush waited for its replies must survive
    // the write-back.
    auto& prefs = PreferenceStore::instance();
    auto remaining = prefs.getStringList(queueKey).value_or(QStringList());
    // With A and B queued, C added during the wait and only A accepted, B and C remain. An element
    // already pushed out by the size limit is simply not found.
    for (const auto& element : sent) {
        remaining.removeOne(element);
    }
    // Nothing is awaited between the second read and this write, so no other coroutine on this
    // thread can change the queue in between.
    prefs.setStringList(queueKey, remaining);
}

QCoro::Task<void> NelvoAnalytics::captureInitialAcquisition()
{
    // Campaign links reach the program through a platform channel that this platform does not
    // provide: there is no start-up link to ask for, and none arrives later. Start-up goes on
    // with no acquisition data.
    co_return;
}

QCoro::Task<void> NelvoAnalytics::captureAcquisitionUrl(QString link)
{
    const auto data = parseAcquisitionUrl(link);
    // A link that is refused leaves the data saved earlier untouched, while an accepted one
    // replaces it whole.
    if (!data) {
        co_return;
    }
    Json stored = Json::object();
    for (const auto& [key, value] : *data) {
        stored[key.toStdString()] = value.toStdString();
    }
    PreferenceStore::instance().setString(acquisitionKey, dump(stored));
}

// Accepts a link only with the expected scheme and host and a well-formed session id. The campaign
// fields are optional, and a bad one is dropped without refusing the link.
std::optional<AcquisitionData> NelvoAnalytics::parseAcquisitionUrl(const QString& link)
{
    const QUrl url(trim(link), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    if (url.scheme().toLower() != QStringLiteral("quarn") ||
        url.host().toLower() != QStringLiteral("campaign")) {
        return std::nullopt;
    }
    const QUrlQuery query(url);
    const auto param = [&query](const QString& name) {
        // Lower-casing comes before the patterns, which allow only small letters, so "News" is
        // kept as "news".
        return trim(query.queryItemValue(name, QUrl::FullyDecoded)).toLower();
    };
    // Checks the length and the characters, not where the hyphens stand.
    static const QRegularExpression sessionPattern(QStringLiteral("^[a-f0-9-]{36}$"));
    static const QRegularExpression utmPattern(QStringLiteral("^[a-z0-9_-]{1,80}$"));

    const auto session = param(QStringLiteral("session_id"));
    if (!sessionPattern.match(session).hasMatch()) {
        return std::nullopt;
    }
    AcquisitionData data{{QStringLiteral("acquisition_session_id"), session}};
    for (const auto& key : {QStringLiteral("utm_source"), QStringLiteral("utm_medium"),
                            QStringLiteral("utm_campaign"), QStringLiteral("utm_content")}) {
        const auto value = param(key);
        // A missing parameter is an empty text and fails the one-character minimum, so no empty
        // field is stored. "spring sale" fails because of its space.
        if (utmPattern.match(value).hasMatch()) {
            data.append({key, value});
        }
    }
    return data;
}
