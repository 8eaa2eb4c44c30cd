#include "shell/welcome_gate.h"

#include "backend/api_account.h"
#include "backend/app_config.h"
#include "backend/app_session.h"
#include "backend/nelvo_deployments.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/preference_store.h"
#include "platform/url_launcher.h"
#include "shell/member_dates.h"
#include "shell/promo_panel.h"
#include "shell/shell_icons.h"
#include "shell/sign_out.h"
#include "ui/banner.h"
#include "ui/centred_column.h"
#include "ui/important_notices_panel.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/pill.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

QString trimmed(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

std::optional<QDateTime> storedInstant(const PreferenceStore& prefs, const QString& key)
{
    const auto ms = prefs.getInt(key);
    if (!ms || *ms <= 0) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(*ms).toLocalTime();
}

QLabel* textLabel(const QString& text, QWidget* parent, qreal scale = 1.0,
                  QFont::Weight weight = QFont::Normal, QColor color = Qt::white)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(weight);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

Panel* lookPanel(const QString& title, const WelcomeVisual& visual, QWidget* parent)
{
    auto* panel = new Panel(title, parent);
    panel->setStyleSheet(QStringLiteral("#panel { background: %1; border: 1px solid %2;"
                                        " border-radius: 0.9em; }")
                             .arg(rgba(visual.panel), rgba(Theme::withAlpha(visual.accent, 0.35))));
    return panel;
}

// The greeting card: the look's gradient with an accent border.
class HeroHeader : public QWidget {
public:
    HeroHeader(const WelcomeVisual& visual, QWidget* parent) : QWidget(parent), m_visual(visual) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, m_visual.background);
        g.setColorAt(0.55, m_visual.gradientMid);
        g.setColorAt(1, m_visual.gradientEnd);
        p.setBrush(g);
        p.setPen(QPen(Theme::withAlpha(m_visual.accent, 0.5), 1));
        const qreal radius = Metrics::emF(this, 1.1);
        p.drawRoundedRect(r, radius, radius);
    }

private:
    WelcomeVisual m_visual;
};

} // namespace

// ---- the screen ----

WelcomeGatePage::WelcomeGatePage(ZelUser user, std::function<QCoro::Task<void>()> onContinue,
                                 std::optional<qint64> lastLoginAtMs, QWidget* parent)
    : WelcomeGatePage(std::move(user), std::move(onContinue), lastLoginAtMs,
                      AppServices::fromRunningApp(), parent)
{
}

WelcomeGatePage::WelcomeGatePage(ZelUser user, std::function<QCoro::Task<void>()> onContinue,
                                 std::optional<qint64> lastLoginAtMs, AppServices services,
                                 QWidget* parent)
    : Screen(parent), m_user(std::move(user)), m_services(std::move(services)),
      m_onContinue(std::move(onContinue))
{
    setBackground(Background::None);
    m_promo = PromoSlot::defaults();
    m_memberSince = MemberDates::parseDate(m_user.memberSince);
    // The restore at start renews the stored sign-in time before this page exists, so the
    // stored value would always read "now"; the gate is handed the time from before the start.
    if (lastLoginAtMs && *lastLoginAtMs > 0) {
        m_lastLoginAt = QDateTime::fromMSecsSinceEpoch(*lastLoginAtMs).toLocalTime();
    }

    m_refreshAction =
        addAppBarAction(Icon::Refresh, QStringLiteral("Refresh"), [this]() { load(); });
    m_logoutAction =
        addAppBarAction(ShellIcons::Logout, QStringLiteral("Log out"), [this]() { logout(); });

    m_stack = new QStackedWidget;
    auto* busy = new QWidget;
    auto* busyLayout = new QVBoxLayout(busy);
    auto* spinner = new QProgressBar(busy);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(Metrics::em(this, 10), Metrics::em(this, 0.3));
    busyLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(busy);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listHolder = scroll;
    m_stack->addWidget(scroll);
    setBody(m_stack);

    m_ticker = makeTimer(1s, [this]() { refreshClock(); });
    m_ticker->start();
    rebuild();
    load();
}

WelcomeGatePage::~WelcomeGatePage() = default;

QString WelcomeGatePage::memberForText() const
{
    return MemberDates::memberFor(m_memberSince, Clock::now());
}

QString WelcomeGatePage::lastLoginText() const
{
    return MemberDates::fmtDate(m_lastLoginAt);
}

