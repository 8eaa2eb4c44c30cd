/*
 * Shows a signed-in member a greeting, weather, membership times, notices and promotions before
 * the app goes on. The constructor builds the widgets once, and load() fetches the data into
 * m_content, m_notices and m_promo. refresh() then carries that state to the screen, redoing only
 * the cards whose data changed, while a one-second ticker keeps the membership time and the review
 * prompt current. The coroutines that wait on other work hold a ScreenGuard and test it before
 * touching the page again, because the page can go away meanwhile.
 */
#include "shell/welcome_gate.h"

#include "backend/api_account.h"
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
#include "ui/busy_indicator.h"
#include "ui/centred_column.h"
#include "ui/important_notices_panel.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/pill.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

QString trimmed(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

// White and normal weight unless told otherwise, as the gate paints its own coloured background
// under the text.
QLabel* gateLabel(const QString& text, QWidget* parent, qreal scale = 1.0,
                  QFont::Weight weight = QFont::Normal, QColor color = Qt::white)
{
    return textLabel(text, parent, {.color = color, .scale = scale, .weight = weight});
}

// The #panel selector matches by object name, so the labels and buttons inside do not get the fill
// and border too.
void stylePanel(Panel* panel, const WelcomeVisual& visual)
{
    panel->setStyleSheet(
        QStringLiteral("#panel { background: %1; border: 1px solid %2;"
                       " border-radius: 0.9em; }")
            .arg(Theme::css(visual.panel), Theme::css(Theme::withAlpha(visual.accent, 0.35))));
}

} // namespace

// The greeting card: the look's gradient with an accent border.
class HeroHeader : public QWidget {
public:
    HeroHeader(const WelcomeVisual& visual, QWidget* parent) : QWidget(parent), m_visual(visual) {}

    void setVisual(const WelcomeVisual& visual)
    {
        // Keeps a copy, so the caller's look may be a temporary; update() is needed because
        // nothing else would repaint the card for new colours.
        m_visual = visual;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen one pixel wide is centred on its path, so the half-pixel inset puts the border on
        // whole pixels inside the widget: at a width of 100 the path runs from 0.5 to 99.5 and the
        // line covers 0 to 100.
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

// ---- the screen ----

WelcomeGatePage::WelcomeGatePage(ZelUser user, std::function<QCoro::Task<void>()> onContinue,
                                 std::optional<qint64> lastLoginAtMs, AppServices services,
                                 QWidget* parent)
    : Screen(parent), m_user(std::move(user)), m_services(std::move(services)),
      m_onContinue(std::move(onContinue)), m_review(*m_services.prefs)
{
    // No background from the base class, as paintEvent fills the page with the colour of the look.
    // m_review takes the preference store out of m_services, so m_services has to stay declared
    // before m_review in the class.
    setBackground(Background::None);
    m_promo = PromoSlot::defaults();
    m_memberSince = MemberDates::parseDate(m_user.memberSince);
    // The restore at start renews the stored sign-in time before this page exists, so the
    // stored value would always read "now"; the gate is handed the time from before the start.
    if (lastLoginAtMs && *lastLoginAtMs > 0) {
        // Only a time above zero gets here; otherwise m_lastLoginAt stays unset and
        // lastLoginText() formats an invalid date.
        m_lastLoginAt = QDateTime::fromMSecsSinceEpoch(*lastLoginAtMs).toLocalTime();
    }

    m_refreshAction = addAppBarAction(Icon::Refresh, QStringLiteral("Refresh"), [this]() {
        launch(
            this, [this]() { return load(); }, "[welcome]");
    });
    m_logoutAction = addAppBarAction(ShellIcons::Logout, QStringLiteral("Log out"), [this]() {
        launch(
            this, [this]() { return logout(); }, "[welcome log out]");
    });

    // The order of adding counts: refresh() selects by index, 0 for the busy page and 1 for the
    // scrolled list.
    m_stack = new QStackedWidget;
    auto* busy = new QWidget;
    auto* busyLayout = new QVBoxLayout(busy);
    auto* spinner = new BusyIndicator(10, 0.3, busy);
    busyLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(busy);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Reads m_memberSince and m_lastLoginAt for its labels, so both are set further up.
    scroll->setWidget(buildList());
    m_stack->addWidget(scroll);
    setBody(m_stack);

    // One second is also the longest a shown page waits before an expired snooze brings the review
    // prompt back.
    m_ticker = makeScheduledTimer(1s, [this]() { refreshClock(); });
    m_ticker->start();
    // Needs the stack, the cards and m_refreshAction, so it comes after all of them; load() calls
    // it again whenever its busy state changes.
    refresh();
    launch(
        this, [this]() { return load(); }, "[welcome]");
}

WelcomeGatePage::~WelcomeGatePage() = default;

// Counted to the present moment on each call, which is why the ticker sets the label again.
QString WelcomeGatePage::memberForText() const
{
    return MemberDates::memberFor(m_memberSince, Clock::now());
}

QString WelcomeGatePage::lastLoginText() const
{
    return MemberDates::fmtDate(m_lastLoginAt);
}

// In display order, the sponsored panel first; empty while promotions are switched off.
QList<PromoPanel*> WelcomeGatePage::promoPanels() const
{
    return m_promoPanels;
}

// Asks for the look at each paint, so refresh() only has to call update() after new content.
void WelcomeGatePage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), visual().background);
}

