/*
 * Shows the server's drafts as painted cards and lets the user open one, delete one or delete all.
 * Replies and failures land in m_rows, m_error and the flags beside them, and a change to these
 * shows only once refresh() has run. Loads start from the constructor, from showEvent(), from the
 * refresh button and after a successful bulk delete. The coroutines that use the page hold a
 * ScreenGuard and test it after a wait before touching members, because the page may be destroyed
 * meanwhile.
 */
#include "submit/drafts.h"

#include "backend/api_drafts.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/plain_text.h"
#include "submit/submit.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/dialogs.h"
#include "ui/icon_font.h"
#include "ui/navigator.h"
#include "ui/painted_list.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QLabel>
#include <QShowEvent>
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

// With no user in the session the level counts as 1, which is below the 2 that the page needs to
// show its list.
int levelOf(const AppSession& session)
{
    const auto& u = session.user();
    return u ? u->userlevel : 1;
}

// Rows keep their server order; a repeated id gets its own key so that no row is hidden.
QList<DraftRow> keyed(const QList<IncidentDraftSummary>& drafts)
{
    QList<DraftRow> rows;
    QHash<qint64, int> seen;
    for (const auto& d : drafts) {
        // The old count decides the key: ids 7, 7, 9 give "7", "7#1" and "9".
        const int n = seen[d.id]++;
        rows.append({n == 0 ? QString::number(d.id) : QStringLiteral("%1#%2").arg(d.id).arg(n), d});
    }
    return rows;
}

// Both arguments are taken by value, so the coroutine's frame holds them for as long as the push
// lasts.
QCoro::Task<> pushPage(QPointer<Navigator> nav, Screen* page)
{
    if (nav) {
        co_await nav->push(page);
    }
}

// A chip as the drafts list has always drawn it: the colour's text on a faint fill of it.
CardSpan chip(const QString& text, const QColor& color)
{
    QColor tint = color;
    tint.setAlphaF(0.16f);
    return CardSpan::pill(text, tint, color).scaled(0.82);
}

// PaintedRows calls this to build a card. It reads the row and no page state, so anything new a
// card should show has to become part of DraftRow, whose equality compares all its fields.
PaintedCard draftCard(const DraftRow& row)
{
    const auto& d = row.draft;
    PaintedCard card;
    card.fill = QColor(255, 255, 255, 12);
    card.border = QColor(255, 255, 255, 40);
    card.lineSpacingEm = 0.45;
    const QString title = d.displayTitle();
    // Two drafts may share a title: the button says which by where and when too.
    QStringList which{title};
    // The dash stands for no address and would say nothing in the button's name. Title "Fire",
    // address "—" and time "10:30" give "Delete draft: Fire, updated 10:30".
    if (const QString address = d.displayAddress(); address != QStringLiteral("—")) {
        which << address;
    }
    if (!JsonRead::trim(d.updatedAt).isEmpty()) {
        which << QStringLiteral("updated ") + d.updatedAt;
    }
    // The delete action carries deleteAction, the same string the actionTriggered handler compares
    // with. The title may be elided on a narrow card, so its tooltip holds the full text.
    card.addLine({CardSpan::label(title, Theme::textPrimary(), TextFit::Elide)
                      .bolded()
                      .stretched()
                      .withToolTip(title),
                  CardSpan::action(DraftsPage::deleteAction, QStringLiteral("Delete draft"),
                                   Icon::Delete, kRed)
                      .scaled(1.5)
                      .named(QStringLiteral("Delete draft: ") + which.join(QStringLiteral(", ")))});
    card.addLine({CardSpan::label(d.displayAddress(), Theme::textPrimary()).stretched()});
    QList<CardSpan> chips{chip(QStringLiteral("Owner: ") + d.ownerDisplay(), kLight)};
    // The two flags are independent, so a card can carry both chips.
    if (!d.canEdit) {
        chips << chip(QStringLiteral("Read Only"), kOrange);
    }
    if (!d.canSubmit) {
        chips << chip(QStringLiteral("Submit Restricted"), kOrange);
    }
    if (!JsonRead::trim(d.updatedAt).isEmpty()) {
        chips << chip(QStringLiteral("Updated: ") + d.updatedAt, kFaint);
    }
    // On a narrow card the chips go on as many rows as they need, none past the edge.
    card.addWrappingLine(chips);
    return card;
}

} // namespace

