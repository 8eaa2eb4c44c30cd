/*
 * Builds the dashboard screen once in the constructor, then keeps refilling the same widgets. A
 * load fetches the statistics and then the notices, stores both in members, and render() redraws
 * the screen from those members and the signed-in session. Loads start from the constructor, the
 * refresh action, the notices panel and a 45 second poller, whose loads are silent and show no
 * spinner. The parts that hold lists remember what they last drew and skip the work when nothing
 * changed. Every widget must exist before the first render(), because the render methods use them
 * without null checks.
 */
#include "incidents/dashboard.h"

#include "backend/api_account.h"
#include "backend/api_reports.h"
#include "backend/app_session.h"
#include "incidents/incident_widgets.h"
#include "platform/errors.h"
#include "shell/app_services.h"
#include "shell/page_registry.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/centred_column.h"
#include "ui/important_notices_panel.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/poller.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
constexpr auto kToday = static_cast<Icon>(0xe8df);    // today
constexpr auto kMonth = static_cast<Icon>(0xe916);    // date_range
constexpr auto kClock = static_cast<Icon>(0xe8b5);    // schedule
constexpr auto kCar = static_cast<Icon>(0xe531);      // directions_car
constexpr auto kMedical = static_cast<Icon>(0xe548);  // local_hospital
constexpr auto kCategory = static_cast<Icon>(0xe574); // category
constexpr auto kExpandMore = static_cast<Icon>(0xe5cf);
constexpr auto kExpandLess = static_cast<Icon>(0xe5ce);

// The navigator comes as a QPointer, which turns null if the navigator is destroyed before this
// coroutine gets to use it. Taking a raw pointer would leave it dangling in that case.
QCoro::Task<void> pushPage(QPointer<Navigator> nav, Screen* page)
{
    if (!nav) {
        // With no navigator to push to, the page would stay unused in memory, so it is released
        // here. deleteLater() waits for the event loop instead of deleting inside the current
        // call.
        page->deleteLater();
        co_return;
    }
    co_await nav->push(page);
}

// Returns the label it was given, so a call can wrap the creation of a label and still be assigned
// or added to a layout. The size is rounded because QFont takes whole pixels.
QLabel* sized(QLabel* label, qreal pixelSize, bool bold)
{
    QFont font = label->font();
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    label->setFont(font);
    return label;
}

// Puts two widgets side by side at equal width through equal stretch. A null `right` is allowed
// and lets `left` take the full width. The layout moves both widgets under the new box, which has
// no parent itself until the caller adds it to a layout.
QWidget* row(QWidget* left, QWidget* right, int spacing)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(left, 1);
    if (right) {
        layout->addWidget(right, 1);
    }
    return box;
}
} // namespace

// One figure of the stats grid: icon and label, the value in large type, an optional sub line.
class StatCard : public QFrame {
public:
    StatCard(Icon icon, const QString& label, qreal valuePixelSize, QWidget* parent = nullptr)
        : QFrame(parent)
    {
        // The style selects by this object name. A selector on the QFrame type would also match
        // the labels inside the card, since QLabel derives from QFrame, and each would get its own
        // border.
        setObjectName(u"statCard"_s);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(u"#statCard { background: %1; border: 1px solid rgba(255,255,255,31);"
                      u" border-radius: 0.9em; }"_s.arg(Theme::cardFill().name()));
        auto* layout = new QVBoxLayout(this);
        const int pad = Metrics::em(this, 0.9);
        layout->setContentsMargins(pad, pad, pad, pad);
        layout->setSpacing(Metrics::em(this, 0.3));
        auto* head = new QHBoxLayout;
        head->setSpacing(Metrics::em(this, 0.4));
        head->addWidget(new IconLabel(icon, IncidentWidgets::orangeAccent(), 1.3, this));
        head->addWidget(textLabel(label, Theme::textSecondary(), this, true), 1);
        layout->addLayout(head);
        m_value =
            sized(textLabel(QString(), Theme::textPrimary(), this, true), valuePixelSize, true);
        layout->addWidget(m_value);
        m_sub = textLabel(QString(), Theme::textDimmed(), this);
        layout->addWidget(m_sub);
        // Takes up spare height, so the text stays at the top when the neighbouring card in the
        // row is taller, for example because only that one shows a sub line.
        layout->addStretch(1);
    }
    void set(const QString& value, const QString& sub)
    {
        m_value->setText(value);
        m_sub->setText(sub);
        // A hidden label takes no room in the layout, so a card without a sub line has no gap at
        // its foot.
        m_sub->setVisible(!sub.isEmpty());
    }
    QString value() const { return m_value->text(); }

private:
    QLabel* m_value = nullptr;
    QLabel* m_sub = nullptr;
};