void WelcomeGatePage::refreshClock()
{
    // A page that is not on show skips the work and catches up at the first tick after it is shown
    // again.
    if (!isShown()) {
        return;
    }
    m_memberForLabel->setText(memberForText());
    // A snooze that ran out brings the prompt back without waiting for a reload.
    m_reviewPanel->setVisible(!m_loading && shouldShowReviewPrompt());
}

void WelcomeGatePage::refresh()
{
    // Disabled during a load, so a second one cannot be started from the app bar while the first
    // is waiting.
    m_refreshAction->setEnabled(!m_loading);
    if (m_loading) {
        m_stack->setCurrentIndex(0);
        // Leaves the cards untouched while busy; the refresh at the end of the load brings them up
        // to date in one go.
        return;
    }
    // Each card changes only when what it shows did; the others stay as they are.
    if (!m_lookShown || m_shownContent != m_content) {
        m_shownContent = m_content;
        // The flag is needed beside the comparison: before any content has arrived m_content and
        // m_shownContent can both be empty and so equal, yet the cards still have to be filled
        // once.
        m_lookShown = true;
        showLook();
    }
    m_errorBanner->setVisible(m_error.has_value());
    m_errorBanner->setText(m_error.value_or(QString()));
    // Set here as well as by the ticker, so the text is right as soon as the list appears.
    m_memberForLabel->setText(memberForText());
    m_reviewPanel->setVisible(shouldShowReviewPrompt());
    if (m_noticesPanel->options().notices != m_notices) {
        // Starts from a copy of the panel's present options, so its onRefresh callback survives
        // the change of notices.
        ImportantNoticesPanel::Options options = m_noticesPanel->options();
        options.notices = m_notices;
        m_noticesPanel->setOptions(std::move(options));
    }
    if (!m_promoShown || m_shownPromo != m_promo) {
        // m_promoShown forces the first build in the same way, even if the defaults equal the
        // initial m_shownPromo.
        m_shownPromo = m_promo;
        m_promoShown = true;
        showPromotions();
    }
    m_stack->setCurrentIndex(1);
    // The cards repaint themselves, but the page background also follows the look and needs its
    // own repaint.
    update();
}

