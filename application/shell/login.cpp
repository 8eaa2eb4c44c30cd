#include "shell/login.h"

#include "backend/api_account.h"
#include "backend/app_session.h"
#include "backend/nelvo_analytics.h"
#include "backend/nelvo_deployments.h"
#include "backend/nelvo_session_storage.h"
#include "platform/clock.h"
#include "platform/credential_protector.h"
#include "platform/errors.h"
#include "platform/preference_store.h"
#include "platform/redact.h"
#include "shell/ad_contact_banner.h"
#include "shell/boot_gate_logic.h"
#include "shell/briefing_card.h"
#include "shell/labelled_field.h"
#include "shell/login_backdrop.h"
#include "shell/login_card.h"
#include "shell/login_header.h"
#include "shell/password_mask.h"
#include "shell/register.h"
#include "shell/reset_password.h"
#include "shell/splash_screen.h"
#include "shell/tabs.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/centred_column.h"
#include "ui/form_field.h"
#include "ui/important_notices_panel.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QCoroFuture>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

LoginScreen::LoginScreen(AppServices services, QWidget* parent)
    : Screen(parent), m_services(std::move(services))
{
    setAppBarVisible(false);
    setBackground(Background::None);

    m_promo = PromoSlot::defaults();

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const CentredColumn centred = makeCentredColumn(this, 40, 1.4, 1.0);
    QWidget* page = centred.page;
    QWidget* column = centred.column;
    QVBoxLayout* list = centred.list;

    m_header = new LoginHeader(column);
    list->addWidget(m_header);

    // One banner for both: why the last session ended (shown once, until the next attempt)
    // and why a sign-in failed.
    m_notice = m_services.session->takeSignOutNotice();
    m_banner = new Banner(Banner::Kind::Error, QString(), column);
    QFont bold = m_banner->font();
    bold.setWeight(QFont::Bold);
    m_banner->setFont(bold);
    list->addWidget(m_banner);

    auto* card = new LoginCard(QStringLiteral("Sign in"), column);
    m_loginCtrl = new QLineEdit;
    m_passwordCtrl = new QLineEdit;
    card->contentLayout()->addWidget(new FormField(m_loginCtrl, QStringLiteral("Login ID"), card));
    card->contentLayout()->addWidget(
        new FormField(m_passwordCtrl, QStringLiteral("Password"), card));
    usePasswordMask(m_passwordCtrl);
    m_signIn = new ProgressButton(QStringLiteral("Sign In"), card);
    m_signIn->setProperty("nelvoRole", QStringLiteral("primary"));
    m_signIn->setMinimumHeight(Metrics::em(this, 2.6));
    m_signIn->setAutoDefault(false);
    connect(m_signIn, &QPushButton::clicked, this, [this]() {
        launch(
            this, [this]() { return doLogin(); }, "[login]");
    });
    // Return in either field signs in.
    pressOnReturn(m_loginCtrl, m_signIn);
    pressOnReturn(m_passwordCtrl, m_signIn);
    card->contentLayout()->addSpacing(Metrics::em(this, 0.2));
    card->contentLayout()->addWidget(m_signIn);
    list->addWidget(card);

    m_briefing = new BriefingCard(column);
    list->addWidget(m_briefing);

    m_noticesProgress = new BusyIndicator(0, 0.2, column);
    list->addWidget(m_noticesProgress);

    ImportantNoticesPanel::Options options;
    m_noticesPanel = new ImportantNoticesPanel(options, column);
    list->addWidget(m_noticesPanel);

    auto* links = new QHBoxLayout;
    links->setSpacing(Metrics::em(this, 0.8));
    m_forgot = new QPushButton(QStringLiteral("Forgot Password?"), column);
    m_create = new QPushButton(QStringLiteral("Create Account"), column);
    for (QPushButton* b : {m_forgot, m_create}) {
        b->setProperty("nelvoRole", QStringLiteral("text"));
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        // The kit's text-button colour outranks its generic disabled colour, so inert links
        // would look live while a sign-in runs.
        const QColor inert = Theme::withAlpha(Theme::current().accent, 0.38);
        b->setStyleSheet(
            QStringLiteral("QPushButton[nelvoRole=\"text\"]:disabled { color: rgba(%1,%2,%3,%4); }")
                .arg(inert.red())
                .arg(inert.green())
                .arg(inert.blue())
                .arg(inert.alpha()));
    }
    connect(m_forgot, &QPushButton::clicked, this, [this]() { openReset(); });
    connect(m_create, &QPushButton::clicked, this, [this]() { openRegister(); });
    links->addStretch(1);
    links->addWidget(m_forgot);
    links->addWidget(m_create);
    links->addStretch(1);
    list->addLayout(links);

    QLabel* footer =
        textLabel(QStringLiteral("© ") + QString::number(Clock::now().toLocalTime().date().year()) +
                      QStringLiteral(" ") + m_services.config().legalName(),
                  column, {.color = Theme::textDimmed(), .scale = 0.82, .wrap = false});
    footer->setAlignment(Qt::AlignHCenter);
    list->addWidget(footer);

    m_adBanner = new AdContactBanner(m_services, column);
    list->addWidget(m_adBanner);
    list->addStretch(1);

    scroll->setWidget(page);
    keepClearOfScrollBar(scroll, centred);
    setBody(scroll);
    rebuild();
    // Whoever lands here is about to type a login ID.
    afterNextFrame([this] { m_loginCtrl->setFocus(Qt::OtherFocusReason); });

    launch(
        this, [this]() { return loadNotices(); }, "[login notices]");
    launch(
        this, [this]() { return loadAdBanner(); }, "[login banner]");
    launch(
        this, [this]() { return loadWelcomeContent(); }, "[login welcome]");
}

