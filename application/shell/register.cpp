/*
 * Builds the sign-up form and runs the registration behind it. Edits to either name go through
 * recomputeUsername(), which derives the login ID, and rebuild() then copies error, ID and busy
 * state to the widgets. submit() checks the fields, tries the ID with up to nine numbered
 * variants, then either shows the ID that was accepted and leaves the page, or stores an error to
 * display. Because the page can be closed during a wait, submit() tests its ScreenGuard after each
 * co_await before touching members.
 */
#include "shell/register.h"

#include "backend/api_account.h"
#include "backend/nelvo_analytics.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "shell/labelled_field.h"
#include "shell/shell_icons.h"
#include "ui/banner.h"
#include "ui/centred_column.h"
#include "ui/dialogs.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Tests ASCII ranges because QChar's own letter test also accepts accented and non-Latin letters;
// "José" therefore contributes "Jos".
bool isAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// Judges by the wording of an error, ignoring case; submit() tries another ID only when this
// returns true, so a reworded server message would change the retries.
bool speaksOfTakenName(const QString& message)
{
    const QString lower = message.toLower();
    return lower.contains(u"taken") || lower.contains(u"exists") || lower.contains(u"already");
}

} // namespace

RegisterPage::RegisterPage(AppServices services, QWidget* parent)
    : Screen(parent), m_services(std::move(services))
{
    setTitle(QStringLiteral("Create Account"));

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    const CentredColumn centred = makeCentredColumn(this, 40, 1.2, 1.0);
    QWidget* page = centred.page;
    QWidget* column = centred.column;
    QVBoxLayout* list = centred.list;

    m_errorBanner = new Banner(Banner::Kind::Error, QString(), column);
    list->addWidget(m_errorBanner);

    auto* info = new Panel(QStringLiteral("Your info"), column);
    auto* names = new QHBoxLayout;
    names->setSpacing(Metrics::em(this, 0.8));
    m_firstCtrl = makeLabelledField(QStringLiteral("First name"), this);
    m_lastCtrl = makeLabelledField(QStringLiteral("Last name"), this);
    // The helper returns the line edit, but its parent widget is what goes into the layout.
    names->addWidget(m_firstCtrl->parentWidget(), 1);
    names->addWidget(m_lastCtrl->parentWidget(), 1);
    info->bodyLayout()->addLayout(names);
    m_emailCtrl = makeLabelledField(QStringLiteral("Email"), this);
    info->bodyLayout()->addWidget(m_emailCtrl->parentWidget());
    m_pagerCtrl = makeLabelledField(QStringLiteral("Pager Email (optional)"), this);
    info->bodyLayout()->addWidget(m_pagerCtrl->parentWidget());
    list->addWidget(info);

    auto* loginPanel = new Panel(QStringLiteral("Login"), column);
    auto* idRow = new QHBoxLayout;
    idRow->setSpacing(Metrics::em(this, 0.5));
    idRow->addWidget(new IconLabel(ShellIcons::Badge, Theme::current().accent, 1.3, loginPanel));
    m_usernameLabel = textLabel({}, loginPanel, {.weight = QFont::DemiBold});
    idRow->addWidget(m_usernameLabel, 1);
    loginPanel->bodyLayout()->addLayout(idRow);
    m_passwordCtrl = makeLabelledField(QStringLiteral("Password"), this, true);
    loginPanel->bodyLayout()->addWidget(m_passwordCtrl->parentWidget());
    m_confirmCtrl = makeLabelledField(QStringLiteral("Confirm Password"), this, true);
    loginPanel->bodyLayout()->addWidget(m_confirmCtrl->parentWidget());
    list->addWidget(loginPanel);

    m_create = new ProgressButton(QStringLiteral("Create Account"), column);
    m_create->setProperty("nelvoRole", QStringLiteral("primary"));
    m_create->setAutoDefault(false);
    m_create->setMinimumHeight(Metrics::em(this, 3.0));
    connect(m_create, &QPushButton::clicked, this, [this]() {
        launch(
            this, [this]() { return submit(); }, "[register]");
    });
    pressOnReturn(m_confirmCtrl, m_create);
    list->addWidget(m_create);
    list->addStretch(1);

    scroll->setWidget(page);
    keepClearOfScrollBar(scroll, centred);
    setBody(scroll);

    connect(m_firstCtrl, &QLineEdit::textChanged, this, &RegisterPage::recomputeUsername);
    connect(m_lastCtrl, &QLineEdit::textChanged, this, &RegisterPage::recomputeUsername);
    // Needs the banner, the ID label and the button to exist, as rebuild() writes to all three.
    rebuild();
}

RegisterPage::~RegisterPage() = default;

// Example: "mary" and "O'Brien" give "mO'Brien", the apostrophe drops out and the result is
// "MOBrien". Two non-empty names can still give an empty ID when no ASCII letter or digit is left,
// which submit() reports separately.
QString RegisterPage::usernameFor(const QString& first, const QString& last)
{
    const QString f = first.trimmed();
    const QString l = last.trimmed();
    if (f.isEmpty() || l.isEmpty()) {
        return {};
    }
    QString id;
    for (QChar c : f.left(1) + l) {
        if (isAsciiLetterOrDigit(c)) {
            id += c;
        }
    }
    if (!id.isEmpty()) {
        id[0] = id.at(0).toUpper();
    }
    return id;
}