// Builds the widgets once, in the order they appear. Texts that depend on loaded data start empty
// or hidden, and refresh() and showLook() fill them later, so this has to finish before either
// runs.
QWidget* WelcomeGatePage::buildList()
{
    const CentredColumn centred = makeCentredColumn(this, 42, 1.2, 0.9);
    QWidget* page = centred.page;
    m_column = centred.column;
    QVBoxLayout* list = centred.list;
    const int margin = Metrics::em(this, 1.2);
    page->layout()->setContentsMargins(margin, Metrics::em(this, 0.4), margin, margin);

    // 1, 2. greeting card and weather panel: both follow the welcome content.
    m_lookHolder = new QWidget(m_column);
    auto* lookLayout = new QVBoxLayout(m_lookHolder);
    lookLayout->setContentsMargins(0, 0, 0, 0);
    // The holder repeats the list's spacing, so the two cards inside it stand as far apart as the
    // cards around them.
    lookLayout->setSpacing(list->spacing());
    list->addWidget(m_lookHolder);
    // Uses m_lookHolder and its layout, so both exist by now.
    buildLook();

    // 3. error
    m_errorBanner = new Banner(Banner::Kind::Error, QString(), m_column);
    m_errorBanner->hide();
    list->addWidget(m_errorBanner);

    // 4. membership
    m_memberPanel = new Panel(QStringLiteral("Member For"), m_column);
    // Kept in a member because its text changes with time; the two labels below it are written
    // once and not touched again.
    m_memberForLabel = gateLabel(memberForText(), m_memberPanel, 1.8, QFont::Black);
    m_memberPanel->bodyLayout()->addWidget(m_memberForLabel);
    // Shows the member date as the account gives it, not the parsed m_memberSince, so a date that
    // cannot be parsed is still readable; a missing one becomes a dash.
    m_memberPanel->bodyLayout()->addWidget(gateLabel(
        QStringLiteral("Member Since: ") + m_user.memberSince.value_or(QStringLiteral("—")),
        m_memberPanel, 0.95, QFont::Normal, Theme::textSecondary()));
    m_memberPanel->bodyLayout()->addWidget(
        gateLabel(QStringLiteral("Last Login: ") + lastLoginText(), m_memberPanel, 0.95,
                  QFont::Normal, Theme::textSecondary()));
    list->addWidget(m_memberPanel);

    // 5. fact of the day
    m_factPanel = new Panel(QStringLiteral("Fact of the Day"), m_column);
    m_factText = gateLabel(QString(), m_factPanel);
    m_factPanel->bodyLayout()->addWidget(m_factText);
    m_factSource = gateLabel(QString(), m_factPanel, 0.85, QFont::Normal, Theme::textDimmed());
    m_factPanel->bodyLayout()->addWidget(m_factSource);
    // Stays hidden until showLook() has content to take a fact from.
    m_factPanel->hide();
    list->addWidget(m_factPanel);

    // 6. review prompt
    m_reviewPanel = buildReviewPanel();
    // refresh() and the ticker decide when the prompt is due.
    m_reviewPanel->hide();
    list->addWidget(m_reviewPanel);

    // 7. notices
    ImportantNoticesPanel::Options options;
    options.notices = m_notices;
    options.onRefresh = [this]() {
        launch(
            this, [this]() { return load(); }, "[welcome]");
    };
    m_noticesPanel = new ImportantNoticesPanel(options, m_column);
    list->addWidget(m_noticesPanel);

    // 8. continue
    auto* next = new QPushButton(QStringLiteral("Continue"), m_column);
    next->setProperty("nelvoRole", QStringLiteral("primary"));
    next->setMinimumHeight(Metrics::em(this, 3.2));
    next->setAutoDefault(false);
    connect(next, &QPushButton::clicked, this, [this]() {
        launch(
            this, [this]() { return continueOn(); }, "[welcome continue]");
    });
    list->addWidget(next);

    // 9. promotion
    m_promoHolder = new QWidget(m_column);
    // showPromotions() adds its panels to this layout and removes them again, so the place below
    // the button stays fixed while its contents change.
    auto* promoLayout = new QVBoxLayout(m_promoHolder);
    promoLayout->setContentsMargins(0, 0, 0, 0);
    promoLayout->setSpacing(list->spacing());
    list->addWidget(m_promoHolder);
    list->addStretch(1);
    return page;
}