QList<PromoPanel*> WelcomeGatePage::promoPanels() const
{
    return m_promoPanels;
}

void WelcomeGatePage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), visual().background);
}

void WelcomeGatePage::refreshClock()
{
    if (!isShown()) {
        return;
    }
    if ((m_reviewPanel != nullptr) != (!m_loading && shouldShowReviewPrompt())) {
        rebuild();
        return;
    }
    if (m_memberForLabel) {
        m_memberForLabel->setText(memberForText());
    }
}

void WelcomeGatePage::rebuild()
{
    m_refreshAction->setEnabled(!m_loading);
    m_memberForLabel = nullptr;
    m_reviewPanel = nullptr;
    m_promoPanels.clear();
    auto* scroll = static_cast<QScrollArea*>(m_listHolder);
    const int position = scroll->verticalScrollBar()->value();
    if (QWidget* old = scroll->takeWidget()) {
        old->deleteLater();
    }
    if (m_loading) {
        m_stack->setCurrentIndex(0);
    } else {
        scroll->setWidget(buildList());
        scroll->verticalScrollBar()->setValue(position);
        m_stack->setCurrentIndex(1);
    }
    update();
}

QWidget* WelcomeGatePage::buildList()
{
    const WelcomeVisual v = visual();
    const CentredColumn centred = makeCentredColumn(this, 42, 1.2, 0.9);
    QWidget* page = centred.page;
    QWidget* column = centred.column;
    QVBoxLayout* list = centred.list;
    const int margin = Metrics::em(this, 1.2);
    page->layout()->setContentsMargins(margin, Metrics::em(this, 0.4), margin, margin);

    // 1. greeting card
    auto* hero = new HeroHeader(v, column);
    auto* heroLayout = new QVBoxLayout(hero);
    const int pad = Metrics::em(this, 1.2);
    heroLayout->setContentsMargins(pad, pad, pad, pad);
    heroLayout->setSpacing(Metrics::em(this, 0.25));
    const QString greeting = m_content && !m_content->greeting.trimmed().isEmpty()
                                 ? m_content->greeting.trimmed()
                                 : QStringLiteral("Welcome");
    heroLayout->addWidget(textLabel(greeting, hero, 1.0, QFont::DemiBold, Theme::textSecondary()));
    const QString name = (m_user.realname ? *m_user.realname : m_user.login).trimmed();
    heroLayout->addWidget(textLabel(name, hero, 1.9, QFont::Black));
    heroLayout->addWidget(textLabel(QStringLiteral("Nelvo Alerts"), hero, 0.95, QFont::Normal,
                                    Theme::textSecondary()));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(Metrics::em(this, 0.4));
    chips->addWidget(new Pill(v.emoji + QStringLiteral(" ") + v.title, Qt::white, hero));
    if (m_content) {
        if (const QString summary = trimmed(m_content->weatherSummary); !summary.isEmpty()) {
            chips->addWidget(new Pill(summary, Qt::white, hero));
        }
        if (m_content->weatherTemperatureF) {
            chips->addWidget(
                new Pill(QString::number(*m_content->weatherTemperatureF) + QStringLiteral("°F"),
                         Qt::white, hero));
        }
    }
    chips->addStretch(1);
    heroLayout->addSpacing(Metrics::em(this, 0.3));
    heroLayout->addLayout(chips);
    list->addWidget(hero);

    // 2. weather panel
    auto* weather = lookPanel(QString(), v, column);
    weather->titleLabel()->hide();
    auto* row = new QHBoxLayout;
    row->setSpacing(Metrics::em(this, 0.8));
    auto* symbol = textLabel(v.emoji, weather, 2.2);
    symbol->setWordWrap(false);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(Metrics::em(this, 0.1));
    titles->addWidget(textLabel(v.title, weather, 1.15, QFont::Black));
    const QString location = m_content && !trimmed(m_content->weatherLocation).isEmpty()
                                 ? trimmed(m_content->weatherLocation)
                                 : QStringLiteral("Zel Region");
    titles->addWidget(textLabel(location, weather, 0.95, QFont::Normal, Theme::textSecondary()));
    row->addLayout(titles, 1);
    if (m_content && m_content->weatherTemperatureF) {
        auto* temperature =
            textLabel(QString::number(*m_content->weatherTemperatureF) + QStringLiteral("°F"),
                      weather, 1.8, QFont::Black);
        temperature->setWordWrap(false);
        row->addWidget(temperature, 0, Qt::AlignVCenter);
    }
    weather->bodyLayout()->addLayout(row);
    const QString summary =
        (m_content && m_content->weatherSummary ? *m_content->weatherSummary : v.subtitle)
            .trimmed();
    weather->bodyLayout()->addWidget(textLabel(summary, weather));
    if (m_content && m_content->weatherWindMph) {
        weather->bodyLayout()->addWidget(textLabel(QStringLiteral("Wind ") +
                                                       QString::number(*m_content->weatherWindMph) +
                                                       QStringLiteral(" mph"),
                                                   weather, 0.95, QFont::DemiBold, v.accent));
    }
    list->addWidget(weather);

    // 3. error
    if (m_error) {
        auto* banner = new Banner(Banner::Kind::Error, *m_error, column);
        list->addWidget(banner);
    }

    // 4. membership
    auto* member = lookPanel(QStringLiteral("Member For"), v, column);
    m_memberForLabel = textLabel(memberForText(), member, 1.8, QFont::Black);
    member->bodyLayout()->addWidget(m_memberForLabel);
    member->bodyLayout()->addWidget(textLabel(QStringLiteral("Member Since: ") +
                                                  m_user.memberSince.value_or(QStringLiteral("—")),
                                              member, 0.95, QFont::Normal, Theme::textSecondary()));
    member->bodyLayout()->addWidget(textLabel(QStringLiteral("Last Login: ") + lastLoginText(),
                                              member, 0.95, QFont::Normal, Theme::textSecondary()));
    list->addWidget(member);

    // 5. fact of the day
    if (m_content) {
        auto* fact = lookPanel(QStringLiteral("Fact of the Day"), v, column);
        fact->bodyLayout()->addWidget(textLabel(m_content->factText, fact));
        const QString source = m_content->factSource.isEmpty()
                                   ? QString()
                                   : QStringLiteral("Source: ") + m_content->factSource;
        fact->bodyLayout()->addWidget(
            textLabel(source, fact, 0.85, QFont::Normal, Theme::textDimmed()));
        list->addWidget(fact);
    }

    // 6. review prompt
    if (shouldShowReviewPrompt()) {
        auto* review = lookPanel(QString(), v, column);
        review->titleLabel()->hide();
        auto* head = new QHBoxLayout;
        head->setSpacing(Metrics::em(this, 0.6));
        head->addWidget(new IconLabel(ShellIcons::RateReview, QColor(0xFFFFC107), 1.6, review), 0,
                        Qt::AlignTop);
        auto* words = new QVBoxLayout;
        words->addWidget(textLabel(QStringLiteral("Enjoying the app?"), review, 1.1, QFont::Bold));
        words->addWidget(textLabel(
            QStringLiteral("A quick store review helps more dispatchers and subscribers find ") +
                AppConfig::shortCode() + QStringLiteral("."),
            review, 0.95, QFont::Normal, Theme::textSecondary()));
        head->addLayout(words, 1);
        review->bodyLayout()->addLayout(head);
        auto* buttons = new QHBoxLayout;
        auto* leave = new QPushButton(QStringLiteral("Leave a Review"), review);
        leave->setStyleSheet(QStringLiteral(
            "QPushButton { background: #FFC107; color: black; border: 1px solid #FFC107; }"));
        auto* already = new QPushButton(QStringLiteral("Already Reviewed"), review);
        already->setStyleSheet(QStringLiteral(
            "QPushButton { background: transparent; color: white; border: 1px solid white; }"));
        buttons->addWidget(leave, 1);
        buttons->addWidget(already, 1);
        review->bodyLayout()->addLayout(buttons);
        auto* last = new QHBoxLayout;
        auto* feedback = new QPushButton(QStringLiteral("Send Feedback"), review);
        feedback->setIcon(IconFont::icon(ShellIcons::Mail, v.accent));
        feedback->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; border: none;"
                           " color: %1; }")
                .arg(v.accent.name()));
        auto* notNow = new QPushButton(QStringLiteral("Not Now"), review);
        notNow->setProperty("nelvoRole", QStringLiteral("text"));
        last->addWidget(feedback);
        last->addStretch(1);
        last->addWidget(notNow);
        review->bodyLayout()->addLayout(last);
        connect(leave, &QPushButton::clicked, this, &WelcomeGatePage::openReviewPrompt);
        connect(already, &QPushButton::clicked, this, &WelcomeGatePage::markAlreadyReviewed);
        connect(feedback, &QPushButton::clicked, this, &WelcomeGatePage::openReviewFeedback);
        connect(notNow, &QPushButton::clicked, this, [this]() { snoozeReviewPrompt(30); });
        m_reviewPanel = review;
        list->addWidget(review);
    }

    // 7. notices
    ImportantNoticesPanel::Options options;
    options.notices = m_notices;
    options.onRefresh = [this]() { load(); };
    list->addWidget(new ImportantNoticesPanel(options, column));

    // 8. continue
    auto* next = new QPushButton(QStringLiteral("Continue"), column);
    next->setProperty("nelvoRole", QStringLiteral("primary"));
    next->setMinimumHeight(Metrics::em(this, 3.2));
    next->setAutoDefault(false);
    connect(next, &QPushButton::clicked, this, [this]() { continueOn(); });
    list->addWidget(next);

    // 9. promotion
    if (m_promo.enabled) {
        auto* sponsored =
            new PromoPanel(ShellIcons::Campaign, QStringLiteral("Sponsored Placement"),
                           PromoColors::sponsored(), ShellIcons::OpenInNew, column);
        sponsored->setBodyText(m_promo.adText);
        connect(sponsored, &QAbstractButton::clicked, this,
                [this, url = m_promo.adUrl]() { openBannerLink(url); });
        list->addWidget(sponsored);
        m_promoPanels << sponsored;
        const bool extras = !AppConfig::isDemoDeployment();
        if (extras && !m_promo.recruitText.trimmed().isEmpty() &&
            !m_promo.recruitUrl.trimmed().isEmpty()) {
            auto* recruit =
                new PromoPanel(ShellIcons::Group, QStringLiteral("Volunteer Dispatch Team"),
                               PromoColors::volunteer(), ShellIcons::Launch, column);
            recruit->setBodyText(m_promo.recruitText);
            connect(recruit, &QAbstractButton::clicked, this,
                    [this, url = m_promo.recruitUrl]() { openBannerLink(url); });
            list->addWidget(recruit);
            m_promoPanels << recruit;
        }
        if (extras && !m_promo.donateText.trimmed().isEmpty() &&
            !m_promo.donateUrl.trimmed().isEmpty()) {
            auto* donate =
                new PromoPanel(ShellIcons::Favorite, QStringLiteral("Support Our Non-Profit"),
                               PromoColors::donation(), ShellIcons::Launch, column);
            donate->setBodyText(m_promo.donateText);
            connect(donate, &QAbstractButton::clicked, this,
                    [this, url = m_promo.donateUrl]() { openBannerLink(url); });
            list->addWidget(donate);
            m_promoPanels << donate;
        }
    }
    list->addStretch(1);
    return page;
}