// One line of the "All types" list: the type and its count.
class TypeLine : public QWidget {
public:
    explicit TypeLine(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_type = textLabel(QString(), Theme::textSecondary(), this);
        layout->addWidget(m_type, 1);
        m_count = textLabel(QString(), Theme::textPrimary(), this, true);
        // The count must stay on one line; the type beside it has the stretch and takes the
        // remaining width.
        m_count->setWordWrap(false);
        m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(m_count);
    }
    void set(const DashboardResponse::ByType& row)
    {
        m_type->setText(row.type);
        m_count->setText(QString::number(row.count));
    }

private:
    QLabel* m_type = nullptr;
    QLabel* m_count = nullptr;
};

// One line of the top dispatchers: the name, the ADMIN and PREMIUM tags, the count.
class DispatcherLine : public QWidget {
public:
    // The two tags sit in a widget of their own, so that set() can hide the whole tag row at once.
    // Hiding only the pills would leave an empty row and its spacing under the name.
    explicit DispatcherLine(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* left = new QVBoxLayout;
        left->setSpacing(Metrics::em(this, 0.2));
        m_name = textLabel(QString(), Theme::textPrimary(), this, true);
        left->addWidget(m_name);
        m_tags = new QWidget(this);
        auto* tags = new QHBoxLayout(m_tags);
        tags->setContentsMargins(0, 0, 0, 0);
        tags->setSpacing(Metrics::em(this, 0.3));
        m_admin = IncidentWidgets::pill(u"ADMIN"_s, Theme::info(), m_tags);
        m_premium = IncidentWidgets::pill(u"PREMIUM"_s, IncidentWidgets::amberAccent(), m_tags);
        tags->addWidget(m_admin);
        tags->addWidget(m_premium);
        tags->addStretch(1);
        left->addWidget(m_tags);
        layout->addLayout(left, 1);
        m_count = sized(textLabel(QString(), Theme::textPrimary(), this, true), 18, true);
        m_count->setWordWrap(false);
        layout->addWidget(m_count, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    void set(const DashboardResponse::TopDispatcher& dispatcher)
    {
        m_name->setText(dispatcher.name);
        // Level 4 is the same threshold as in isAdmin(), but the token test there concerns the
        // signed-in user and has no counterpart here: level 3 gets no tag, level 4 and above does.
        const bool admin = dispatcher.userLevel >= 4;
        m_admin->setVisible(admin);
        m_premium->setVisible(dispatcher.premium);
        m_tags->setVisible(admin || dispatcher.premium);
        m_count->setText(QString::number(dispatcher.incidents));
    }

private:
    QLabel* m_name = nullptr;
    QWidget* m_tags = nullptr;
    QWidget* m_admin = nullptr;
    QWidget* m_premium = nullptr;
    QLabel* m_count = nullptr;
};

namespace {
// Makes `lines` as long as `rows` (reusing the lines it has, hiding those left over) and fills
// each from its row, so a reload with other figures relays no widget but the changed labels.
template <typename Line, typename Row>
void fillLines(QList<Line*>& lines, const QList<Row>& rows, QWidget* parent, QVBoxLayout* layout)
{
    // Lines are only added here, never removed. With 3 lines and 5 rows, two lines are created; if
    // the next reload brings 2 rows, nothing is added and the list keeps its 5 lines.
    while (lines.size() < rows.size()) {
        auto* line = new Line(parent);
        layout->addWidget(line);
        lines.append(line);
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i < rows.size()) {
            lines[i]->set(rows[i]);
        }
        lines[i]->setVisible(i < rows.size());
    }
}
} // namespace

// Creates the widgets in the order they appear on screen, then renders, loads and starts the
// poller, in that order. A new widget that render() touches has to be created before that call.
DashboardPage::DashboardPage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_services(services)
{
    setTitle(titleForSession());
    m_refreshButton = addAppBarAction(Icon::Refresh, u"Refresh"_s, [this] { startLoad(); });
    m_refreshButton->setAccessibleName(u"Refresh dashboard"_s);
    m_addButton = addAppBarAction(Icon::Add, u"Add notice"_s, [this] { startAddNotice(); });

    m_stack = new QStackedWidget;
    m_spinnerState = new QWidget(m_stack);
    auto* spinnerLayout = new QVBoxLayout(m_spinnerState);
    auto* spinner = new BusyIndicator(m_spinnerState);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    spinnerLayout->addStretch(1);

    const CentredColumn page = makeCentredColumn(this, 46, 1.0, 0.8);
    auto* scroll = new QScrollArea(m_stack);
    scroll->setAccessibleName(u"Dashboard"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(page.page);
    m_contentState = scroll;
    QVBoxLayout* list = page.list;
    QWidget* column = page.column;
    const int gap = Metrics::em(this, 0.8);

    m_banner = new Banner(Banner::Kind::Error, QString(), column);
    list->addWidget(m_banner);

    // The cards start without a value and get one in renderStats(). The third holds the generation
    // time as text, not a short count, hence its smaller type.
    m_today = new StatCard(kToday, u"Today"_s, 26, column);
    m_month = new StatCard(kMonth, u"Month to Date"_s, 26, column);
    m_generated = new StatCard(kClock, u"Generated"_s, 14, column);
    list->addWidget(row(m_today, m_month, gap));
    list->addWidget(row(m_generated, nullptr, gap));

    m_transcription =
        actionPanel(u"Transcription Review"_s,
                    u"Review incoming scanner transcriptions and open matched drafts."_s,
                    u"Review Transcriptions"_s, PageKeys::transcriptionReview);
    list->addWidget(m_transcription);

    m_byType = new Panel(u"By Type (Summary)"_s, column);
    // The order matters: renderByType() finds each value label by position in m_bucketValues, so
    // its own list must name the same buckets in the same order. Swapping two entries in one place
    // only would show counts under the wrong label.
    const std::array<std::pair<Icon, QString>, 4> buckets{{{kCar, DashboardStats::mva},
                                                           {Icon::Flame, DashboardStats::fire},
                                                           {kMedical, DashboardStats::ems},
                                                           {kCategory, DashboardStats::other}}};
    auto* grid = new QGridLayout;
    grid->setSpacing(Metrics::em(this, 0.5));
    for (int i = 0; i < int(buckets.size()); ++i) {
        auto* card = new QFrame(m_byType);
        card->setObjectName(u"bucket"_s);
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(
            u"#bucket { background: rgba(255,255,255,12); border-radius: 0.6em; }"_s);
        auto* cardLayout = new QHBoxLayout(card);
        cardLayout->setSpacing(Metrics::em(this, 0.4));
        cardLayout->addWidget(
            new IconLabel(buckets[i].first, IncidentWidgets::orangeAccent(), 1.3, card));
        cardLayout->addWidget(textLabel(buckets[i].second, Theme::textSecondary(), card), 1);
        QLabel* value = sized(textLabel(u"0"_s, Theme::textPrimary(), card, true), 20, true);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cardLayout->addWidget(value);
        m_bucketValues.append(value);
        // Fills a grid of two columns row by row: index 1 goes to row 0, column 1, and index 2 to
        // row 1, column 0.
        grid->addWidget(card, i / 2, i % 2);
    }
    m_byType->bodyLayout()->addLayout(grid);
    m_allTypesToggle = new QToolButton(m_byType);
    m_allTypesToggle->setText(u"All types"_s);
    m_allTypesToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_allTypesToggle->setIcon(IconFont::icon(kExpandMore, Theme::textSecondary()));
    m_allTypesToggle->setCheckable(true);
    m_allTypesToggle->setAutoRaise(true);
    m_byType->bodyLayout()->addWidget(m_allTypesToggle, 0, Qt::AlignLeft);
    m_allTypes = new QWidget(m_byType);
    m_allTypesLayout = new QVBoxLayout(m_allTypes);
    m_allTypesLayout->setContentsMargins(0, 0, 0, 0);
    m_allTypesLayout->setSpacing(Metrics::em(this, 0.3));
    // Starts hidden to match the unchecked toggle and its expand icon. The handler below changes
    // visibility and icon together, and a reload touches neither, so an opened list stays open.
    m_allTypes->setVisible(false);
    m_byType->bodyLayout()->addWidget(m_allTypes);
    connect(m_allTypesToggle, &QToolButton::toggled, this, [this](bool open) {
        m_allTypes->setVisible(open);
        m_allTypesToggle->setIcon(
            IconFont::icon(open ? kExpandLess : kExpandMore, Theme::textSecondary()));
    });
    list->addWidget(m_byType);

    m_top = new Panel(u"Top Dispatchers (MTD)"_s, column);
    m_topLayout = m_top->bodyLayout();
    list->addWidget(m_top);

    m_manageUsers = actionPanel(u"Manage Users"_s, u"Admins can search, edit, and create users."_s,
                                u"Manage Users"_s, PageKeys::admin);
    list->addWidget(m_manageUsers);
    m_facebook =
        actionPanel(u"Facebook Invitations"_s,
                    u"Review engagement by Page, then hand approved invitations to Facebook."_s,
                    u"Review by Facebook Page"_s, PageKeys::facebookInviteReview);
    list->addWidget(m_facebook);

    m_noticesPanel = new ImportantNoticesPanel({}, column);
    list->addWidget(m_noticesPanel);
    list->addStretch(1);

    m_stack->addWidget(m_spinnerState);
    m_stack->addWidget(m_contentState);
    setBody(m_stack);

    // Brings every widget in line with the still unfilled members, such as hiding empty panels and
    // admin entries, before any answer has arrived.
    render();
    startLoad();
    // The poller passes true for silent, so its reloads leave the content on screen instead of
    // swapping it for the spinner every 45 seconds.
    m_poller = new Poller(
        this, 45s, [this] { return load(true); }, "[dashboard reload]", Poller::Overlap::Run);
    m_poller->start();
}

DashboardPage::~DashboardPage() = default;

// Needs both a level of at least 4 and an admin token that is not blank. A level 4 user whose
// token is missing or only spaces counts as no admin, and the admin panels stay hidden.
bool DashboardPage::isAdmin() const
{
    const auto& user = m_services.session->user();
    if (!user || user->userlevel < 4) {
        return false;
    }
    return !JsonRead::trim(user->adminToken.value_or(QString())).isEmpty();
}

// Falls back to the login when the real name is missing or only spaces: a blank real name with
// login "sam" gives "Dashboard • sam". The outer trim drops trailing spaces, also when the name
// itself turns out empty.
QString DashboardPage::titleForSession() const
{
    const auto& user = m_services.session->user();
    if (!user) {
        return u"Dashboard"_s;
    }
    const QString realname = user->realname.value_or(QString());
    const QString name = JsonRead::trim(realname).isEmpty() ? user->login : realname;
    return JsonRead::trim(u"Dashboard • "_s + name);
}

// Builds a panel with a line of text and one button that opens a page. The panel is made without a
// parent and gets one when the caller adds it to the column's layout.
Panel* DashboardPage::actionPanel(const QString& title, const QString& text,
                                  const QString& buttonText, const QString& pageKey)
{
    auto* panel = new Panel(title);
    panel->bodyLayout()->addWidget(textLabel(text, Theme::textSecondary(), panel));
    auto* button = new QPushButton(buttonText, panel);
    button->setCursor(Qt::PointingHandCursor);
    // The key is captured by value, since the reference passed in may no longer be valid when the
    // button is clicked.
    connect(button, &QPushButton::clicked, this, [this, pageKey] { open(pageKey); });
    panel->bodyLayout()->addWidget(button, 0, Qt::AlignLeft);
    return panel;
}

// Builds the page for a key and pushes it on the navigator. Without a signed-in user the page gets
// a default ZelUser. A missing registry and a key that yields no page end the same way, with a
// warning and no navigation.
void DashboardPage::open(const QString& pageKey)
{
    const ZelUser user = m_services.session->user().value_or(ZelUser{});
    Screen* page = m_services.pages
                       ? m_services.pages->build(pageKey, PageContext{m_services, user})
                       : nullptr;
    if (!page) {
        qWarning("[dashboard] no page registered for %s", qPrintable(pageKey));
        return;
    }
    launch(this, pushPage(navigator(), page), "[dashboard open]");
}

// The load that shows the spinner, used at the start and for refreshes the user asks for. The
// poller calls load(true) directly instead.
void DashboardPage::startLoad()
{
    launch(
        this, [this] { return load(false); }, "[dashboard load]");
}

void DashboardPage::startAddNotice()
{
    launch(
        this, [this] { return addNotice(); }, "[dashboard add notice]");
}

// Fetches into local variables and copies them to the members only when both requests succeeded,
// so figures and notices always come from the same load. After a failure the last good figures
// stay on screen under the error banner, for silent loads too. Silent affects only the start: no
// spinner, and no message when the token is missing.
QCoro::Task<void> DashboardPage::load(bool silent)
{
    // The screen can be destroyed while a request is pending. Between the first await and the
    // check of this guard the code uses only locals; reading or writing a member there would touch
    // a dead object.
    ScreenGuard self(this);
    // Kept as a copy, so the request and the handling of its failure use the same token even if
    // the session changes during the wait.
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        if (!silent) {
            m_error = u"Missing user token. Please sign in again."_s;
            m_noticesFailed = true;
            m_loading = false;
            render();
        }
        co_return;
    }
    if (!silent) {
        m_loading = true;
        m_error.reset();
        render();
    }
    std::optional<QString> failure;
    DashboardResponse response;
    QList<ImportantNotice> notices;
    try {
        const QString body = co_await Api::getAdminDashboardStatsRaw(token);
        // An error page or a refusal answered with 200 is a failed load, not a day of zeros.
        if (const auto failure = DashboardResponse::failureOf(body)) {
            Api::fail(*failure, token);
        }
        response = DashboardResponse::decodeBody(body);
        notices = co_await Api::getImportantNoticesList();
    } catch (const std::exception& e) {
        // Only the text is recorded here. Members are changed further down, once the guard has
        // confirmed that the screen still exists.
        failure = displayText(e);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_error = failure;
        // Set even if it was the statistics request that failed, because the notices are fetched
        // after it and were then not fetched at all.
        m_noticesFailed = true;
    } else {
        m_response = std::move(response);
        m_notices = std::move(notices);
        m_noticesOutdated = false;
        m_noticesFailed = false;
        m_error.reset();
    }
    m_loading = false;
    render();
}

void DashboardPage::showEvent(QShowEvent* event)
{
    Screen::showEvent(event);
    // The user's name may have changed (on the account page) while another page was shown.
    setTitle(titleForSession());
}

void DashboardPage::render()
{
    // Follows the signed-in user at every draw: a name changed after sign-in shows at the next
    // reload, not at the next sign-in.
    setTitle(titleForSession());
    const bool admin = isAdmin();
    m_refreshButton->setEnabled(!m_loading);
    m_addButton->setVisible(admin);
    // Spinner and content exclude each other, so the banner, which is part of the content, becomes
    // visible only once loading has ended.
    m_stack->setCurrentWidget(m_loading ? m_spinnerState : m_contentState);
    m_banner->setText(m_error.value_or(QString()));
    m_banner->setVisible(m_error.has_value());
    renderStats();
    m_transcription->setVisible(m_services.session->canDispatch());
    renderByType();
    renderTopDispatchers();
    m_manageUsers->setVisible(admin);
    m_facebook->setVisible(admin);
    renderNotices();
}

void DashboardPage::renderStats()
{
    const auto& r = m_response;
    const auto& prev = r.compare.todayPrevMonthSameTime;
    // Tests whether a comparison value is present, not whether it is above zero: a previous count
    // of 0 still shows "Prev month (same time): 0", and only a missing one hides the line.
    m_today->set(QString::number(r.today.incidentCount),
                 prev ? u"Prev month (same time): "_s + QString::number(*prev) : QString());
    m_month->set(QString::number(r.mtd.incidentCount),
                 r.mtd.start.isEmpty() ? QString() : u"Start: "_s + r.mtd.start);
    m_generated->set(r.generatedAt.isEmpty() ? u"—"_s : r.generatedAt, QString());
}

void DashboardPage::renderByType()
{
    const auto& rows = m_response.byType;
    // Visibility is set before the early return below, so it follows the data at each render even
    // when the rows are unchanged.
    m_byType->setVisible(!rows.isEmpty());
    // render() runs at least once per load, and twice when the load is not silent, often with the
    // same rows. Comparing with the last drawn rows avoids touching the labels each time.
    if (m_drawnByType == rows) {
        return;
    }
    m_drawnByType = rows;
    const auto counts = DashboardStats::bucketCounts(rows);
    const QStringList order{DashboardStats::mva, DashboardStats::fire, DashboardStats::ems,
                            DashboardStats::other};
    for (int i = 0; i < order.size(); ++i) {
        // A bucket without an entry in the counts yields 0, so its label is reset and does not
        // keep the number of an earlier load.
        m_bucketValues[i]->setText(QString::number(counts.value(order[i])));
    }
    fillLines(m_typeLines, rows, m_allTypes, m_allTypesLayout);
}

void DashboardPage::renderTopDispatchers()
{
    const auto& rows = m_response.topDispatchers;
    m_top->setVisible(!rows.isEmpty());
    if (m_drawnTop == rows) {
        return;
    }
    m_drawnTop = rows;
    fillLines(m_topLines, rows, m_top, m_topLayout);
}

void DashboardPage::renderNotices()
{
    const bool admin = isAdmin();
    const auto& current = m_noticesPanel->options();
    // The panel's current options serve as the record of what was last drawn. Any new option that
    // depends on changing state must be compared here too, or its change would not reach the
    // panel.
    if (current.notices == m_notices && current.canAdd == admin && current.canDelete == admin &&
        current.outdated == m_noticesOutdated && current.unknown == m_noticesFailed &&
        bool(current.onRefresh)) {
        return;
    }
    // Options are built from scratch and replace the old ones as a whole. When a user stops being
    // an admin, the add and delete handlers from the earlier set therefore disappear along with
    // the two flags.
    ImportantNoticesPanel::Options options;
    options.notices = m_notices;
    options.onRefresh = [this] { startLoad(); };
    options.canDelete = admin;
    options.canAdd = admin;
    options.outdated = m_noticesOutdated;
    // A load that failed leaves the notices unknown: no word that there are none.
    options.unknown = m_noticesFailed;
    if (admin) {
        options.onDelete = [this](ImportantNotice notice) { return deleteNotice(notice); };
        options.onAdd = [this] { startAddNotice(); };
    }
    m_noticesPanel->setOptions(std::move(options));
}
