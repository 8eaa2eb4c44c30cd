#pragma once

// What a page's benchmark loads from: the fake backend and the environment on it, a user signed
// in, the world the page is given and a window of the program's size. Header-only, so that each
// benchmark keeps the order in which it links the program's libraries and the test support.
#include "backend/app_session.h"
#include "bench_window.h"
#include "platform/http.h"
#include "shell/app_services.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/theme.h"

#include <functional>
#include <memory>

namespace BenchSession {
// The user the benchmarks sign in as, at `level` (1 subscriber .. 5 super admin).
inline ZelUser user(int level, const QString& login = {})
{
    ZelUser user;
    user.id = 42;
    user.login = login;
    user.userlevel = level;
    return user;
}

// `user` in the process's session with a token, as after a sign-in.
inline void signIn(const ZelUser& user)
{
    AppSession::I().setUser(user);
    AppSession::I().setToken(QStringLiteral("bench-token"));
}

// The running program's world on the environment's preferences and deployments.
inline AppServices servicesOn(TestEnv& env)
{
    AppServices services = AppServices::fromRunningApp();
    services.prefs = &env.prefs();
    services.deployments = &env.deployments();
    return services;
}
} // namespace BenchSession

namespace BenchTheme {
// The program's first theme: its palette and style sheet are part of what a row costs.
inline void applyFirst()
{
    const ThemeColors colors{QColor(0xFFFF9800), QColor(0xFF000000), QColor(0xFF260805)};
    Theme::apply(Theme::build(colors));
}
} // namespace BenchTheme

namespace BenchRows {
// Rows still being made off the UI thread (a page that makes them in the turn that asks has none).
template <typename Page> bool building(const Page* page)
{
    if constexpr (requires { page->rowBuildsUnderWay(); }) {
        return page->rowBuildsUnderWay() > 0;
    } else {
        return false;
    }
}
} // namespace BenchRows

// The fake backend, the environment on it, `user` signed in, the world built on that
// environment and a window of the program's size. Configure the backend's replies, then, where
// they are megabytes, serve them from a thread of their own (serveFromThread()) and change them
// from then on through onBackend(). Ends with the pages removed, the session cleared, the backend
// back on this thread and the default reply limit restored.
class BenchWorld {
public:
    explicit BenchWorld(const ZelUser& user)
    {
        services = BenchSession::servicesOn(env);
        BenchSession::signIn(user);
    }
    ~BenchWorld()
    {
        window.popAll();
        AppSession::I().clear();
        m_server.reset();
        if (m_replyLimitRaised) {
            Http::setDefaultReplyLimit(0);
        }
    }
    BenchWorld(const BenchWorld&) = delete;
    BenchWorld& operator=(const BenchWorld&) = delete;

    // From now on the backend answers from a thread of its own (see BenchServerThread).
    void serveFromThread() { m_server = std::make_unique<BenchServerThread>(backend); }
    // Runs `change` where the backend runs, and waits for it.
    void onBackend(const std::function<void()>& change)
    {
        if (m_server) {
            m_server->call(change);
        } else {
            change();
        }
    }
    // Accepts replies of up to `bytes` until this ends, as a deployment with such replies does.
    void raiseReplyLimit(qint64 bytes)
    {
        Http::setDefaultReplyLimit(bytes);
        m_replyLimitRaised = true;
    }

    FakeBackend backend;
    TestEnv env{&backend};
    AppServices services;
    BenchWindow window;

private:
    std::unique_ptr<BenchServerThread> m_server;
    bool m_replyLimitRaised = false;
};
