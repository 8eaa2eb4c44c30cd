// A minimal sign-in form until the full sign-in screen lands: login ID, password and
// "Sign In", enough to start a session and reach the tab shell.
#include "shell/login.h"

#include "backend/api.h"
#include "backend/app_session.h"
#include "backend/nelvo_session_storage.h"
#include "platform/errors.h"
#include "platform/preference_store.h"
#include "shell/boot_gate_logic.h"
#include "shell/tabs.h"
#include "ui/metrics.h"
#include "ui/navigator.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QCoro::Task<void> signIn(QPointer<LoginScreen> self, QLineEdit* loginField,
                         QLineEdit* passwordField, QPushButton* button, QLabel* error)
{
    button->setEnabled(false);
    error->clear();
    const QString login = loginField->text();
    const QString password = passwordField->text();
    try {
        const LoginResult result = co_await Api::login(login, password);
        if (!self || !self->isShown()) {
            co_return;
        }
        auto& prefs = PreferenceStore::instance();
        NelvoSessionStorage::saveAuthenticatedUser(prefs, result.token, result.user);
        if (result.user.userlevel >= 2 && result.user.id > 0) {
            prefs.setBool(BootGateLogic::welcomeGateSeenKeyForUser(result.user.id), true);
        }
        AppSession::I().setUser(result.user);
        AppSession::I().setToken(result.token);
        if (auto* nav = self->navigator()) {
            nav->pushReplacement(new TabsRoot(result.user));
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[login] sign-in failed");
        if (self && self->isShown()) {
            error->setText(displayText(e));
            button->setEnabled(true);
        }
    }
}
} // namespace

LoginScreen::LoginScreen(QWidget* parent) : Screen(parent)
{
    setTitle(QStringLiteral("Sign In"));
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    const int margin = Metrics::em(this, 1.5);
    layout->setContentsMargins(margin, margin, margin, margin);
    auto* loginField = new QLineEdit;
    loginField->setPlaceholderText(QStringLiteral("Login ID"));
    loginField->setAccessibleName(QStringLiteral("Login ID"));
    auto* passwordField = new QLineEdit;
    passwordField->setPlaceholderText(QStringLiteral("Password"));
    passwordField->setAccessibleName(QStringLiteral("Password"));
    passwordField->setEchoMode(QLineEdit::Password);
    auto* button = new QPushButton(QStringLiteral("Sign In"));
    button->setProperty("nelvoRole", QStringLiteral("primary"));
    auto* error = new QLabel;
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    for (QWidget* w : {static_cast<QWidget*>(loginField), static_cast<QWidget*>(passwordField),
                       static_cast<QWidget*>(button), static_cast<QWidget*>(error)}) {
        w->setMaximumWidth(Metrics::em(this, 24));
        layout->addWidget(w, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    setBody(body);

    QPointer<LoginScreen> self(this);
    auto submit = [=]() { signIn(self, loginField, passwordField, button, error); };
    connect(button, &QPushButton::clicked, this, submit);
    connect(passwordField, &QLineEdit::returnPressed, this, submit);
    // Typing goes to the login ID once the form is on screen.
    afterNextFrame([loginField]() { loginField->setFocus(); });
}

LoginScreen::~LoginScreen() = default;
