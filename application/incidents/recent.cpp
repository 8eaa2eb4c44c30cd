#include "incidents/recent.h"

#include "backend/api_account.h"
#include "backend/api_incidents.h"
#include "backend/app_config.h"
#include "backend/app_session.h"
#include "backend/nelvo_deployments.h"
#include "backend/nelvo_session_storage.h"
#include "incidents/feed_actions.h"
#include "incidents/feed_rules.h"
#include "incidents/incident_card.h"
#include "platform/preference_store.h"
#include "ui/app_lifecycle.h"
#include "ui/bottom_sheet.h"
#include "ui/card_list.h"
#include "ui/dialogs.h"
#include "ui/important_notices_panel.h"
#include "ui/metrics.h"
#include "ui/poller.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using IncidentWidgets::textLabel;

namespace {
constexpr auto kHeart = static_cast<Icon>(0xe87d);
constexpr auto kGroups = static_cast<Icon>(0xf233);
constexpr auto kCampaign = static_cast<Icon>(0xef49);

// A category chip of the filter bar, in the category's own colour.
class FilterChip : public QAbstractButton {
public:
    FilterChip(IncidentFilter filter, bool selected, QWidget* parent)
        : QAbstractButton(parent), m_filter(filter)
    {
        setText(FeedRules::filterLabel(filter));
        setCheckable(true);
        setChecked(selected);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        const int height = qRound(fm.height() * 2.0);
        return {fm.horizontalAdvance(text()) + qRound(fm.height() * 3.2), height};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = FeedRules::filterColor(m_filter);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = r.height() / 2;
        QColor fg;
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::withAlpha(color, 0.9));
            fg = Qt::black;
        } else {
            p.setPen(QPen(Theme::withAlpha(color, 0.35), 1));
            p.setBrush(QColor(255, 255, 255, 20));
            fg = color;
        }
        p.drawRoundedRect(r, radius, radius);
        const QFontMetrics fm(font());
        const int iconSize = fm.height();
        const int x = qRound(fm.height() * 0.9);
        p.setFont(IconFont::font(iconSize));
        p.setPen(fg);
        p.drawText(QRect(x, 0, iconSize, height()), Qt::AlignCenter,
                   QString(QChar(FeedRules::filterIcon(m_filter))));
        p.setFont(font());
        p.drawText(QRect(x + iconSize + fm.height() / 3, 0, width(), height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
        if (hasFocus()) {
            p.setPen(QPen(Qt::white, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
        }
    }

private:
    IncidentFilter m_filter;
};

// The message of a notice in a dialog: as tall as its text where the window allows, else
// scrolling inside the dialog, so that a notice of any length can be read to its end.
class NoticeMessage : public QScrollArea {
public:
    explicit NoticeMessage(const QString& text)
    {
        m_text = new QLabel(text);
        m_text->setTextFormat(Qt::PlainText);
        m_text->setWordWrap(true);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QPalette palette = m_text->palette();
        palette.setColor(QPalette::WindowText, Theme::textSecondary());
        m_text->setPalette(palette);
        setWidget(m_text);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet(u"QScrollArea { background: transparent; }"_s);
        viewport()->setAutoFillBackground(false);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Room for the scroll bar is kept, in case the window is too low for the whole text.
        return m_text->heightForWidth(qMax(1, width - verticalScrollBar()->sizeHint().width())) +
               2 * frameWidth();
    }
    QSize sizeHint() const override
    {
        const int width = Metrics::em(this, 24);
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override
    {
        return {Metrics::em(this, 6), fontMetrics().lineSpacing() * 3};
    }

private:
    QLabel* m_text = nullptr;
};

QCoro::Task<void> showNotice(QWidget* context, QString title, QString message)
{
    auto* dialog = new Dialog(context, title);
    dialog->setContent(new NoticeMessage(message));
    dialog->addButton(u"Close"_s, Dialog::ButtonRole::Primary, QVariant(true));
    co_await dialog->exec();
}

QWidget* centredState(QWidget* parent, QVBoxLayout** layout)
{
    auto* state = new QWidget(parent);
    *layout = new QVBoxLayout(state);
    return state;
}

// The links of the promotion row: outlined, an icon over a one-line label.
QPushButton* promoButton(Icon icon, const QString& label, const QColor& color, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setIcon(IconFont::icon(icon, color));
    button->setStyleSheet(
        u"QPushButton { background: transparent; color: %1; border: 1px solid %1;"
        u" border-radius: 0.5em; padding: 0.45em; font-weight: 600; }"
        u"QPushButton:hover { background: rgba(255,255,255,20); }"_s.arg(color.name()));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}
} // namespace

RecentPage::RecentPage(QWidget* parent) : Screen(parent)
{
    setTitle(u"Recent Incidents"_s);
    const NelvoDeployment deployment = NelvoDeploymentStore::I().current();
    m_recruitUrl = deployment.recruitURLString;
    m_donateUrl = deployment.donateURLString;
    m_actions = new FeedActions(this);

    addAppBarAction(Icon::Refresh, u"Refresh"_s, [this] {
        m_refreshAsked = true;
        launch(
            this, [this] { return loadRecent(true, true); }, "[feed refresh]");
        launch(
            this, [this] { return loadNotices(); }, "[feed notices]");
    });

    m_stack = new QStackedWidget;
    m_loadingState = new QWidget(m_stack);
    auto* loadingLayout = new QVBoxLayout(m_loadingState);
    auto* spinner = new QProgressBar(m_loadingState);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(Metrics::em(this, 8));
    spinner->setMaximumHeight(Metrics::em(this, 0.4));
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_messageState = centredState(m_stack, &m_messageLayout);
    m_listView = new CardListView(m_stack);
    m_header = new QWidget(m_listView->column());
    m_headerLayout = new QVBoxLayout(m_header);
    m_headerLayout->setContentsMargins(0, 0, 0, 0);
    m_headerLayout->setSpacing(Metrics::em(this, 0.6));
    if (auto* columnLayout = qobject_cast<QVBoxLayout*>(m_listView->column()->layout())) {
        columnLayout->insertWidget(0, m_header);
    }
    m_cards = new CardList<IncidentCardRow, IncidentCard>(
        m_listView, [](const IncidentCardRow& row) { return QString::number(row.incident.id); },
        [this](const IncidentCardRow& row) { return makeCard(row); });
    // A card is at least its header, location, text and footer lines.
    m_cards->buildInStages(Metrics::em(this, 5));
    m_stack->addWidget(m_loadingState);
    m_stack->addWidget(m_messageState);
    m_stack->addWidget(m_listView);
    setBody(m_stack);

    connect(&AppLifecycle::instance(), &AppLifecycle::resumed, this, [this] {
        launch(
            this, [this] { return m_actions->openPendingIncidentFromPush(true); },
            "[feed pending]");
    });

    launch(
        this, [this] { return loadRecent(true, true); }, "[feed load]");
    launch(
        this, [this] { return loadNotices(); }, "[feed notices]");
    launch(
        this, [this] { return loadSubscriberPromo(); }, "[feed promo]");
    m_poller = new Poller(
        this, 30s, [this] { return loadRecent(true, false); }, "[feed poll]",
        Poller::Overlap::Skip);
    m_poller->start();
    rebuild();
}

RecentPage::~RecentPage() = default;

Screen* makeRecentPage()
{
    return new RecentPage;
}

IncidentCard* RecentPage::makeCard(const IncidentCardRow& row)
{
    auto* card = new IncidentCard(row);
    auto find = [this](qint64 id) -> std::optional<RecentIncident> {
        if (const RecentIncident* incident = findIncident(id)) {
            return *incident;
        }
        return std::nullopt;
    };
    connect(card, &IncidentCard::openRequested, this, [this, card, find](qint64 id) {
        if (const auto incident = find(id)) {
            m_actions->openDetail(*incident, card->row().canUseChat);
        }
    });
    connect(card, &IncidentCard::editRequested, this, [this, find](qint64 id) {
        if (const auto incident = find(id)) {
            launch(this, m_actions->openEdit(*incident), "[feed edit]");
        }
    });
    connect(card, &IncidentCard::deleteRequested, this, [this, find](qint64 id) {
        if (const auto incident = find(id)) {
            launch(this, deleteFromCard(*incident), "[feed delete]");
        }
    });
    connect(card, &IncidentCard::navigateRequested, this, [this, find](qint64 id) {
        if (const auto incident = find(id)) {
            launch(this, m_actions->openNavChooser(*incident), "[feed navigate]");
        }
    });
    return card;
}

QCoro::Task<void> RecentPage::deleteFromCard(RecentIncident incident)
{
    ScreenGuard self(this);
    const bool deleted = co_await m_actions->deleteIncident(incident);
    if (deleted && self) {
        co_await loadRecent(true, true);
    }
}

const RecentIncident* RecentPage::findIncident(qint64 id) const
{
    for (const RecentIncident& incident : m_incidents) {
        if (incident.id == id) {
            return &incident;
        }
    }
    return nullptr;
}

void RecentPage::removeIncident(qint64 id)
{
    m_incidents.removeIf([id](const RecentIncident& incident) { return incident.id == id; });
    rebuild();
}

void RecentPage::setFilter(IncidentFilter filter)
{
    if (filter == m_filter) {
        return;
    }
    m_filter = filter;
    rebuild();
}

QCoro::Task<void> RecentPage::loadRecent(bool pendingCheck, bool immediateLoadingState)
{
    if (m_loading) {
        co_return;
    }
    ScreenGuard self(this);
    m_loading = true;
    if (immediateLoadingState) {
        rebuild();
    }
    try {
        QString token = AppSession::I().token().value_or(QString()).trimmed();
        if (token.isEmpty()) {
            const QString stored = NelvoSessionStorage::readToken(PreferenceStore::instance());
            if (!stored.isEmpty()) {
                AppSession::I().setToken(stored);
                token = stored.trimmed();
            }
        }
        if (token.isEmpty()) {
            throw AppError(u"Missing session token. Please sign out and sign in again."_s);
        }
        const QList<Json> items = co_await Api::fetchRecentIncidents(200, token);
        QList<RecentIncident> fresh = FeedRules::feedFromReply(items);
        if (!self) {
            co_return;
        }
        m_incidents = std::move(fresh);
        m_error.reset();
        m_loading = false;
        m_refreshAsked = false;
        rebuild();
        if (pendingCheck) {
            launch(
                this, [this] { return m_actions->openPendingIncidentFromPush(false); },
                "[feed pending]");
        }
        co_return;
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        m_error = FeedRules::errorText(error, true);
    }
    m_loading = false;
    // The list shown stays and hides the error; the user who asked for fresh data is told.
    if (std::exchange(m_refreshAsked, false) && !m_incidents.isEmpty()) {
        SnackBar::show(this, u"Refresh failed: "_s + *m_error);
    }
    rebuild();
}

QCoro::Task<void> RecentPage::loadNotices()
{
    if (m_loadingNotices) {
        co_return;
    }
    ScreenGuard self(this);
    m_loadingNotices = true;
    try {
        QList<ImportantNotice> notices = co_await Api::getImportantNoticesList();
        if (self) {
            m_notices = std::move(notices);
        }
    } catch (const std::exception&) {
        // The notices shown stay as they were.
    }
    if (!self) {
        co_return;
    }
    m_loadingNotices = false;
    rebuild();
}

QCoro::Task<void> RecentPage::loadSubscriberPromo()
{
    if (FeedRules::viewerLevel(AppSession::I().user()) != 1) {
        co_return;
    }
    ScreenGuard self(this);
    try {
        const Json reply = co_await Api::fetchAdBanner();
        if (!self) {
            co_return;
        }
        const Json* enabled = JsonRead::member(reply, "enabled");
        m_promoEnabled = enabled && enabled->is_boolean() && enabled->get<bool>();
        if (!AppConfig::isDemoDeployment()) {
            const QString recruit = JsonRead::trimmedText(JsonRead::member(reply, "recruit_url"));
            const QString donate = JsonRead::trimmedText(JsonRead::member(reply, "donate_url"));
            if (!recruit.isEmpty()) {
                m_recruitUrl = recruit;
            }
            if (!donate.isEmpty()) {
                m_donateUrl = donate;
            }
        }
        rebuild();
    } catch (const std::exception&) {
        // The row keeps its defaults.
    }
}

void RecentPage::rebuild()
{
    if (!isShown()) {
        return;
    }
    const QList<ImportantNotice> urgent = FeedRules::urgentNotices(m_notices);
    if (m_loading && m_incidents.isEmpty()) {
        m_stack->setCurrentWidget(m_loadingState);
        return;
    }
    if (m_incidents.isEmpty()) {
        while (QLayoutItem* item = m_messageLayout->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->deleteLater();
            }
            delete item;
        }
        if (!urgent.isEmpty()) {
            QWidget* banner = buildUrgentNoticeBanner(urgent);
            m_messageLayout->addWidget(banner);
            banner->show();
        }
        m_messageLayout->addStretch(1);
        QString text = m_error ? u"Failed to load recent incidents.\n\n"_s + *m_error
                               : u"No incidents returned in the last 24 hours."_s;
        QLabel* label = textLabel(text, m_error ? Theme::textPrimary() : Theme::textSecondary(),
                                  m_messageState);
        label->setAlignment(Qt::AlignCenter);
        m_messageLayout->addWidget(label);
        label->show();
        m_messageLayout->addStretch(1);
        m_stack->setCurrentWidget(m_messageState);
        return;
    }
    rebuildHeader();
    const auto& user = AppSession::I().user();
    const bool chat = AppSession::I().canUseChat();
    const bool edit = FeedRules::canEdit(user);
    const bool nav = FeedRules::canNav(user);
    const bool privateLabel = FeedRules::viewerLevel(user) >= 3;
    QList<IncidentCardRow> rows;
    const QList<RecentIncident> shown = FeedRules::filtered(m_incidents, m_filter);
    rows.reserve(shown.size());
    for (const RecentIncident& incident : shown) {
        rows.append(IncidentCardRow{incident, chat, edit, FeedRules::canDelete(user, incident), nav,
                                    privateLabel});
    }
    m_cards->show(rows);
    m_stack->setCurrentWidget(m_listView);
}

void RecentPage::rebuildHeader()
{
    const bool promo = FeedRules::viewerLevel(AppSession::I().user()) == 1 && m_promoEnabled;
    if (m_headerBuilt && m_headerNotices == m_notices && m_headerFilter == m_filter &&
        m_headerPromo == promo) {
        return;
    }
    m_headerBuilt = true;
    m_headerNotices = m_notices;
    m_headerFilter = m_filter;
    m_headerPromo = promo;
    while (QLayoutItem* item = m_headerLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<ImportantNotice> urgent = FeedRules::urgentNotices(m_notices);
    // Shown now rather than on the layout's next turn, so that what is drawn follows the state.
    auto add = [this](QWidget* widget) {
        m_headerLayout->addWidget(widget);
        widget->show();
    };
    if (!urgent.isEmpty()) {
        add(buildUrgentNoticeBanner(urgent));
    }
    add(buildFilterBar());
    if (promo) {
        add(buildSubscriberPromoRow());
    }
}

QWidget* RecentPage::buildUrgentNoticeBanner(const QList<ImportantNotice>& urgent)
{
    auto* banner = new ClickableFrame;
    banner->setObjectName(u"urgentBanner"_s);
    banner->setAttribute(Qt::WA_StyledBackground);
    banner->setStyleSheet(u"#urgentBanner { background: rgba(255,215,64,30); border: 1px solid "
                          u"rgba(255,215,64,140); border-radius: 0.7em; }"_s);
    auto* row = new QHBoxLayout(banner);
    row->addWidget(new IconLabel(Icon::Warning, IncidentWidgets::amberAccent(), 1.5, banner));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* caption = textLabel(u"Important Notice"_s, IncidentWidgets::amberAccent(), banner);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    texts->addWidget(caption);
    const QString title = urgent.first().title.trimmed();
    QLabel* titleLabel =
        textLabel(title.isEmpty() ? u"Tap to view"_s : title, Qt::white, banner, true);
    titleLabel->setMaximumHeight(titleLabel->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(titleLabel);
    row->addLayout(texts, 1);
    if (urgent.size() >= 2) {
        row->addWidget(IncidentWidgets::pill(QString::number(urgent.size()),
                                             IncidentWidgets::amberAccent(), banner));
    }
    banner->setOnClick([this] { openUrgentNotices(); });
    return banner;
}

void RecentPage::openUrgentNotices()
{
    const QList<ImportantNotice> urgent = FeedRules::urgentNotices(m_notices);
    if (urgent.isEmpty()) {
        return;
    }
    if (urgent.size() == 1) {
        const ImportantNotice notice = urgent.first();
        const QString title =
            notice.title.trimmed().isEmpty() ? u"Important Notice"_s : notice.title;
        launch(this, showNotice(this, title, notice.message), "[feed notice]");
        return;
    }
    auto* sheet = new BottomSheet(this, BottomSheet::Height::content(1.0));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    ImportantNoticesPanel::Options options;
    options.notices = urgent;
    options.onRefresh = [this] {
        launch(
            this, [this] { return loadNotices(); }, "[feed notices]");
    };
    options.title = u"Important Notices"_s;
    scroll->setWidget(new ImportantNoticesPanel(options));
    sheet->setContent(scroll);
    sheet->open();
}

QWidget* RecentPage::buildFilterBar()
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Metrics::em(bar, 0.5));
    for (IncidentFilter filter : kIncidentFilters) {
        auto* chip = new FilterChip(filter, filter == m_filter, bar);
        connect(chip, &QAbstractButton::clicked, this, [this, filter] { setFilter(filter); });
        row->addWidget(chip);
    }
    row->addStretch(1);
    scroll->setWidget(bar);
    scroll->setFixedHeight(bar->sizeHint().height() + Metrics::em(bar, 0.3));
    return scroll;
}

QWidget* RecentPage::buildSubscriberPromoRow()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textLabel(u"Want to help Nelvo Alerts"_s, Qt::white, box, true));
    auto* row = new QHBoxLayout;
    const bool demo = AppConfig::isDemoDeployment();
    if (!demo && !m_donateUrl.trimmed().isEmpty()) {
        QPushButton* donate = promoButton(kHeart, u"Donate"_s, QColor(0xFF4EF97A), box);
        connect(donate, &QPushButton::clicked, this,
                [this] { m_actions->openPromoUrl(m_donateUrl); });
        row->addWidget(donate, 1);
    }
    if (!demo && !m_recruitUrl.trimmed().isEmpty()) {
        QPushButton* volunteer = promoButton(kGroups, u"Volunteer"_s, QColor(0xFFFF8F2B), box);
        connect(volunteer, &QPushButton::clicked, this,
                [this] { m_actions->openPromoUrl(m_recruitUrl); });
        row->addWidget(volunteer, 1);
    }
    QPushButton* sponsor = promoButton(kCampaign, u"Sponsor"_s, QColor(0xFF2BC3FF), box);
    connect(sponsor, &QPushButton::clicked, this,
            [this] { m_actions->openPromoUrl(AppConfig::adInquiryUrl()); });
    row->addWidget(sponsor, 1);
    layout->addLayout(row);
    return box;
}
