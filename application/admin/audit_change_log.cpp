#include "admin/audit_change_log.h"

#include "admin/admin_kit.h"
#include "backend/api_reports.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/painted_list.h"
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

// The dark panel with soft corners every block of the page shares.
constexpr QRgb kPanelFill = 0xFF15181D;

// One log entry: the label tag and time, who, whom, what, and the summary.
PaintedCard entryCard(const AuditEntryRow& row)
{
    const AuditChangeLog::EntryView v = AuditChangeLog::entryView(row.entry);
    PaintedCard card;
    card.fill = QColor(kPanelFill);
    card.border = Theme::cardBorder();
    card.paddingEm = 0.6;
    card.lineSpacingEm = 0.25;
    card.clickable = false;
    QColor tint = orange();
    tint.setAlphaF(0.16f);
    // The time stands at the right end of the tag's line.
    card.addLine({CardSpan::pill(v.label, tint, orange()).scaled(0.82),
                  CardSpan::label({}, Theme::textDimmed()).stretched(),
                  CardSpan::label(v.createdAt, Theme::textDimmed(), TextFit::Elide).scaled(0.85)});
    card.addLine({CardSpan::label(v.byLine, Theme::textPrimary()).stretched()});
    card.addLine({CardSpan::label(v.targetLine, Theme::textSecondary()).stretched()});
    card.addLine({CardSpan::label(v.entityLine, Theme::textSecondary()).stretched()});
    if (!v.summaryLine.isEmpty()) {
        card.addLine({CardSpan::label(v.summaryLine, Theme::textPrimary()).stretched()});
    }
    return card;
}
} // namespace

ChangeLogPage::ChangeLogPage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_services(services), m_requests(this, [this] { render(); })
{
    setTitle(u"Change Log"_s);
    AdminKit::solidBackground(this, Qt::black);

    m_refresh = addAppBarAction(Icon::Refresh, u"Refresh"_s, [this] {
        launch(
            this, [this] { return load(); }, "[change log]");
    });

    // Above the cards: the loading panel, the error and the empty log's note.
    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    m_loadingPanel = new QFrame(header);
    m_loadingPanel->setObjectName(u"auditCard"_s);
    m_loadingPanel->setStyleSheet(
        u"QFrame#auditCard { background: #15181d; border: 1px solid %1; border-radius: 10px; }"_s
            .arg(Theme::cardBorder().name(QColor::HexArgb)));
    auto* loadingLayout = new QHBoxLayout(m_loadingPanel);
    loadingLayout->addWidget(new BusyIndicator(2, 0.4, m_loadingPanel));
    auto* loadingText = textLabel({}, m_loadingPanel, {.color = Theme::textSecondary()});
    loadingText->setText(u"Loading change log..."_s);
    loadingLayout->addWidget(loadingText, 1);
    headerLayout->addWidget(m_loadingPanel);
    m_error = new Banner(Banner::Kind::Error, {}, header);
    headerLayout->addWidget(m_error);
    m_empty = AdminKit::centredText(u"No changes logged yet."_s, header);
    headerLayout->addWidget(m_empty);

    m_rows = new PaintedRows<AuditEntryRow>(
        [](const AuditEntryRow& row) { return QString::number(row.index); }, &entryCard, this);
    m_list = new PaintedList;
    m_list->setAccessibleName(u"Changes"_s);
    m_list->setModel(m_rows);
    m_list->setHeader(header);
    setBody(m_list);

    render();
    launch(
        this, [this] { return load(); }, "[change log]");
}

void ChangeLogPage::render()
{
    m_refresh->setEnabled(!m_loading);
    m_loadingPanel->setVisible(m_loading);
    const QString error = m_requests.error.value_or(QString());
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    m_empty->setVisible(!m_loading && error.isEmpty() && m_entries.isEmpty());
    // The page is drawn again at every start and end of a load; the rows are compared again only
    // when a load replaced the entries, and an entry is read into its card's texts only when the
    // list lays the card out, so that a refresh costs its comparison and the cards it changed.
    if (!m_entriesChanged) {
        return;
    }
    m_entriesChanged = false;
    QList<AuditEntryRow> rows;
    rows.reserve(m_entries.size());
    for (int i = 0; i < m_entries.size(); ++i) {
        rows.append({i, m_entries[i]});
    }
    // Entries that read as before send nothing; a changed one repaints its card alone.
    m_rows->setRows(rows);
}

QCoro::Task<> ChangeLogPage::load()
{
    ScreenGuard self(this);
    const auto& user = m_services.session->user();
    if (!user || user->userlevel < 5) {
        m_requests.error = u"Level 5 required"_s;
        setEntries({});
        render();
        co_return;
    }
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        m_requests.error = u"Missing token. Log out and back in."_s;
        setEntries({});
        render();
        co_return;
    }
    const auto busy = m_requests.busy(m_loading, AdminRequests::Clears::Error);
    auto entries = co_await m_requests.attempt(Api::adminFetchChangeLog(token));
    if (!self) {
        co_return;
    }
    // A failed load shows its error over an empty log rather than entries it could not confirm.
    setEntries(std::move(entries).value_or(QList<Json>()));
}

void ChangeLogPage::setEntries(QList<Json> entries)
{
    m_entries = std::move(entries);
    m_entriesChanged = true;
}
