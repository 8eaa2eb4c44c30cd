#include "incidents/recent.h"

#include "backend/api_account.h"
#include "backend/api_incidents.h"
#include "backend/app_session.h"
#include "incidents/feed_actions.h"
#include "incidents/feed_rules.h"
#include "incidents/incident_widgets.h"
#include "incidents/recent_filter_bar.h"
#include "incidents/recent_promo.h"
#include "incidents/recent_token.h"
#include "platform/errors.h"
#include "shell/page_registry.h"
#include "ui/app_lifecycle.h"
#include "ui/banner.h"
#include "ui/bottom_sheet.h"
#include "ui/busy_indicator.h"
#include "ui/dialogs.h"
#include "ui/important_notices_panel.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/painted_list.h"
#include "ui/poller.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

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

} // namespace

RecentPage::RecentPage(AppServices services, QWidget* parent)
    : Screen(parent), m_services(std::move(services)), m_promo(PromoSlot::defaults())
{
    setTitle(u"Recent Incidents"_s);
    FeedHost host;
    host.find = [this](qint64 id) { return findIncident(id); };
    host.isLoading = [this] { return m_loading; };
    host.reload = [self = QPointer<RecentPage>(this)](bool pendingCheck) -> QCoro::Task<void> {
        if (self) {
            co_await self->loadRecent(pendingCheck, true);
        }
    };
    host.failed = [this](const QString& text) { showFailure(text); };
    host.removed = [this](qint64 id) { removeIncident(id); };
    m_actions = new FeedActions(this, m_services, std::move(host));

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
    auto* spinner = new BusyIndicator(8, 0.4, m_loadingState);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_messageState = centredState(m_stack, &m_messageLayout);
    m_list = new PaintedList(m_stack);
    m_list->setAccessibleName(u"Incidents"_s);
    m_list->setArrivalWords(u"new incident"_s, u"new incidents"_s);
    m_rows = new FeedRowsModel(m_list);
    m_list->setModel(m_rows);
    m_header = new QWidget;
    m_headerLayout = new QVBoxLayout(m_header);
    m_headerLayout->setContentsMargins(0, 0, 0, 0);
    m_headerLayout->setSpacing(Metrics::em(this, 0.6));
    m_list->setHeader(m_header);
    connect(m_list, &PaintedList::activated, this, [this](const QString& key) {
        const int row = m_rows->rowOfKey(key);
        if (row >= 0) {
            const IncidentCardRow card = m_rows->row(row);
            m_actions->openDetail(card.incident, card.canUseChat);
        }
    });
    connect(m_list, &PaintedList::actionTriggered, this, &RecentPage::act);
    m_stack->addWidget(m_loadingState);
    m_stack->addWidget(m_messageState);
    m_stack->addWidget(m_list);
    setBody(m_stack);

    if (m_services.lifecycle) {
        connect(m_services.lifecycle, &AppLifecycle::resumed, this, [this] {
            launch(
                this, [this] { return m_actions->openPendingIncidentFromPush(true); },
                "[feed pending]");
        });
    }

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

RecentPage::~RecentPage()
{
    // The records and rows go on a worker: freeing thousands of them would hold the window.
    FeedWorker::release(std::move(m_feed));
}

const QList<RecentIncident>& RecentPage::incidents() const
{
    static const QList<RecentIncident> none;
    return m_feed ? *m_feed : none;
}

Screen* makeRecentPage(const PageContext& context)
{
    return new RecentPage(context.services);
}

void RecentPage::act(const QString& key, const QString& action)
{
    const int row = m_rows->rowOfKey(key);
    if (row < 0) {
        return;
    }
    const RecentIncident incident = m_rows->row(row).incident;
    if (action == RecentCard::editAction) {
        launch(this, m_actions->openEdit(incident), "[feed edit]");
    } else if (action == RecentCard::deleteAction) {
        launch(this, deleteFromCard(incident), "[feed delete]");
    } else if (action == RecentCard::navigateAction) {
        launch(this, m_actions->openNavChooser(incident), "[feed navigate]");
    }
}

QCoro::Task<void> RecentPage::deleteFromCard(RecentIncident incident)
{
    ScreenGuard self(this);
    const bool deleted = co_await m_actions->deleteIncident(incident);
    if (deleted && self) {
        co_await loadRecent(true, true);
    }
}

std::optional<RecentIncident> RecentPage::findIncident(qint64 id) const
{
    if (m_removed.contains(id)) {
        return std::nullopt;
    }
    for (const RecentIncident& incident : incidents()) {
        if (incident.id == id) {
            return incident;
        }
    }
    return std::nullopt;
}

bool RecentPage::hasIncidents() const
{
    if (m_removed.isEmpty()) {
        return !incidents().isEmpty();
    }
    return std::any_of(incidents().cbegin(), incidents().cend(),
                       [this](const RecentIncident& i) { return !m_removed.contains(i.id); });
}

void RecentPage::removeIncident(qint64 id)
{
    m_removed.insert(id);
    rebuild();
}

void RecentPage::showFailure(const QString& text)
{
    m_error = text;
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
        const QString token = RecentToken::repair(*m_services.session, *m_services.prefs);
        if (token.isEmpty()) {
            throw AppError(u"Missing session token. Please sign out and sign in again."_s);
        }
        // The records are made where the reply is read: on a worker thread for a long one.
        // There too they are compared with those held: an equal reply leaves the records as
        // they are, and a record that did not change is kept rather than its fresh copy.
        auto fresh = std::make_shared<QList<RecentIncident>>();
        auto unchanged = std::make_shared<bool>(false);
        auto leftOut = std::make_shared<qsizetype>(0);
        // Named, not a temporary of the awaited call: the compiler would destroy that twice.
        std::function<void(Api::RecentItems)> read = [fresh, unchanged, leftOut,
                                                      before = m_feed](Api::RecentItems reply) {
            *leftOut = reply.unreadable;
            QList<Json> items = std::move(reply.items);
            QList<RecentIncident> records = FeedRules::feedFromReply(items, leftOut.get());
            // The reply's document and items are gone by now; a long one's peak goes back.
            const qsizetype read = items.size();
            items.clear();
            if (before && *before == records) {
                *unchanged = true;
            } else {
                *fresh = keepUnchangedRecords(before.get(), std::move(records));
            }
            records = {};
            OffThread::releaseFreedMemory(read);
        };
        co_await Api::fetchRecentIncidents(200, token, std::move(read));
        if (!self || *unchanged) {
            FeedWorker::release(std::move(fresh));
        }
        if (!self) {
            co_return;
        }
        if (!*unchanged) {
            FeedWorker::release(std::exchange(m_feed, std::move(fresh)));
        }
        m_removed.clear();
        m_leftOut = *leftOut;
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
        m_error = FeedRules::errorText(error);
    }
    m_loading = false;
    // The list shown stays and hides the error; the user who asked for fresh data is told.
    if (std::exchange(m_refreshAsked, false) && hasIncidents()) {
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
    if (FeedRules::viewerLevel(m_services.session->user()) != 1) {
        co_return;
    }
    ScreenGuard self(this);
    try {
        const Json reply = co_await Api::fetchAdBanner();
        if (!self) {
            co_return;
        }
        m_promo = m_promo.withFeedReply(reply);
        rebuild();
    } catch (const std::exception&) {
        // The row keeps its defaults.
    }
}

bool RecentPage::showsPromo() const
{
    return FeedRules::viewerLevel(m_services.session->user()) == 1 && m_promo.enabled;
}

void RecentPage::rebuild()
{
    if (!isShown()) {
        return;
    }
    const QList<ImportantNotice> urgent = FeedRules::urgentNotices(m_notices);
    const bool any = hasIncidents();
    if (!any) {
        // No list is shown: a row build still under way is outdated.
        ++m_rowsGeneration;
    }
    if (m_loading && !any) {
        m_stack->setCurrentWidget(m_loadingState);
        return;
    }
    if (!any) {
        while (QLayoutItem* item = m_messageLayout->takeAt(0)) {
            if (QWidget* widget = item->widget(); widget && widget != m_leftOutBanner) {
                widget->deleteLater();
            }
            delete item;
        }
        if (!urgent.isEmpty()) {
            QWidget* banner = buildUrgentNoticeBanner(urgent);
            m_messageLayout->addWidget(banner);
            banner->show();
        }
        // A reply whose every incident was unreadable is not an empty day.
        if (m_error && m_leftOutBanner) {
            m_leftOutBanner->hide();
        }
        if (QWidget* leftOut = m_error ? nullptr : leftOutBanner()) {
            m_messageLayout->addWidget(leftOut);
            leftOut->show();
        }
        m_messageLayout->addStretch(1);
        QString text = m_error ? u"Failed to load recent incidents.\n\n"_s + *m_error
                               : u"No incidents returned in the last 24 hours."_s;
        QLabel* label =
            textLabel({}, m_error ? Theme::textPrimary() : Theme::textSecondary(), m_messageState);
        setBoundedText(label, text);
        label->setAlignment(Qt::AlignCenter);
        m_messageLayout->addWidget(label);
        label->show();
        m_messageLayout->addStretch(1);
        m_stack->setCurrentWidget(m_messageState);
        return;
    }
    rebuildHeader();
    refreshRows();
}

void RecentPage::refreshRows()
{
    const AppSession& session = *m_services.session;
    FeedRowInputs inputs{m_feed, m_filter, m_removed, session.user(),
                         session.canUseChat(*m_services.systemSettings)};
    const quint64 generation = ++m_rowsGeneration;
    if (!m_worker.run || incidents().size() <= m_worker.inlineLimit) {
        applyRows(diffFeedRows(m_rows->shown(), buildFeedRows(inputs, m_rows->shown())),
                  inputs.filter);
        return;
    }
    launch(this, refreshRowsOffThread(std::move(inputs), generation), "[feed rows]");
}

QCoro::Task<void> RecentPage::refreshRowsOffThread(FeedRowInputs inputs, quint64 generation)
{
    ScreenGuard self(this);
    BusyScope building(this, m_rowBuilds);
    auto change = std::make_shared<FeedRowsChange>();
    const qsizetype count = inputs.records ? inputs.records->size() : 0;
    const IncidentFilter filter = inputs.filter;
    // Named, not a temporary of the awaited call: the compiler would destroy that twice.
    std::function<void()> job = [change, shown = m_rows->shown(), inputs = std::move(inputs)] {
        *change = diffFeedRows(shown, buildFeedRows(inputs, shown));
        OffThread::releaseFreedMemory(inputs.records ? inputs.records->size() : 0);
    };
    QFuture<void> done = m_worker.run(std::move(job));
    co_await done;
    // A later build was started meanwhile (a newer reply, another filter, other rights): its
    // rows are the ones to show, and this build's diff no longer starts from what is shown.
    if (self && generation == m_rowsGeneration) {
        applyRows(std::move(*change), filter);
        FeedWorker::release(std::move(change));
        // The rows replaced are freed on the release thread, and what that freed handed
        // back; the build is under way until then, so that a refresh of a long feed ends
        // without the rows before it still resident beside the new ones.
        QFuture<void> replacedGone = OffThread::released(count);
        co_await replacedGone;
    } else {
        FeedWorker::release(std::move(change));
    }
}

void RecentPage::applyRows(FeedRowsChange change, IncidentFilter filter)
{
    FeedWorker::release(m_rows->apply(std::move(change)));
    // Incidents another filter brings in are the user's own doing, not arrivals under the
    // pointer: they show at once, with any that waited.
    if (std::exchange(m_rowsFilter, filter) != filter) {
        m_list->showWaitingRows();
    }
    m_stack->setCurrentWidget(m_list);
}

void RecentPage::rebuildHeader()
{
    const bool promo = showsPromo();
    // The count's banner may have been lent to the empty page meanwhile.
    const bool leftOutInPlace =
        m_leftOut <= 0 || (m_leftOutBanner && m_leftOutBanner->parentWidget() == m_header);
    if (m_headerBuilt && m_headerNotices == m_notices && m_headerFilter == m_filter &&
        m_headerPromo == promo && m_headerLeftOut == m_leftOut && leftOutInPlace) {
        return;
    }
    m_headerBuilt = true;
    m_headerNotices = m_notices;
    m_headerFilter = m_filter;
    m_headerPromo = promo;
    m_headerLeftOut = m_leftOut;
    while (QLayoutItem* item = m_headerLayout->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && widget != m_leftOutBanner) {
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
    if (QWidget* leftOut = leftOutBanner()) {
        add(leftOut);
    }
    auto* filters = new RecentFilterBar(m_filter);
    connect(filters, &RecentFilterBar::chosen, this, &RecentPage::setFilter);
    add(filters);
    if (promo) {
        add(new RecentPromoRow(m_promo, [this](RecentPromoRow::Link link) {
            switch (link) {
            case RecentPromoRow::Link::Donate:
                m_actions->openPromoUrl(m_promo.donateUrl);
                break;
            case RecentPromoRow::Link::Volunteer:
                m_actions->openPromoUrl(m_promo.recruitUrl);
                break;
            case RecentPromoRow::Link::Sponsor:
                m_actions->openPromoUrl(m_services.config().adInquiryUrl());
                break;
            }
        }));
    }
    // Tab meets the header's parts as they are drawn, banner first, and the cards after them:
    // each part joined the window's focus order when it was added, not where it sits.
    QWidget* previous = nullptr;
    for (int i = 0; i < m_headerLayout->count(); ++i) {
        QWidget* part = m_headerLayout->itemAt(i)->widget();
        QList<QWidget*> stops;
        for (QWidget* at = part; at && (at == part || part->isAncestorOf(at));
             at = at->nextInFocusChain()) {
            if (at->focusPolicy() & Qt::TabFocus) {
                stops.append(at);
            }
        }
        for (QWidget* stop : std::as_const(stops)) {
            if (previous) {
                QWidget::setTabOrder(previous, stop);
            }
            previous = stop;
        }
    }
    if (previous) {
        QWidget::setTabOrder(previous, m_list);
    }
}

QWidget* RecentPage::leftOutBanner()
{
    if (m_leftOut <= 0) {
        if (m_leftOutBanner) {
            m_leftOutBanner->hide();
        }
        return nullptr;
    }
    // One banner, moved between the header and the empty page and set to its words: made anew at
    // each redraw it showed again, and was said again, with every refresh.
    if (!m_leftOutBanner) {
        m_leftOutBanner = new Banner(Banner::Kind::Warning, {}, m_header);
    }
    m_leftOutBanner->setText(FeedRules::leftOutText(m_leftOut, u"incident"_s, u"incidents"_s));
    return m_leftOutBanner;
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
    // Read out, the banner is what it opens: the urgent notices, the first one's title.
    QString name = u"Important Notice: "_s + (title.isEmpty() ? u"Tap to view"_s : title);
    if (urgent.size() >= 2) {
        name += u", %1 notices"_s.arg(urgent.size());
    }
    banner->setAccessibleName(name);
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
