#include "admin/audit_change_log.h"

#include "admin/admin_kit.h"
#include "backend/api_reports.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "ui/busy_indicator.h"
#include "ui/card_list.h"
#include "ui/metrics.h"
#include "ui/pill.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
QColor orange()
{
    return QColor(0xFFFF9800);
}

QLabel* plainLabel(QWidget* parent, const QColor& color, qreal scale = 1.0)
{
    return AdminKit::plainLabel(parent, color, {.scale = scale});
}

// A dark panel with soft corners, the look every block of the page shares. Set once on the list
// the blocks are in: a style sheet of each card's own would have every label in it styled again
// when the card joins the list.
void styleCards(QWidget* list)
{
    list->setStyleSheet(u"QFrame#auditCard { background: #15181d; border: 1px solid %1; "
                        u"border-radius: 10px; }"_s.arg(Theme::cardBorder().name(QColor::HexArgb)));
}

void markCard(QFrame* frame)
{
    frame->setObjectName(u"auditCard"_s);
}
} // namespace

// One log entry: the label tag and time, who, whom, what, and the summary.
class AuditEntryCard : public QFrame {
public:
    explicit AuditEntryCard(const AuditEntryRow& row, QWidget* parent = nullptr) : QFrame(parent)
    {
        markCard(this);
        auto* layout = new QVBoxLayout(this);
        const int pad = Metrics::em(this, 0.6);
        layout->setContentsMargins(pad, pad, pad, pad);
        layout->setSpacing(Metrics::em(this, 0.25));
        auto* top = new QHBoxLayout;
        m_tag = new Pill({}, orange(), this);
        m_time = plainLabel(this, Theme::textDimmed(), 0.85);
        m_time->setWordWrap(false);
        m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        top->addWidget(m_tag, 0, Qt::AlignLeft | Qt::AlignVCenter);
        top->addStretch(1);
        top->addWidget(m_time);
        layout->addLayout(top);
        m_by = plainLabel(this, Theme::textPrimary());
        m_target = plainLabel(this, Theme::textSecondary());
        m_entity = plainLabel(this, Theme::textSecondary());
        m_summary = plainLabel(this, Theme::textPrimary());
        layout->addWidget(m_by);
        layout->addWidget(m_target);
        layout->addWidget(m_entity);
        layout->addWidget(m_summary);
        setRow(row);
    }

    void setRow(const AuditEntryRow& row)
    {
        const auto& v = row.view;
        m_tag->setText(v.label);
        m_time->setText(v.createdAt);
        m_by->setText(v.byLine);
        m_target->setText(v.targetLine);
        m_entity->setText(v.entityLine);
        m_summary->setText(v.summaryLine);
        m_summary->setVisible(!v.summaryLine.isEmpty());
    }

private:
    Pill* m_tag = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_by = nullptr;
    QLabel* m_target = nullptr;
    QLabel* m_entity = nullptr;
    QLabel* m_summary = nullptr;
};

ChangeLogPage::ChangeLogPage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_services(services), m_requests(this, [this] { render(); })
{
    setTitle(u"Change Log"_s);
    AdminKit::solidBackground(this, Qt::black);

    m_refresh = addAppBarAction(Icon::Refresh, u"Refresh"_s, [this] {
        launch(
            this, [this] { return load(); }, "[change log]");
    });

    m_list = new CardListView;
    styleCards(m_list);
    m_loadingPanel = new QFrame(m_list->column());
    markCard(static_cast<QFrame*>(m_loadingPanel));
    auto* loadingLayout = new QHBoxLayout(m_loadingPanel);
    loadingLayout->addWidget(new BusyIndicator(2, 0.4, m_loadingPanel));
    auto* loadingText = plainLabel(m_loadingPanel, Theme::textSecondary());
    loadingText->setText(u"Loading change log..."_s);
    loadingLayout->addWidget(loadingText, 1);
    // Above the error banner and the cards of the view's column.
    static_cast<QVBoxLayout*>(m_list->column()->layout())->insertWidget(0, m_loadingPanel);

    m_cards = new CardList<AuditEntryRow, AuditEntryCard>(
        m_list, [](const AuditEntryRow& row) { return QString::number(row.index); });
    // Up to 500 entries: the cards that fill the window first, the rest on later turns.
    m_cards->buildInStages(Metrics::em(m_list, 6));
    setBody(m_list);

    render();
    launch(
        this, [this] { return load(); }, "[change log]");
}

bool ChangeLogPage::isBuilding() const
{
    return m_cards->isBuilding();
}

void ChangeLogPage::render()
{
    m_refresh->setEnabled(!m_loading);
    m_loadingPanel->setVisible(m_loading);
    const QString error = m_requests.error.value_or(QString());
    m_list->setError(error);
    m_list->setEmptyText(!m_loading && error.isEmpty() ? u"No changes logged yet."_s : QString());
    QList<AuditEntryRow> rows;
    rows.reserve(m_entries.size());
    for (int i = 0; i < m_entries.size(); ++i) {
        rows.append({i, AuditChangeLog::entryView(m_entries[i])});
    }
    m_cards->show(rows);
}

QCoro::Task<> ChangeLogPage::load()
{
    ScreenGuard self(this);
    const auto& user = m_services.session->user();
    if (!user || user->userlevel < 5) {
        m_requests.error = u"Level 5 required"_s;
        m_entries.clear();
        render();
        co_return;
    }
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        m_requests.error = u"Missing token. Log out and back in."_s;
        m_entries.clear();
        render();
        co_return;
    }
    const auto busy = m_requests.busy(m_loading, AdminRequests::Clears::Error);
    auto entries = co_await m_requests.attempt(Api::adminFetchChangeLog(token));
    if (!self) {
        co_return;
    }
    // A failed load shows its error over an empty log rather than entries it could not confirm.
    m_entries = std::move(entries).value_or(QList<Json>());
}