QString RegisterPage::usernameLine() const
{
    return m_username.isEmpty() ? QStringLiteral("Username will appear here")
                                : QStringLiteral("Login ID: ") + m_username;
}

void RegisterPage::recomputeUsername()
{
    m_username = usernameFor(m_firstCtrl->text(), m_lastCtrl->text());
    rebuild();
}

// Code that changes m_error, m_username or m_submitting must have this run afterwards, or the
// widgets keep showing the old state.
void RegisterPage::rebuild()
{
    m_errorBanner->setVisible(m_error.has_value());
    // Nobody is signed in here: no token is held to recognise one by in a server's words.
    m_errorBanner->setText(withoutCredentialShapes(m_error.value_or(QString())));
    m_usernameLabel->setText(usernameLine());
    m_create->setBusy(m_submitting);
}

QCoro::Task<void> RegisterPage::submit()
{
    if (QWidget* focused = focusWidget()) {
        focused->clearFocus();
    }
    // The fields are copied before the first co_await, so typing during the wait cannot change
    // what is sent.
    const QString first = m_firstCtrl->text().trimmed();
    const QString last = m_lastCtrl->text().trimmed();
    const QString email = m_emailCtrl->text().trimmed();
    const QString pager = m_pagerCtrl->text().trimmed();
    // Passwords are taken untrimmed, so leading and trailing spaces count.
    const QString password = m_passwordCtrl->text();
    const QString confirm = m_confirmCtrl->text();

    // The first failed check wins, and it returns before the page turns busy or anything is sent.
    std::optional<QString> problem;
    if (first.isEmpty() || last.isEmpty()) {
        problem = QStringLiteral("Enter first and last name.");
    } else if (email.isEmpty() || !email.contains(u'@')) {
        problem = QStringLiteral("Enter a valid email address.");
    } else if (password.size() < 6) {
        problem = QStringLiteral("Password must be at least 6 characters.");
    } else if (password != confirm) {
        problem = QStringLiteral("Passwords do not match.");
    } else if (m_username.trimmed().isEmpty()) {
        problem = QStringLiteral("Unable to generate username. Check your name fields.");
    }
    if (problem) {
        m_error = problem;
        rebuild();
        co_return;
    }

    const QString realname = (first + QStringLiteral(" ") + last).trimmed();
    const QString base = m_username.trimmed();
    ScreenGuard self(this);
    // Cleared before the busy callback runs rebuild(), so the old error goes away as the attempt
    // starts.
    m_error.reset();
    BusyScope busy(this, [this](bool on) {
        m_submitting = on;
        rebuild();
    });

    try {
        co_await NelvoAnalytics::track(QStringLiteral("nelvo_signup_started"));
        if (!self) {
            co_return;
        }
        std::optional<QString> registered;
        QString failure;
        // Ten tries at most: "MOBrien", then "MOBrien1" up to "MOBrien9".
        for (int i = 0; i < 10; ++i) {
            const QString candidate = i == 0 ? base : base + QString::number(i);
            const std::optional<QString> pagerEmail =
                pager.isEmpty() ? std::nullopt : std::optional<QString>(pager);
            try {
                co_await Api::registerPublicUser(email, pagerEmail, password, realname, candidate);
                registered = candidate;
            } catch (const std::exception& e) {
                // Kept as text because the decision to go on is made after the handler, once the
                // page is known to be still there.
                failure = displayText(e);
            }
            if (!self) {
                co_return;
            }
            // Any other failure ends the loop, since a new ID helps only against a taken one.
            if (registered || !speaksOfTakenName(failure)) {
                break;
            }
        }

        if (registered) {
            Json fields = Json::object();
            fields["success"] = true;
            const QString event = QStringLiteral("nelvo_signup_completed");
            co_await NelvoAnalytics::track(event, std::nullopt, fields);
            if (!self) {
                co_return;
            }
            // Shows the accepted candidate, which may carry a number that m_username lacks.
            const QString message = QStringLiteral("Your Login ID is:\n\n") + *registered +
                                    QStringLiteral("\n\nWe sent a verification link to ") + email +
                                    QStringLiteral(". Open that link before signing in. Check your "
                                                   "junk folder if it is not in your inbox.");
            co_await Dialogs::info(self.get(), QStringLiteral("Account created!"), message);
            if (!self) {
                co_return;
            }
            if (Navigator* nav = self->navigator()) {
                nav->pop();
            }
            co_return;
        }

        // Reached after ten taken IDs or one other failure; failure holds the last message.
        Json fields = Json::object();
        fields["success"] = false;
        fields["error_class"] = "registration_failed";
        const QString event = QStringLiteral("nelvo_signup_completed");
        co_await NelvoAnalytics::track(event, std::nullopt, fields);
        if (self) {
            // Set while busy is still alive; its closing callback runs rebuild() and shows the
            // message.
            self->m_error = failure;
        }
    } catch (const std::exception& e) {
        // Registration errors are handled inside the loop, so this handler serves the calls around
        // it, such as tracking and the dialog.
        qWarning("[register] %s", qUtf8Printable(displayText(e)));
        if (self) {
            self->m_error = displayText(e);
        }
    }
}
