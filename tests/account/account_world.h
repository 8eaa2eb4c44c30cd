#pragma once

// What the account screens' tests share: a signed-in user over the fake backend, a screen
// beneath the one under test, and readers for what reached the backend.
#include "json_compare.h"
#include "support/screen_fixture.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"

#include <QTest>

namespace AccountWorld {
using json = nlohmann::ordered_json;

inline QString v2(const char* file)
{
    return QStringLiteral("/v2/") + QString::fromUtf8(file);
}

inline ScriptedReply ok(json body = json::object())
{
    body["success"] = true;
    return ScriptedReply::json(body);
}

inline ScriptedReply failing(const char* message, int status = 500)
{
    return ScriptedReply::json(json{{"success", false}, {"error", message}}, status);
}

inline ScriptedReply hanging()
{
    ScriptedReply r;
    r.hang = true;
    return r;
}

inline ScriptedReply delayed(ScriptedReply reply, int ms)
{
    reply.delayMs = ms;
    return reply;
}

// The dialog over the window, if one is open.
inline Dialog* openDialog(QWidget* window)
{
    for (Dialog* d : window->findChildren<Dialog*>()) {
        if (d->isVisible() && !d->isFinished()) {
            return d;
        }
    }
    return nullptr;
}
} // namespace AccountWorld
