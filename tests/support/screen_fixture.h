#pragma once

// Header-only, so that the shared test-support library stays free of Qt Widgets.
// The world of a screen test: a fake backend, a preference store and deployments of its own
// pointing at it, a tab order store, a theme store and system settings of its own, an empty
// session, a link opener that records instead of opening, and a window with a navigator.
#include "backend/app_session.h"
#include "backend/system_settings_store.h"
#include "platform/http.h"
#include "platform/url_launcher.h"
#include "shell/app_services.h"
#include "shell/tab_order_store.h"
#include "shell/theme_store.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/manual_scheduler.h"
#include "support/test_env.h"
#include "support/widget_helpers.h"
#include "ui/navigator.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>
#include <optional>

class ScreenFixture {
public:
    ScreenFixture()
    {
        SystemSettingsStore::setInstanceForTest(&settings);
        UrlLauncher::setInstance(links);
        AppSession::I().clear();
        world = AppServices::fromRunningApp();
        world.prefs = &env.prefs();
        world.deployments = &env.deployments();
        world.tabOrder = &order;
        world.themes = &themes;
        world.systemSettings = &settings;
        world.links = links.get();
        window.reset(WidgetHelpers::makeWindow(1000, 800));
        nav = new Navigator(window.get());
        nav->resize(window->size());
        nav->show();
    }
    ~ScreenFixture()
    {
        // What the window holds goes while the window is still whole: a sheet that ends as its
        // screen goes tells the window's accessible reading that its children changed, and a
        // reading made of a window already in its destructor outlives it, to be handed to the
        // next widget made at its address.
        while (auto* held = window
                                ? window->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
                                : nullptr) {
            delete held;
        }
        window.reset();
        // Routes ended with the window delete their screens on the next turn and deliver their
        // results on the turn after.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        // What the closed screens still have out (a review lock let go of as its page closes)
        // ends with this world: left to go on, it is sent again once this world's server has
        // gone, and reaches the next test's server when that one listens on the same port.
        for (QNetworkReply* reply : Http::manager().findChildren<QNetworkReply*>()) {
            reply->abort();
        }
        QCoreApplication::processEvents();
        AppSession::I().clear();
        UrlLauncher::setInstance(nullptr);
        SystemSettingsStore::setInstanceForTest(nullptr);
    }
    ScreenFixture(const ScreenFixture&) = delete;
    ScreenFixture& operator=(const ScreenFixture&) = delete;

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
    // Fixes the local time for the rest of the test.
    void fixClock(const QDateTime& now) { clock.emplace(now); }
    // The services a screen of this world is handed. A test sets what it needs on `world`
    // (a fake audio player factory, file picker, geolocator, a manual scheduler) before it
    // builds the screen.
    AppServices services() const { return world; }

    FakeBackend backend;
    TestEnv env{&backend};
    TabOrderStore order{&env.prefs()};
    ThemeStore themes{&env.prefs()};
    SystemSettingsStore settings{&env.prefs()};
    std::shared_ptr<FakeUrlLauncher> links = std::make_shared<FakeUrlLauncher>();
    std::optional<ScopedClock> clock;
    std::unique_ptr<QWidget> window;
    Navigator* nav = nullptr;
    AppServices world;
};