void WelcomeGatePage::openBannerLink(const QString& link) const
{
    const QString text = link.trimmed();
    if (text.isEmpty()) {
        return;
    }
    // Only web and mail addresses are handed on; the opener refuses every other scheme.
    const QUrl url(AppConfig::normalizeSiteUrl(text), QUrl::StrictMode);
    if (url.isValid()) {
        (void)m_services.openLink(url);
    }
}

// ---- loading ----

void WelcomeGatePage::recordReviewPromptPresentationIfNeeded()
{
    if (m_reviewPresentationRecorded) {
        return;
    }
    m_reviewPresentationRecorded = true;
    PreferenceStore& prefs = *m_services.prefs;
    const qint64 now = Clock::nowMs();
    const auto firstSeen = prefs.getInt(firstSeenAtKey);
    if (!firstSeen || *firstSeen <= 0) {
        prefs.setInt(firstSeenAtKey, now);
    }
    prefs.setInt(presentationsKey, prefs.getInt(presentationsKey).value_or(0) + 1);
}

void WelcomeGatePage::readReviewKeys()
{
    const PreferenceStore& prefs = *m_services.prefs;
    m_reviewPresentations = prefs.getInt(presentationsKey).value_or(0);
    m_reviewFirstSeenAt = storedInstant(prefs, firstSeenAtKey);
    m_reviewSnoozeUntil = storedInstant(prefs, snoozeUntilKey);
    m_reviewSuppressed = prefs.getBool(suppressedKey).value_or(false);
}

