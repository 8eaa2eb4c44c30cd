#pragma once

#include "backend/app_session.h"
#include "incidents/incident_platform.h"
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
        IncidentPlatform::setAudioPlayerFactory(audio);
        IncidentPlatform::setFilePicker(picker);
        backend.onJson("POST", QStringLiteral("/v2/nelvo_app_event.php"), json{{"ok", true}});
    }
    ~IncidentWorld()
    {
        IncidentPlatform::setAudioPlayerFactory(nullptr);
        IncidentPlatform::setFilePicker(nullptr);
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
// A tooltip as the user meets it: the text it draws and its width.
struct ShownToolTip {
    QString text;
    int width = 0;
};

// Hovers the widget until its tooltip shows, and reads the tooltip as drawn.
inline ShownToolTip showToolTip(QWidget* widget)
{
    QToolTip::hideText();
    const QPoint at = widget->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &hover);
    QLabel* tip = nullptr;
    (void)QTest::qWaitFor([&tip] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("QTipLabel") && w->isVisible()) {
                tip = qobject_cast<QLabel*>(w);
            }
        }
        return tip != nullptr;
    });
    if (!tip) {
        return {};
    }
    // The tip decides as a label with automatic text format does.
    QTextDocument drawn;
    if (Qt::mightBeRichText(tip->text())) {
        drawn.setHtml(tip->text());
    } else {
        drawn.setPlainText(tip->text());
    }
    ShownToolTip shown{drawn.toPlainText(), tip->width()};
    QToolTip::hideText();
    return shown;
}
} // namespace IncidentTest
