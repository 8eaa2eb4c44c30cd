#pragma once

#include "backend/app_session.h"
#include "support/fake_plugins.h"
#include "support/screen_fixture.h"

#include <QHash>
#include <QStringList>
#include <memory>

using json = nlohmann::ordered_json;

// A screen world for the moderation screens: a signed-in moderator, the page's audio player
// faked, and the moderation endpoints of the fake backend answering from tables the test sets.
struct AdminWorld : ScreenFixture {
    static inline const QString token = QStringLiteral("tok-MOD-31");
    static inline const QString lockPath = QStringLiteral("/v2/incident_approval_lock.php");
    static inline const QString actionPath = QStringLiteral("/v2/incident_approval_action.php");

    std::shared_ptr<FakeAudioPlayerFactory> audio = std::make_shared<FakeAudioPlayerFactory>();
    // The lock endpoint's reply per action; an action without one gets the user's own lock.
    // Shared with the backend's handler, which still answers while the world is torn down (the
    // closing window releases the lock).
    std::shared_ptr<QHash<QString, ScriptedReply>> lockReplyTable =
        std::make_shared<QHash<QString, ScriptedReply>>();
    QHash<QString, ScriptedReply>& lockReplies = *lockReplyTable;

    AdminWorld()
    {
        world.audio = audio;
        backend.onHandler(
            "POST", lockPath, [table = lockReplyTable](const RecordedRequest& request) {
                const QString action = QString::fromStdString(request.json().value("action", ""));
                return table->value(action, ScriptedReply::json(ownLock()));
            });
        backend.onJson("POST", actionPath, json{{"success", true}});
    }
    static json ownLock()
    {
        return json{{"success", true}, {"lock_exists", true}, {"lock_mine", true}};
    }
    static json othersLock(const json& lock)
    {
        return json{{"success", true}, {"lock_exists", "1"}, {"lock_mine", 0}, {"lock", lock}};
    }

    // level 0: nobody signed in; an empty token: signed in without one.
    void signInAs(int level, qint64 id = 7, const QString& withToken = token)
    {
        AppSession::I().clear();
        if (level > 0) {
            signIn(user(level, id), withToken);
        }
    }

    // "acquire", "approve", "release", ... in the order the backend received them.
    QStringList moderationCalls() const
    {
        QStringList out;
        for (const RecordedRequest& r : backend.requests()) {
            if (r.path == lockPath || r.path == actionPath) {
                out << QString::fromStdString(r.json().value("action", ""));
            }
        }
        return out;
    }
    QList<json> bodiesTo(const QString& path) const
    {
        QList<json> out;
        for (const RecordedRequest& r : backend.requestsTo(path)) {
            out << r.json();
        }
        return out;
    }
};