LoginScreen::~LoginScreen() = default;

QString LoginScreen::weatherHeadline() const
{
    return loginWeatherHeadline(m_content);
}

void LoginScreen::rebuild()
{
    const LoginVisual look = visual();
    m_header->setTexts(m_services.deployments->current().organizationName, look.title,
                       weatherHeadline());
    m_banner->setKind(m_error ? Banner::Kind::Error : Banner::Kind::Info);
    // Nobody is signed in here: no token is held to recognise one by in a server's words.
    m_banner->setText(withoutCredentialShapes(m_error ? *m_error : m_notice.value_or(QString())));
    m_banner->setVisible(m_error.has_value() || m_notice.has_value());
    m_signIn->setBusy(m_loading);
    m_forgot->setEnabled(!m_loading);
    m_create->setEnabled(!m_loading);
    m_briefing->setContent(m_content, look);
    m_noticesProgress->setVisible(m_noticesLoading);

    ImportantNoticesPanel::Options options;
    options.notices = m_notices;
    options.onRefresh = [this]() {
        launch(
            this, [this]() { return loadNotices(); }, "[login notices]");
    };
    m_noticesPanel->setOptions(options);
    m_noticesPanel->setVisible(!m_notices.isEmpty());

    m_adBanner->setVisible(m_promo.enabled);
    m_adBanner->setValues(m_promo);
    update();
}

void LoginScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const LoginVisual look = visual();
    p.fillRect(rect(), look.background);
    LoginBackdrop::gradientFallback(p, rect(), look);
}