const QString DraftsPage::deleteAction = QStringLiteral("delete");

// ---- page ----

DraftsPage::DraftsPage(AppServices services, ZelUser user, QWidget* parent)
    : Screen(parent), m_services(std::move(services)), m_user(std::move(user))
{
    // Read once, from the session and not from m_user: a level that changes later does not rebuild
    // the page. Below 2 the list's widgets are never made and their pointers stay null, which is
    // why refresh() and showEvent() test m_view.
    const int level = levelOf(*m_services.session);
    // The list is asked for whatever the level; the level decides only what is shown.
    if (level < 2) {
        setAppBarVisible(false);
        auto* text = new QLabel(QStringLiteral("Drafts are available for levels 2-5."));
        text->setAlignment(Qt::AlignCenter);
        setBody(text);
    } else {
        setTitle(QStringLiteral("Drafts"));
        // Below level 4 m_deleteAll stays null, so later uses have to test it.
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
        // The order of addWidget calls matters: refresh() picks page 0 for the busy indicator and
        // page 1 for the list by number.
        m_stack = new QStackedWidget;
        auto* busy = new BusyIndicator;
        auto* busyPage = new QWidget;
        auto* busyLayout = new QVBoxLayout(busyPage);
        busyLayout->addWidget(busy, 0, Qt::AlignCenter);
        m_stack->addWidget(busyPage);
        // Above the cards: the error and the empty list's note.
        auto* header = new QWidget;
        auto* headerLayout = new QVBoxLayout(header);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        m_errorBanner = new Banner(Banner::Kind::Error, {}, header);
        m_errorBanner->hide();
        headerLayout->addWidget(m_errorBanner);
        m_empty = new QLabel(QStringLiteral("No drafts saved."), header);
        m_empty->setTextFormat(Qt::PlainText);
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setWordWrap(true);
        m_empty->hide();
        headerLayout->addWidget(m_empty);
        // The first callback gives a row its identity and the second its card. The same key comes
        // back in the two signals below, where find() turns it into a row or into null if that row
        // is gone.
        m_cards =
            new PaintedRows<DraftRow>([](const DraftRow& r) { return r.key; }, &draftCard, this);
        m_view = new PaintedList;
        m_view->setAccessibleName(QStringLiteral("Drafts"));
        m_view->setModel(m_cards);
        m_view->setHeader(header);
        m_stack->addWidget(m_view);
        connect(m_view, &PaintedList::activated, this, [this](const QString& key) {
            if (const DraftRow* row = m_cards->find(key)) {
                openDraft(row->draft);
            }
        });
        connect(m_view, &PaintedList::actionTriggered, this,
                [this](const QString& key, const QString& action) {
                    const DraftRow* row = m_cards->find(key);
                    if (!row || action != deleteAction) {
                        return;
                    }
                    // The draft is copied into the lambda, since a load may replace the rows while
                    // the question is open and the row pointer must not be used after that.
                    launch(
                        this, [this, d = row->draft]() { return confirmDelete(d); },
                        "[drafts delete]");
                });
        setBody(m_stack);
    }
    // m_loading starts true and m_rows empty, so this first call puts up the busy page before the
    // load begins.
    refresh();
    launch(
        this, [this]() { return load(); }, "[drafts]");
}

void DraftsPage::showEvent(QShowEvent* event)
{
    Screen::showEvent(event);
    // The first show only sets m_shownBefore, as the constructor has already started a load. The
    // spontaneous test comes before the exchange, so a show sent by the window system, such as
    // restoring a minimized window, neither counts as the first nor reads the list again.
    if (!event->spontaneous() && std::exchange(m_shownBefore, true) && !m_loading && m_view) {
        launch(
            this, [this]() { return load(); }, "[drafts]");
    }
}