QCoro::Task<void> WelcomeGatePage::load()
{
    QPointer<WelcomeGatePage> self(this);
    m_loading = true;
    m_error.reset();
    rebuild();
    try {
        recordReviewPromptPresentationIfNeeded();
        readReviewKeys();
        WelcomeContent content = co_await Api::getWelcomeContent();
        if (!self || !self->isShown()) {
            co_return;
        }
        QList<ImportantNotice> notices = co_await Api::getImportantNoticesList();
        if (!self || !self->isShown()) {
            co_return;
        }
        Json banner = Json::object();
        try {
            banner = co_await Api::fetchAdBanner();
        } catch (const std::exception& e) {
            qInfo("[welcome] banner not loaded: %s", qUtf8Printable(displayText(e)));
            banner = Json::object();
        }
        if (!self || !self->isShown()) {
            co_return;
        }
        self->m_content = std::move(content);
        self->m_notices = std::move(notices);
        self->m_promo = self->m_promo.withWelcomeReply(banner);
    } catch (const std::exception& e) {
        if (self && self->isShown()) {
            self->m_error = displayText(e);
        }
    }
    if (self && self->isShown()) {
        self->m_loading = false;
        self->rebuild();
    }
}

// ---- review prompt ----

bool WelcomeGatePage::shouldShowReviewPrompt() const
{
    if (AppConfig::isDemoDeployment() || m_reviewSuppressed || m_reviewPresentations < 5) {
        return false;
    }
    const QDateTime now = Clock::now();
    if (m_reviewFirstSeenAt && m_reviewFirstSeenAt->msecsTo(now) / kDayMs < 7) {
        return false;
    }
    return !m_reviewSnoozeUntil || now >= *m_reviewSnoozeUntil;
}

