// The user list of the Control Panel: the search it runs and the cards of its answer.
#include "admin/agencies_admin.h"
#include "admin/applications.h"
#include "admin/approvals_widgets.h"
#include "admin/control_panel.h"
#include "admin/control_panel_filter_pickers.h"
#include "admin/tone_review.h"
#include "backend/api_admin.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/plain_text.h"
#include "platform/redact.h"
#include "shell/page_registry.h"
#include "shell/tab_table.h"
#include "ui/banner.h"
#include "ui/card_list.h"
#include "ui/dialogs.h"
#include "ui/form_field.h"
#include "ui/form_watch.h"
#include "ui/kit_accessibility.h"
#include "ui/labels.h"
#include "ui/list_keys.h"
#include "ui/metrics.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace ApprovalWidgets;
using namespace AdminUsers;
using namespace std::chrono_literals;

// One search result; a click, or Return or Space on the focused card, binds it to the editor.
// Up and Down move between the cards.
class UserCard : public QFrame {
public:
    UserCard(const UserCardRow& row, std::function<void(const AdminUserRow&)> onClick)
        : m_onClick(std::move(onClick))
    {
        setObjectName(u"userCard"_s);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        KitAccessibility::setPressable(this, [this] { open(); });
        auto* frame = new QVBoxLayout(this);
        frame->setContentsMargins(0, 0, 0, 0);
        setRow(row);
    }

    // Only a row that changed comes here: the card's content is made anew from it.
    void setRow(const UserCardRow& row)
    {
        m_row = row;
        const auto fill = row.selected ? QColor(0xFF12314A) : Theme::cardFill();
        const auto border = row.selected ? Theme::info() : Theme::cardBorder();
        setStyleSheet(u"#userCard { background: %1; border: 1px solid %2; border-radius: 8px; } "
                      u"#userCard:focus { border: 2px solid %3; }"_s.arg(
                          fill.name(QColor::HexArgb), border.name(QColor::HexArgb),
                          Theme::info().name(QColor::HexArgb)));
        if (m_content) {
            m_content->hide();
            // Later: the new row may come from a click on this very card.
            m_content->deleteLater();
        }
        m_content = content(row.user);
        layout()->addWidget(m_content);
        m_content->show();
        // Read out, the card is the user it opens.
        setAccessibleName(row.user.displayName() + u", "_s + row.user.effectiveLogin() +
                          u", level "_s + QString::number(row.user.userlevel));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
            open();
        }
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (!ListKeys::pressOrMove(
                event, [this] { open(); }, [this](bool down) { return focusNeighbour(down); })) {
            QFrame::keyPressEvent(event);
        }
    }

