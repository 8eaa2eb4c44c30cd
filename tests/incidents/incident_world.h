#pragma once

#include "backend/app_session.h"
#include "support/fake_plugins.h"
#include "support/screen_fixture.h"
#include "ui/panel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <memory>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

// A screen world with the incident screens' plug-ins faked and a signed-in user of a level.
struct IncidentWorld : ScreenFixture {
    std::shared_ptr<FakeAudioPlayerFactory> audio = std::make_shared<FakeAudioPlayerFactory>();
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
    static inline const QString token = QStringLiteral("tok-SECRET-77");

    IncidentWorld()
    {
        world.audio = audio;
        world.files = picker;
        backend.onJson("POST", QStringLiteral("/v2/nelvo_app_event.php"), json{{"ok", true}});
    }
    // level 0: nobody signed in.
    static void signIn(int level, qint64 id = 42, const QString& login = QStringLiteral("jdoe"),
                       bool canNavigate = false)
    {
        AppSession::I().clear();
        if (level <= 0) {
            return;
        }
        ZelUser user;
        user.id = id;
        user.login = login;
        user.userlevel = level;
        user.canNavigate = canNavigate;
        AppSession::I().setUser(user);
        AppSession::I().setToken(token);
    }
};

namespace IncidentTest {
// The visible card with this title under root, or nullptr.
inline Panel* card(const QWidget* root, const QString& title)
{
    for (Panel* panel : root->findChildren<Panel*>()) {
        if (panel->title() == title && panel->isVisibleTo(root->window())) {
            return panel;
        }
    }
    return nullptr;
}

inline bool hasLabel(const QWidget* root, const QString& text)
{
    return WidgetHelpers::labelTexts(root).contains(text);
}

// Every visible label under root that contains the text.
inline QStringList labelsContaining(const QWidget* root, const QString& part)
{
    QStringList out;
    for (const QString& text : WidgetHelpers::labelTexts(root)) {
        if (text.contains(part)) {
            out << text;
        }
    }
    return out;
}
using WidgetHelpers::ShownToolTip;
using WidgetHelpers::showToolTip;
} // namespace IncidentTest