void WelcomeGatePage::snoozeReviewPrompt(int days)
{
    const QDateTime until = Clock::now().addMSecs(qint64(days) * kDayMs);
    m_reviewSnoozeUntil = until.toLocalTime();
    try {
        m_services.prefs->setInt(snoozeUntilKey, until.toMSecsSinceEpoch());
    } catch (const std::exception& e) {
        qWarning("[welcome] snooze not stored: %s", qUtf8Printable(displayText(e)));
    }
    rebuild();
}

void WelcomeGatePage::markAlreadyReviewed()
{
    m_reviewSuppressed = true;
    m_reviewSnoozeUntil.reset();
    try {
        PreferenceStore& prefs = *m_services.prefs;
        prefs.setBool(suppressedKey, true);
        prefs.remove(snoozeUntilKey);
    } catch (const std::exception& e) {
        qWarning("[welcome] review choice not stored: %s", qUtf8Printable(displayText(e)));
    }
    rebuild();
}

QUrl WelcomeGatePage::storeReviewUrl(const QString& listing)
{
    const QString text = listing.trimmed();
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) {
        return {};
    }
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("showAllReviews"));
    query.addQueryItem(QStringLiteral("showAllReviews"), QStringLiteral("true"));
    url.setQuery(query);
    return url;
}

void WelcomeGatePage::openReviewPrompt()
{
    markAlreadyReviewed();
    const QUrl url = storeReviewUrl(m_services.deployments->current().storeURLString);
    if (url.isValid()) {
        (void)m_services.openLink(url);
    }
}

void WelcomeGatePage::openReviewFeedback()
{
    snoozeReviewPrompt(45);
    (void)m_services.openLink(QUrl(AppConfig::reviewFeedbackUrl(), QUrl::StrictMode));
}

// ---- leaving ----

QCoro::Task<void> WelcomeGatePage::continueOn()
{
    if (!m_onContinue) {
        co_return;
    }
    QPointer<WelcomeGatePage> self(this);
    try {
        co_await m_onContinue();
    } catch (const std::exception& e) {
        // The gate stays; say why instead of ignoring the press.
        qWarning("[welcome] continue failed: %s", qUtf8Printable(displayText(e)));
        if (self && self->isShown()) {
            SnackBar::show(self, displayText(e));
        }
    }
}

QCoro::Task<void> WelcomeGatePage::logout()
{
    try {
        SignOut::endSession(m_services, SignOut::Scope::Session);
    } catch (const std::exception& e) {
        // A session still on disk would come back at the next start: do not pretend to have
        // logged out.
        qWarning("[welcome] log out failed: %s", qUtf8Printable(displayText(e)));
        SnackBar::show(this, displayText(e));
        co_return;
    }
    if (isShown()) {
        SignOut::showSignInOnly(this, m_services);
    }
}