// Only creates the prompt and wires its four buttons; the panel frame and the colour of the
// feedback button depend on the look and are set in showLook().
Panel* WelcomeGatePage::buildReviewPanel()
{
    auto* review = new Panel(QString(), m_column);
    // The panel's own title is not used, since the prompt brings a heading row with an icon.
    review->titleLabel()->hide();
    auto* head = new QHBoxLayout;
    head->setSpacing(Metrics::em(this, 0.6));
    head->addWidget(new IconLabel(ShellIcons::RateReview, QColor(0xFFFFC107), 1.6, review), 0,
                    Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->addWidget(gateLabel(QStringLiteral("Enjoying the app?"), review, 1.1, QFont::Bold));
    words->addWidget(gateLabel(
        QStringLiteral("A quick store review helps more dispatchers and subscribers find ") +
            m_services.config().shortCode() + QStringLiteral("."),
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
    m_feedbackButton = new QPushButton(QStringLiteral("Send Feedback"), review);
    auto* notNow = new QPushButton(QStringLiteral("Not Now"), review);
    notNow->setProperty("nelvoRole", QStringLiteral("text"));
    last->addWidget(m_feedbackButton);
    last->addStretch(1);
    last->addWidget(notNow);
    review->bodyLayout()->addLayout(last);
    // Each of the four answers stores something that should quiet the prompt: the first two mark
    // it as reviewed, the others snooze it, for 45 days after feedback and 30 after Not Now.
    connect(leave, &QPushButton::clicked, this, &WelcomeGatePage::openReviewPrompt);
    connect(already, &QPushButton::clicked, this, &WelcomeGatePage::markAlreadyReviewed);
    connect(m_feedbackButton, &QPushButton::clicked, this, &WelcomeGatePage::openReviewFeedback);
    connect(notNow, &QPushButton::clicked, this, [this]() { snoozeReviewPrompt(30); });
    return review;
}

// Carries m_content and the look drawn from it into widgets that already exist. It touches the
// member, fact and review panels as well as the two look cards, so the whole list has to be built
// first.
void WelcomeGatePage::showLook()
{
    const WelcomeVisual v = visual();
    for (Panel* panel : {m_memberPanel, m_factPanel, m_reviewPanel}) {
        stylePanel(panel, v);
    }
    m_feedbackButton->setIcon(IconFont::icon(ShellIcons::Mail, v.accent));
    m_feedbackButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent;"
                                                   " border: none; color: %1; }")
                                        .arg(v.accent.name()));

    // Without content there is no fact, so the card disappears instead of standing empty.
    m_factPanel->setVisible(m_content.has_value());
    if (m_content) {
        m_factText->setText(m_content->factText);
        // An empty source clears the label, so the source of an earlier fact does not stay behind.
        m_factSource->setText(m_content->factSource.isEmpty()
                                  ? QString()
                                  : QStringLiteral("Source: ") + m_content->factSource);
    }

    // The greeting and the weather keep their widgets from one content to the next: chips and
    // lines a content does not have are hidden, the rest take the new texts.
    const auto setColor = [](QLabel* label, const QColor& color) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    };
    // Generic because it serves both pills and labels, which share setText and setVisible.
    const auto showLine = [](auto* widget, const QString& text) {
        widget->setText(text);
        widget->setVisible(!text.isEmpty());
    };
    m_hero->setVisual(v);
    // A blank greeting counts as none and becomes Welcome.
    const QString greeting = m_content && !m_content->greeting.trimmed().isEmpty()
                                 ? m_content->greeting.trimmed()
                                 : QStringLiteral("Welcome");
    m_heroGreeting->setText(greeting);
    setColor(m_heroGreeting, Theme::textSecondary());
    // The login stands in for a member without a real name.
    m_heroName->setText((m_user.realname ? *m_user.realname : m_user.login).trimmed());
    setColor(m_heroAppName, Theme::textSecondary());
    m_lookPill->setText(v.emoji + QStringLiteral(" ") + v.title);
    // Built once for both the pill and the weather panel, so the two cannot disagree: 72 gives
    // 72°F, and no value gives an empty text that hides both.
    const QString temperature =
        m_content && m_content->weatherTemperatureF
            ? QString::number(*m_content->weatherTemperatureF) + QStringLiteral("°F")
            : QString();
    showLine(m_summaryPill, m_content ? trimmed(m_content->weatherSummary) : QString());
    showLine(m_temperaturePill, temperature);

    stylePanel(m_weather, v);
    m_weatherSymbol->setText(v.emoji);
    m_weatherTitle->setText(v.title);
    const QString location = m_content && !trimmed(m_content->weatherLocation).isEmpty()
                                 ? trimmed(m_content->weatherLocation)
                                 : QStringLiteral("Zel Region");
    m_weatherLocation->setText(location);
    setColor(m_weatherLocation, Theme::textSecondary());
    showLine(m_weatherTemperature, temperature);
    // With no summary in the content the panel falls back to the subtitle of the look, so this
    // line keeps a text where the summary pill above is hidden.
    m_weatherSummary->setText(
        (m_content && m_content->weatherSummary ? *m_content->weatherSummary : v.subtitle)
            .trimmed());
    showLine(m_weatherWind, m_content && m_content->weatherWindMph
                                ? QStringLiteral("Wind ") +
                                      QString::number(*m_content->weatherWindMph) +
                                      QStringLiteral(" mph")
                                : QString());
    setColor(m_weatherWind, v.accent);
}

