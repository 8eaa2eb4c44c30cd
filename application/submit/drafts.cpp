#include "submit/drafts.h"

#include "backend/api_drafts.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "submit/submit.h"
#include "ui/busy_indicator.h"
#include "ui/card_list.h"
#include "ui/dialogs.h"
#include "ui/icon_font.h"
#include "ui/navigator.h"
#include "ui/pill.h"
#include "ui/plain_tooltip.h"
#include "ui/screen_task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using SubmitDrafts::IncidentDraftSummary;

namespace {

constexpr auto kDeleteForever = Icon(0xe92b);
const QColor kRed(0xE5, 0x39, 0x35);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kLight(0xCF, 0xD8, 0xDC);
const QColor kFaint(0x78, 0x90, 0x9C);

int levelOf(const AppSession& session)
{
    const auto& u = session.user();
    return u ? u->userlevel : 1;
}

// Rows keep their server order; a repeated id gets its own key so that no row is hidden.
QList<DraftCard::Row> keyed(const QList<IncidentDraftSummary>& drafts)
{
    QList<DraftCard::Row> rows;
    QHash<qint64, int> seen;
    for (const auto& d : drafts) {
        const int n = seen[d.id]++;
        rows.append({n == 0 ? QString::number(d.id) : QStringLiteral("%1#%2").arg(d.id).arg(n), d});
    }
    return rows;
}

QCoro::Task<> pushPage(QPointer<Navigator> nav, Screen* page)
{
    if (nav) {
        co_await nav->push(page);
    }
}

} // namespace

// ---- card ----

DraftCard::DraftCard(const Row& row, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("draftCard"));
    setStyleSheet(QStringLiteral("#draftCard { border: 1px solid rgba(255,255,255,40); "
                                 "border-radius: 10px; background: rgba(255,255,255,12); }"));
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("font-weight: 700;"));
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(m_title, 1);
    m_delete = new QToolButton(this);
    m_delete->setIcon(IconFont::icon(Icon::Delete, kRed));
    m_delete->setToolTip(QStringLiteral("Delete draft"));
    m_delete->setAutoRaise(true);
    top->addWidget(m_delete);
    column->addLayout(top);
    m_address = new QLabel(this);
    m_address->setTextFormat(Qt::PlainText);
    m_address->setWordWrap(true);
    column->addWidget(m_address);
    m_chips = new QWidget(this);
    auto* chips = new QHBoxLayout(m_chips);
    chips->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_chips);
    connect(m_delete, &QToolButton::clicked, this, &DraftCard::deleteRequested);
    setRow(row);
}

void DraftCard::setRow(const Row& row)
{
    const auto& d = row.draft;
    m_fullTitle = d.displayTitle();
    elideTitle();
    m_address->setText(d.displayAddress());
    auto* layout = static_cast<QHBoxLayout*>(m_chips->layout());
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(new Pill(QStringLiteral("Owner: ") + d.ownerDisplay(), kLight, m_chips));
    if (!d.canEdit) {
        layout->addWidget(new Pill(QStringLiteral("Read Only"), kOrange, m_chips));
    }
    if (!d.canSubmit) {
        layout->addWidget(new Pill(QStringLiteral("Submit Restricted"), kOrange, m_chips));
    }
    if (!JsonRead::trim(d.updatedAt).isEmpty()) {
        layout->addWidget(new Pill(QStringLiteral("Updated: ") + d.updatedAt, kFaint, m_chips));
    }
    layout->addStretch(1);
}

QStringList DraftCard::chipTexts() const
{
    QStringList out;
    for (auto* pill : m_chips->findChildren<Pill*>(Qt::FindDirectChildrenOnly)) {
        out.append(pill->text());
    }
    return out;
}

void DraftCard::elideTitle()
{
    const int room = std::max(m_title->width(), 40);
    m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, room));
    setPlainToolTip(m_title, m_fullTitle);
}

void DraftCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    elideTitle();
}

void DraftCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT openRequested();
    }
    QFrame::mouseReleaseEvent(event);
}

// ---- page ----