private:
    void open()
    {
        if (m_onClick) {
            // A copy: opening rebinds the editor, which gives this card a new row.
            const auto user = m_row.user;
            m_onClick(user);
        }
    }

    // The card above or below this one in the list, in the list's order.
    bool focusNeighbour(bool down)
    {
        CardListView* view = nullptr;
        for (QWidget* w = parentWidget(); w && !view; w = w->parentWidget()) {
            view = qobject_cast<CardListView*>(w);
        }
        if (!view) {
            return false;
        }
        const QStringList keys = view->keys();
        qsizetype at = -1;
        for (qsizetype i = 0; i < keys.size() && at < 0; ++i) {
            at = view->card(keys[i]) == this ? i : -1;
        }
        if (at < 0) {
            return false;
        }
        const int step = down ? 1 : -1;
        for (at += step; at >= 0 && at < keys.size(); at += step) {
            QWidget* card = view->card(keys[at]);
            if (card && card->isVisibleTo(view)) {
                card->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        return false;
    }

    QWidget* content(const AdminUserRow& row)
    {
        auto* box = new QWidget(this);
        auto* column = new QVBoxLayout(box);
        auto* top = new QHBoxLayout;
        top->addWidget(elidedLabel(row.displayName(), Theme::textPrimary(), box, true), 1);
        top->addWidget(
            textLabel(u"L"_s + QString::number(row.userlevel), Theme::textSecondary(), box, true));
        column->addLayout(top);
        auto second = row.effectiveLogin();
        if (const auto mail = row.email.value_or(QString()).trimmed(); !mail.isEmpty()) {
            second += u" • "_s + mail;
        }
        column->addWidget(elidedLabel(second, Theme::textSecondary(), box));
        auto* chips = new QHBoxLayout;
        auto chip = [&](const QString& label, const QString& value) {
            auto* c = textLabel(label + u' ' + value, Theme::textPrimary(), box);
            c->setObjectName(u"userChip"_s);
            c->setStyleSheet(
                u"#userChip { border: 1px solid %1; border-radius: 6px; padding: 1px 6px; }"_s.arg(
                    Theme::cardBorder().name(QColor::HexArgb)));
            chips->addWidget(c);
        };
        chip(u"NAV"_s, row.canNavigate ? u"ON"_s : u"OFF"_s);
        chip(u"EMAIL"_s, row.sendEmail ? u"ON"_s : u"OFF"_s);
        if (row.userlevel >= 4) {
            chip(u"ROLE"_s, u"ADMIN"_s);
        }
        if (row.premiumDispatcher) {
            chip(u"PREMIUM"_s, u"YES"_s);
        }
        chips->addStretch(1);
        column->addLayout(chips);
        return box;
    }

    UserCardRow m_row;
    std::function<void(const AdminUserRow&)> m_onClick;
    QWidget* m_content = nullptr;
};

void ControlPanelPage::buildList()
{
    m_list = AdminKit::cardListView(m_panes);
    m_list->setAccessibleName(u"Users"_s);
    m_userCards = new CardList<UserCardRow, UserCard>(
        m_list,
        [](const UserCardRow& row) {
            return row.user.userId > 0 ? QString::number(row.user.userId)
                                       : u"#"_s + QString::number(row.index);
        },
        [this](const UserCardRow& row) {
            return new UserCard(row, [this](const AdminUserRow& user) {
                launch(
                    this, [this, user] { return openUser(user); }, "[admin open user]");
            });
        });
}

QCoro::Task<> ControlPanelPage::openUser(AdminUserRow user)
{
    // The card of the account being edited opens nothing new: its edits stay, unasked.
    if (const auto& shown = m_editor.selected();
        shown && shown->userId > 0 && shown->userId == user.userId && m_form->isChanged()) {
        co_return;
    }
    ScreenGuard self(this);
    // Stay: the question gives the keys back to the card pressed, its account not opened, from
    // where the next key goes on through the list.
    const QString other = PlainText::namedWithIdentity(user.effectiveLogin(),
                                                       u"user #"_s + QString::number(user.userId));
    if (!co_await m_form->mayReplace(u"Open %1 with work not saved?"_s.arg(other),
                                     u"Open User"_s) ||
        !self) {
        co_return;
    }
    bindEditor(user);
    co_await loadFilterOptionsIfNeeded();
}

void ControlPanelPage::onSearchChanged()
{
    m_searchDebounce->start();
}

QCoro::Task<> ControlPanelPage::runSearch()
{
    if (!canUseAdmin()) {
        m_requests.error = u"Admin access not available (missing token or insufficient level)."_s;
        m_users.clear();
        m_editor.clear();
        render();
        co_return;
    }
    const auto query = m_search->text().trimmed();
    if (query.isEmpty()) {
        m_users.clear();
        m_requests.error.reset();
        m_requests.message.reset();
        render();
        co_return;
    }
    const auto loaded = [](qsizetype count) {
        return u"Loaded "_s + QString::number(count) + u" users"_s;
    };
    // A refresh of the search shown keeps its count in view while it runs: the same count again
    // is no news, so it neither blinks nor is spoken again; a new search's count is.
    const bool again = query == m_loadedQuery && m_requests.message == loaded(m_users.size());
    const auto busy = m_requests.busy(m_loading, again ? AdminRequests::Clears::Error
                                                       : AdminRequests::Clears::Banners);
    const auto token = adminToken();
    ScreenGuard self(this);
    auto rows = co_await m_requests.attempt(Api::adminListUsers(token, query));
    if (!self) {
        co_return;
    }
    if (!rows) {
        // The count kept in view belongs to the answer before; the failure says what happened.
        m_requests.message.reset();
        co_return;
    }
    m_users = std::move(*rows);
    m_loadedQuery = query;
    m_requests.message = loaded(m_users.size());
    const auto& selected = m_editor.selected();
    // A reply never overwrites edits that are not saved yet.
    if (selected && selected->userId > 0 && !m_editor.isDirty() && !m_form->isChanged()) {
        for (const auto& row : std::as_const(m_users)) {
            if (row.userId == selected->userId) {
                bindEditor(row);
                break;
            }
        }
    }
}
void ControlPanelPage::renderList()
{
    const auto selectedId =
        m_editor.selected() ? std::optional(m_editor.selected()->userId) : std::nullopt;
    QList<UserCardRow> rows;
    rows.reserve(m_users.size());
    for (int i = 0; i < m_users.size(); ++i) {
        rows.append({i, m_users[i], selectedId == m_users[i].userId});
    }
    m_list->setEmptyText(m_loading ? u"Searching..."_s : u"Enter a search above."_s);
    m_userCards->show(rows);
    // Tab goes from the search into the results in their order (cards are made as replies
    // come, so the window's own order would put them after everything else).
    QWidget* previous = m_search;
    for (const QString& key : m_list->keys()) {
        if (QWidget* card = m_list->card(key)) {
            QWidget::setTabOrder(previous, card);
            previous = card;
        }
    }
}