void DraftsPage::refresh()
{
    // m_refresh is made in the same branch as m_view, so this test covers it too.
    if (!m_view) {
        return;
    }
    // A list read again stays in view while it is read.
    m_stack->setCurrentIndex(m_loading && m_rows.isEmpty() ? 0 : 1);
    const QString error = m_error.value_or(QString());
    // The banner is part of the list page, so an older error is out of sight while an empty list
    // is loading.
    m_errorBanner->setText(error);
    m_errorBanner->setVisible(!error.isEmpty());
    // A failed load says only that it failed: that none are saved is not known.
    m_empty->setVisible(m_rows.isEmpty() && !m_loadFailed);
    // A list that reads as before sends nothing; a changed draft repaints its card alone.
    m_cards->setRows(m_rows);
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
        // m_loading is true from construction. Leaving it so would keep the busy page up and the
        // refresh button disabled.
        m_loading = false;
        m_loadFailed = true;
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
        // The rows are replaced only by a reply that could be read. An exception from reading it
        // ends in the same catch as a failed request, and the earlier rows stay on view under the
        // error.
        setDrafts(SubmitDrafts::summariesFromReply(reply));
        // This also clears a message left by a failed delete.
        m_error.reset();
        m_loadFailed = false;
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_error = displayText(e);
        m_loadFailed = true;
    }
    m_loading = false;
    refresh();
}

void DraftsPage::openDraft(const IncidentDraftSummary& draft)
{
    auto* page = new SubmitPage(m_services, m_user, draft.id);
    // The navigator is held weakly because it may be gone by the time the push runs.
    launch(
        this, [nav = QPointer<Navigator>(navigator()), page]() { return pushPage(nav, page); },
        "[drafts open]");
}

// The draft is a copy owned by the coroutine, so it outlives both waits whatever happens to the
// rows.
QCoro::Task<> DraftsPage::confirmDelete(IncidentDraftSummary draft)
{
    ScreenGuard<DraftsPage> self(this);
    Dialogs::Confirm ask;
    ask.title = QStringLiteral("Delete draft?");
    // Only a positive id is shown as identity: id 42 gives "draft #42", id 0 an empty text.
    ask.message = PlainText::namedWithIdentity(
        draft.displayTitle(), draft.id > 0 ? QStringLiteral("draft #%1").arg(draft.id) : QString());
    ask.confirmText = QStringLiteral("Delete");
    ask.destructive = true;
    const bool yes = co_await Dialogs::confirm(this, ask);
    // The page may have gone while the question was open: nothing of it is read before this.
    if (!self || !yes) {
        co_return;
    }
    // The token is read after the answer, since the session may have changed while the question
    // was open.
    const auto token = m_services.sessionToken();
    if (token.isEmpty()) {
        co_return;
    }
    try {
        co_await Api::incidentDraftDelete(draft.id, token);
        if (!self) {
            co_return;
        }
        // Every row with this id goes, so "7" and "7#1" leave together. The list is not loaded
        // again.
        m_rows.removeIf([&draft](const DraftRow& r) { return r.draft.id == draft.id; });
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        // m_loadFailed is left alone: a failed delete does not make the rows any less the list
        // last read.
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
    if (!self || !yes) {
        co_return;
    }
    const auto token = m_services.sessionToken();
    // m_busy is tested again because it is set only after a yes: two questions opened before
    // either was answered would both have passed the first test.
    if (token.isEmpty() || m_busy) {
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
            m_error = QStringLiteral("Drafts not deleted: ") + displayText(e);
        }
    }
    // The catch above does not leave the coroutine, so this one test covers success and failure
    // before members are touched.
    if (!self) {
        co_return;
    }
    m_busy = false;
    refresh();
    // After a failed delete no load runs, as a successful one would clear the message just set.
    if (deleted) {
        // The server may keep drafts this account may not delete: show what it still holds
        // rather than an empty list.
        co_await load();
    }
}