// Creates the greeting and weather cards with empty texts; showLook() fills them and can run again
// and again without making new widgets.
void WelcomeGatePage::buildLook()
{
    const WelcomeVisual v = visual();
    m_hero = new HeroHeader(v, m_lookHolder);
    auto* heroLayout = new QVBoxLayout(m_hero);
    const int pad = Metrics::em(this, 1.2);
    heroLayout->setContentsMargins(pad, pad, pad, pad);
    heroLayout->setSpacing(Metrics::em(this, 0.25));
    m_heroGreeting = gateLabel(QString(), m_hero, 1.0, QFont::DemiBold, Theme::textSecondary());
    heroLayout->addWidget(m_heroGreeting);
    m_heroName = gateLabel(QString(), m_hero, 1.9, QFont::Black);
    heroLayout->addWidget(m_heroName);
    m_heroAppName = gateLabel(QStringLiteral("Nelvo Alerts"), m_hero, 0.95, QFont::Normal,
                              Theme::textSecondary());
    heroLayout->addWidget(m_heroAppName);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(Metrics::em(this, 0.4));
    m_lookPill = new Pill(QString(), Qt::white, m_hero);
    chips->addWidget(m_lookPill);
    m_summaryPill = new Pill(QString(), Qt::white, m_hero);
    chips->addWidget(m_summaryPill);
    m_temperaturePill = new Pill(QString(), Qt::white, m_hero);
    chips->addWidget(m_temperaturePill);
    // The stretch keeps the pills at the left when some of them are hidden.
    chips->addStretch(1);
    heroLayout->addSpacing(Metrics::em(this, 0.3));
    heroLayout->addLayout(chips);
    m_lookHolder->layout()->addWidget(m_hero);

    m_weather = new Panel(QString(), m_lookHolder);
    m_weather->titleLabel()->hide();
    auto* row = new QHBoxLayout;
    row->setSpacing(Metrics::em(this, 0.8));
    m_weatherSymbol = gateLabel(QString(), m_weather, 2.2);
    // Symbol and temperature stay on one line, while the titles between them take the spare width
    // and may wrap.
    m_weatherSymbol->setWordWrap(false);
    row->addWidget(m_weatherSymbol, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(Metrics::em(this, 0.1));
    m_weatherTitle = gateLabel(QString(), m_weather, 1.15, QFont::Black);
    titles->addWidget(m_weatherTitle);
    m_weatherLocation =
        gateLabel(QString(), m_weather, 0.95, QFont::Normal, Theme::textSecondary());
    titles->addWidget(m_weatherLocation);
    row->addLayout(titles, 1);
    m_weatherTemperature = gateLabel(QString(), m_weather, 1.8, QFont::Black);
    m_weatherTemperature->setWordWrap(false);
    row->addWidget(m_weatherTemperature, 0, Qt::AlignVCenter);
    m_weather->bodyLayout()->addLayout(row);
    m_weatherSummary = gateLabel(QString(), m_weather);
    m_weather->bodyLayout()->addWidget(m_weatherSummary);
    m_weatherWind = gateLabel(QString(), m_weather, 0.95, QFont::DemiBold, v.accent);
    m_weather->bodyLayout()->addWidget(m_weatherWind);
    m_lookHolder->layout()->addWidget(m_weather);
}

// Unlike the look cards, the panels are made anew each time, because their number depends on the
// promotion: one sponsored panel, plus up to two more for recruiting and donations.
void WelcomeGatePage::showPromotions()
{
    QLayout* layout = m_promoHolder->layout();
    for (PromoPanel* old : std::as_const(m_promoPanels)) {
        layout->removeWidget(old);
        old->hide();
        // Deleted later because a panel may still be handling an event; taking it out of the
        // layout and hiding it removes it from view at once.
        old->deleteLater();
    }
    m_promoPanels.clear();
    m_promoHolder->setVisible(m_promo.enabled);
    if (!m_promo.enabled) {
        // Returns after the old panels are gone, so switching promotions off also empties
        // m_promoPanels.
        return;
    }
    const auto add = [&](Icon icon, const QString& heading, const QColor& color, Icon linkIcon,
                         const QString& text, const QString& link) {
        auto* panel = new PromoPanel(icon, heading, color, linkIcon, m_promoHolder);
        panel->setBodyText(text);
        // The link is captured by value, as the reference points into m_promo, which the next load
        // replaces.
        connect(panel, &QAbstractButton::clicked, this, [this, link]() { openBannerLink(link); });
        layout->addWidget(panel);
        m_promoPanels << panel;
    };
    add(ShellIcons::Campaign, QStringLiteral("Sponsored Placement"), PromoColors::sponsored(),
        ShellIcons::OpenInNew, m_promo.adText, m_promo.adUrl);
    if (m_promo.showsRecruit()) {
        add(ShellIcons::Group, QStringLiteral("Volunteer Dispatch Team"), PromoColors::volunteer(),
            ShellIcons::Launch, m_promo.recruitText, m_promo.recruitUrl);
    }
    if (m_promo.showsDonate()) {
        add(ShellIcons::Favorite, QStringLiteral("Support Our Non-Profit"), PromoColors::donation(),
            ShellIcons::Launch, m_promo.donateText, m_promo.donateUrl);
    }
}

void WelcomeGatePage::openBannerLink(const QString& link) const
{
    const QString text = link.trimmed();
    // A promotion without an address can still be shown; pressing it does nothing.
    if (text.isEmpty()) {
        return;
    }
    // Only web and mail addresses are handed on; the opener refuses every other scheme.
    const QUrl url(m_services.config().normalizeSiteUrl(text), QUrl::StrictMode);
    if (url.isValid()) {
        (void)m_services.openLink(url);
    }
}

// ---- loading ----

QCoro::Task<void> WelcomeGatePage::load()
{
    // Checked after each wait below, as the page may be closed while a request is out and its
    // members must not be touched then.
    ScreenGuard self(this);
    // Cleared before the busy state starts, so an old error does not outlive a successful reload.
    m_error.reset();
    // Ties m_loading to the scope: refresh() shows the busy page at its start and the results at
    // its end, whichever way the function is left.
    BusyScope busy(this, [this](bool on) {
        m_loading = on;
        refresh();
    });
    try {
        // Each load counts as a presentation, a manual refresh included. It stands inside the try,
        // so an exception here ends the load and is shown in the error banner.
        m_review.recordPresentation(Clock::now());
        WelcomeContent content = co_await Api::getWelcomeContent();
        if (!self) {
            co_return;
        }
        QList<ImportantNotice> notices = co_await Api::getImportantNoticesList();
        if (!self) {
            co_return;
        }
        // The banner has its own try because it is optional: if it fails, an empty object is
        // passed on and the content and notices are still shown.
        Json banner = Json::object();
        try {
            banner = co_await Api::fetchAdBanner();
        } catch (const std::exception& e) {
            qInfo("[welcome] banner not loaded: %s", qUtf8Printable(displayText(e)));
            banner = Json::object();
        }
        if (!self) {
            co_return;
        }
        // All three are stored together after the last wait, so a failed content or notices
        // request leaves the earlier cards as they were, with the error above them.
        self->m_content = std::move(content);
        self->m_notices = std::move(notices);
        // Builds on the present promotion instead of starting again from the defaults.
        self->m_promo = self->m_promo.withWelcomeReply(banner);
    } catch (const std::exception& e) {
        if (self) {
            self->m_error = displayText(e);
        }
    }
}

// ---- review prompt ----

bool WelcomeGatePage::shouldShowReviewPrompt() const
{
    // Asked with the current time on each call, so the answer can change without any new data.
    return m_review.isDue(Clock::now(), m_services.config().isDemoDeployment());
}

// A choice that cannot be stored is only logged; refresh() then asks m_review again instead of
// assuming that the prompt is gone.
void WelcomeGatePage::snoozeReviewPrompt(int days)
{
    try {
        m_review.snooze(days, Clock::now());
    } catch (const std::exception& e) {
        qWarning("[welcome] snooze not stored: %s", qUtf8Printable(displayText(e)));
    }
    refresh();
}

void WelcomeGatePage::markAlreadyReviewed()
{
    try {
        m_review.markReviewed();
    } catch (const std::exception& e) {
        qWarning("[welcome] review choice not stored: %s", qUtf8Printable(displayText(e)));
    }
    refresh();
}

// Returns an empty, invalid URL for a blank or malformed listing, which callers test with
// isValid().
QUrl WelcomeGatePage::storeReviewUrl(const QString& listing)
{
    const QString text = listing.trimmed();
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) {
        return {};
    }
    QUrlQuery query(url);
    // Removing the item first leaves it in the query just once: id=7&showAllReviews=false becomes
    // id=7&showAllReviews=true, with the other items kept.
    query.removeAllQueryItems(QStringLiteral("showAllReviews"));
    query.addQueryItem(QStringLiteral("showAllReviews"), QStringLiteral("true"));
    url.setQuery(query);
    return url;
}