DraftsPage::DraftsPage(AppServices services, ZelUser user, QWidget* parent)
    : Screen(parent), m_services(std::move(services)), m_user(std::move(user))
{
    const int level = levelOf(*m_services.session);
    // The list is asked for whatever the level; the level decides only what is shown.
    if (level < 2) {
        setAppBarVisible(false);
        auto* text = new QLabel(QStringLiteral("Drafts are available for levels 2-5."));
        text->setAlignment(Qt::AlignCenter);
        setBody(text);
    } else {
        setTitle(QStringLiteral("Drafts"));
        if (level >= 4) {
            m_deleteAll =
                addAppBarAction(kDeleteForever, QStringLiteral("Delete all drafts"), [this]() {
                    launch(
                        this, [this]() { return confirmDeleteAll(); }, "[drafts delete all]");
                });
            m_deleteAll->setIcon(IconFont::icon(kDeleteForever, kRed));
        }
        m_refresh = addAppBarAction(Icon::Refresh, QStringLiteral("Refresh"), [this]() {
            launch(
                this, [this]() { return load(); }, "[drafts]");
        });
        m_stack = new QStackedWidget;
        auto* busy = new BusyIndicator;
        auto* busyPage = new QWidget;
        auto* busyLayout = new QVBoxLayout(busyPage);
        busyLayout->addWidget(busy, 0, Qt::AlignCenter);
        m_stack->addWidget(busyPage);
        m_view = new CardListView;
        m_view->setEmptyText(QStringLiteral("No drafts saved."));
        m_stack->addWidget(m_view);
        auto* cards = new CardList<DraftCard::Row, DraftCard>(
            m_view, [](const DraftCard::Row& r) { return r.key; },
            [this](const DraftCard::Row& r) {
                auto* card = new DraftCard(r);
                const auto key = r.key;
                connect(card, &DraftCard::openRequested, this, [this, key]() {
                    for (const auto& row : m_rows) {
                        if (row.key == key) {
                            openDraft(row.draft);
                        }
                    }
                });
                connect(card, &DraftCard::deleteRequested, this, [this, key]() {
                    for (const auto& row : m_rows) {
                        if (row.key == key) {
                            launch(
                                this, [this, d = row.draft]() { return confirmDelete(d); },
                                "[drafts delete]");
                            return;
                        }
                    }
                });
                return card;
            });
        cards->buildInStages(80);
        m_cards = cards;
        setBody(m_stack);
    }
    refresh();
    launch(
        this, [this]() { return load(); }, "[drafts]");
}

void DraftsPage::refresh()
{
    if (!m_view) {
        return;
    }
    m_stack->setCurrentIndex(m_loading ? 0 : 1);
    m_view->setError(m_error.value_or(QString()));
    static_cast<CardList<DraftCard::Row, DraftCard>*>(m_cards)->show(m_rows);
    if (m_deleteAll) {
        m_deleteAll->setVisible(!m_rows.isEmpty());
        m_deleteAll->setEnabled(!m_loading && !m_busy);
    }
    m_refresh->setEnabled(!m_loading);
}

void DraftsPage::setDrafts(const QList<IncidentDraftSummary>& drafts)
{
    m_rows = keyed(drafts);
}

QCoro::Task<> DraftsPage::load()
{
    ScreenGuard<DraftsPage> self(this);
    const auto token = m_services.sessionToken();
    if (token.isEmpty()) {
        m_loading = false;
        m_error = QStringLiteral("Missing token. Please log out and log back in.");
        refresh();
        co_return;
    }
    m_loading = true;
    refresh();
    try {
        const auto reply = co_await Api::incidentDraftList(token);
        if (!self) {
            co_return;
        }
        setDrafts(SubmitDrafts::summariesFromReply(reply));
        m_error.reset();
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_error = displayText(e);
    }
    m_loading = false;
    refresh();
}

void DraftsPage::openDraft(const IncidentDraftSummary& draft)
{
    auto* page = new SubmitPage(m_services, m_user, draft.id);
    launch(
        this, [nav = QPointer<Navigator>(navigator()), page]() { return pushPage(nav, page); },
        "[drafts open]");
}

QCoro::Task<> DraftsPage::confirmDelete(IncidentDraftSummary draft)
{
    ScreenGuard<DraftsPage> self(this);
    Dialogs::Confirm ask;
    ask.title = QStringLiteral("Delete draft?");
    ask.message = draft.displayTitle();
    ask.confirmText = QStringLiteral("Delete");
    ask.destructive = true;
    const bool yes = co_await Dialogs::confirm(this, ask);
    const auto token = m_services.sessionToken();
    if (!self || !yes || token.isEmpty()) {
        co_return;
    }
    try {
        co_await Api::incidentDraftDelete(draft.id, token);
        if (!self) {
            co_return;
        }
        m_rows.removeIf([&draft](const DraftCard::Row& r) { return r.draft.id == draft.id; });
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_error = displayText(e);
    }
    refresh();
}

QCoro::Task<> DraftsPage::confirmDeleteAll()
{
    ScreenGuard<DraftsPage> self(this);
    if (m_busy) {
        co_return;
    }
    Dialogs::Confirm ask;
    ask.title = QStringLiteral("Delete all drafts?");
    ask.message =
        QStringLiteral("This will permanently delete every draft currently on the server.");
    ask.confirmText = QStringLiteral("Delete all");
    ask.destructive = true;
    const bool yes = co_await Dialogs::confirm(this, ask);
    const auto token = m_services.sessionToken();
    if (!self || !yes || token.isEmpty() || m_busy) {
        co_return;
    }
    m_busy = true;
    m_error.reset();
    refresh();
    bool deleted = false;
    try {
        co_await Api::incidentDraftDeleteAll(token);
        deleted = true;
    } catch (const std::exception& e) {
        if (self) {
            m_error = displayText(e);
        }
    }
    if (!self) {
        co_return;
    }
    m_busy = false;
    refresh();
    if (deleted) {
        // The server may keep drafts this account may not delete: show what it still holds
        // rather than an empty list.
        co_await load();
    }
}
