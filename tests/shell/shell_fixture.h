#pragma once

// The world of a shell widget test: temporary preferences and deployments, a tab order store
// and system settings of its own, a signed-in user, and a navigator in a window.
#include "backend/app_session.h"
#include "backend/system_settings_store.h"
#include "shell/tab_order_store.h"
#include "support/test_env.h"
#include "support/widget_helpers.h"
#include "ui/navigator.h"
#include "ui/screen.h"

#include <QCoreApplication>
#include <memory>

class ShellFixture {
public:
    explicit ShellFixture(const FakeBackend* backend = nullptr)
        : env(std::make_unique<TestEnv>(backend)),
          order(std::make_unique<TabOrderStore>(&env->prefs())),
          settings(std::make_unique<SystemSettingsStore>(&env->prefs()))
    {
        TabOrderStore::setInstanceForTest(order.get());
        SystemSettingsStore::setInstanceForTest(settings.get());
        AppSession::I().clear();
        window.reset(WidgetHelpers::makeWindow(1000, 700));
        nav = new Navigator(window.get());
        nav->resize(window->size());
        nav->show();
    }
    ~ShellFixture()
    {
        window.reset();
        // Routes ended with the window deliver their results on the next turn.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppSession::I().clear();
        SystemSettingsStore::setInstanceForTest(nullptr);
        TabOrderStore::setInstanceForTest(nullptr);
    }

    static ZelUser user(int level, qint64 id = 40)
    {
        ZelUser u;
        u.id = id;
        u.login = QStringLiteral("user%1").arg(level);
        u.userlevel = level;
        return u;
    }
    void signIn(const ZelUser& u, const QString& token = QString())
    {
        AppSession::I().setUser(u);
        AppSession::I().setToken(token.isEmpty() ? std::nullopt : std::optional<QString>(token));
    }

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<TabOrderStore> order;
    std::unique_ptr<SystemSettingsStore> settings;
    std::unique_ptr<QWidget> window;
    Navigator* nav = nullptr;
};