void WelcomeGatePage::openReviewPrompt()
{
    // The choice is recorded before the store page opens and does not depend on the link being
    // usable.
    markAlreadyReviewed();
    const QUrl url = storeReviewUrl(m_services.deployments->current().storeURLString);
    if (url.isValid()) {
        (void)m_services.openLink(url);
    }
}

void WelcomeGatePage::openReviewFeedback()
{
    // The snooze comes first, so the prompt has been dealt with before the feedback page opens.
    snoozeReviewPrompt(45);
    (void)m_services.openLink(QUrl(m_services.config().reviewFeedbackUrl(), QUrl::StrictMode));
}

// ---- leaving ----

QCoro::Task<void> WelcomeGatePage::continueOn()
{
    // Calling an empty std::function would throw, so a gate without a continuation ignores the
    // press.
    if (!m_onContinue) {
        co_return;
    }
    // Continuing may close this very page, so the guard decides whether there is still a screen to
    // show an error on.
    ScreenGuard self(this);
    try {
        co_await m_onContinue();
    } catch (const std::exception& e) {
        // The gate stays; say why instead of ignoring the press.
        qWarning("[welcome] continue failed: %s", qUtf8Printable(displayText(e)));
        if (self) {
            SnackBar::show(self.get(), displayText(e));
        }
    }
}

// Contains no wait, so the page cannot vanish between ending the session and the steps after it
// through a suspension here.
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
    // The session has ended by now; only a gate that is still on show changes to the sign-in
    // screen.
    if (isShown()) {
        SignOut::showSignInOnly(this, m_services);
    }
}
