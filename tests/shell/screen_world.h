#pragma once

#include "backend/app_session.h"
#include "platform/clock.h"
#include "platform/url_launcher.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "support/widget_helpers.h"
#include "ui/navigator.h"

#include <QCoreApplication>
#include <QList>
#include <QUrl>
#include <memory>

// Links the screens hand to the platform, kept instead of opened.
class RecordingLauncher : public UrlLauncher {
public:
    QList<QUrl> opened;
    bool canLaunch(const QUrl&) override { return true; }
    bool launch(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};

// One screen test's world: a fake backend, its own preference store and deployment, a window
// with a navigator, an empty session and a link opener that records.
struct ScreenWorld {
    FakeBackend backend;
    TestEnv env{&backend};
    std::unique_ptr<QWidget> window;
    Navigator* nav = nullptr;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();

    ScreenWorld()
    {
        AppSession::I().clear();
        UrlLauncher::setInstance(launcher);
        window.reset(WidgetHelpers::makeWindow(1000, 800));
        nav = new Navigator(window.get());
        nav->resize(window->size());
        nav->show();
    }
    ~ScreenWorld()
    {
        window.reset();
        // Routes ended with the window delete their screens on the next turn and deliver their
        // results on the turn after.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        AppSession::I().clear();
        UrlLauncher::setInstance(nullptr);
        Clock::setSource({});
    }

    // A fixed local time.
    static void fixClock(const QDateTime& now)
    {
        Clock::setSource([now]() { return now; });
    }
};