QCoro::Task<void> LoginScreen::doLogin()
{
    ScreenGuard self(this);
    if (QWidget* focused = focusWidget()) {
        focused->clearFocus();
    }
    const QString login = m_loginCtrl->text().trimmed();
    const QString password = m_passwordCtrl->text();
    if (login.isEmpty() || password.isEmpty()) {
        m_error = QStringLiteral("Enter login and password.");
        rebuild();
        (login.isEmpty() ? m_loginCtrl : m_passwordCtrl)->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    m_error.reset();
    m_notice.reset();
    BusyScope busy(this, [this](bool on) {
        m_loading = on;
        rebuild();
    });

    try {
        const LoginResult result = co_await Api::login(login, password);
        if (!self) {
            co_return;
        }
        ZelUser user = result.user;
        const QString token = result.token ? result.token->trimmed() : QString();
        if (!token.isEmpty()) {
            try {
                const ZelUser server = co_await Api::fetchCurrentUser(token);
                user = ZelUser::mergeServerUser(server, result.user);
            } catch (const std::exception& e) {
                // The sign-in itself succeeded; the reply's own record is good enough.
                qInfo("[login] current-user check skipped: %s", qUtf8Printable(displayText(e)));
            }
            if (!self) {
                co_return;
            }
        }

        // The session is stored sealed with the credential key, which the desktop keyring may
        // first ask its user for; the screen goes on meanwhile and says what it waits for.
        if (!CredentialProtector::hasKey()) {
            self->m_notice = keyringWaitText();
            self->rebuild();
            QFuture<void> key = CredentialProtector::loadKey();
            co_await key;
            if (!self) {
                co_return;
            }
            self->m_notice.reset();
            self->rebuild();
        }
        PreferenceStore& prefs = *self->m_services.prefs;
        NelvoSessionStorage::saveAuthenticatedUser(prefs, result.token, user);
        if (user.userlevel >= 2 && user.id > 0) {
            prefs.setBool(BootGateLogic::welcomeGateSeenKeyForUser(user.id), true);
        }
        self->m_services.session->setUser(user);
        self->m_services.session->setToken(result.token);

        if (!token.isEmpty()) {
            co_await NelvoAnalytics::flush(token);
            if (!self) {
                co_return;
            }
            Json fields = Json::object();
            fields["recovery_flag"] = false;
            const std::optional<QString> bearer = token;
            const QString event = QStringLiteral("nelvo_signin_completed");
            co_await NelvoAnalytics::track(event, bearer, fields);
            if (!self) {
                co_return;
            }
            qDebug("[push] Firebase unavailable; skipping push registration");
        }

        Navigator* nav = self->navigator();
        if (!nav) {
            qWarning("[login] signed in, but the screen has no navigator to open the tabs in");
            co_return;
        }
        nav->pushReplacement(new TabsRoot(user, self->m_services));
    } catch (const std::exception& e) {
        if (self) {
            self->m_error = displayText(e);
            // The keys typed next correct the password, kept as typed.
            self->m_passwordCtrl->setFocus(Qt::OtherFocusReason);
        }
    }
}

QCoro::Task<void> LoginScreen::loadNotices()
{
    if (m_noticesLoading) {
        co_return;
    }
    ScreenGuard self(this);
    BusyScope busy(this, [this](bool on) {
        m_noticesLoading = on;
        rebuild();
    });
    try {
        auto notices = co_await Api::getImportantNoticesList();
        if (self) {
            self->m_notices = std::move(notices);
        }
    } catch (const std::exception& e) {
        qInfo("[login] notices not loaded: %s", qUtf8Printable(displayText(e)));
    }
}

QCoro::Task<void> LoginScreen::loadAdBanner()
{
    ScreenGuard self(this);
    Json reply;
    try {
        reply = co_await Api::fetchAdBanner();
    } catch (const std::exception& e) {
        qInfo("[login] banner not loaded: %s", qUtf8Printable(displayText(e)));
        co_return;
    }
    if (!self) {
        co_return;
    }
    self->m_promo = self->m_promo.withSignInReply(reply);
    self->rebuild();
}

QCoro::Task<void> LoginScreen::loadWelcomeContent()
{
    if (m_services.config().isDemoDeployment()) {
        co_return;
    }
    ScreenGuard self(this);
    try {
        auto content = co_await Api::getWelcomeContent();
        if (self) {
            self->m_content = std::move(content);
            self->rebuild();
        }
    } catch (const std::exception& e) {
        qInfo("[login] welcome content not loaded: %s", qUtf8Printable(displayText(e)));
    }
}

void LoginScreen::openReset()
{
    if (m_loading) {
        return;
    }
    // Nothing comes back from the page; going back shows this screen as it was.
    if (Navigator* nav = navigator()) {
        nav->push(new ResetPasswordPage(m_services));
    }
}

void LoginScreen::openRegister()
{
    if (m_loading) {
        return;
    }
    // Nothing comes back from the page; going back shows this screen as it was.
    if (Navigator* nav = navigator()) {
        nav->push(new RegisterPage(m_services));
    }
}
