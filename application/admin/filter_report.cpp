/*
 * Lets an administrator pick a recent incident, asks the backend which users it would reach, and
 * shows the answer as a summary with an optional card per user. Widgets are built once; after that
 * the coroutines and setters change member state, and two functions copy it to the screen:
 * render() for the controls and the error, renderReport() for the summary and the rows. Both
 * requests go through m_requests, which holds the shared error text and was given render() as its
 * callback. The last report is kept as raw JSON, so the row switch can redraw it without another
 * request.
 */
#include "admin/filter_report.h"

#include "admin/admin_kit.h"
#include "backend/api_incidents.h"
#include "backend/api_reports.h"
#include "platform/errors.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/painted_list.h"
#include "ui/progress_button.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
const QString kMissingToken = u"Missing token. Log out and back in."_s;
// The number of label pairs built up front. It matches the eleven entries of kSummary in the
// models file; renderReport() stops at the shorter of the two, so a twelfth count would stay off
// the panel until this is raised as well.
constexpr int kSummaryRows = 11;

// The label starts empty and does not wrap; fixed captions are filled in right away, the others by
// render() and renderReport().
QLabel* oneLineText(QWidget* parent, const QColor& color, qreal scale = 1.0, bool bold = false)
{
    return textLabel({}, parent,
                     {.color = color,
                      .scale = scale,
                      .weight = bold ? QFont::Bold : QFont::Normal,
                      .wrap = false});
}

// The frame gets a vertical layout, and buildControls() casts layout() back to QVBoxLayout, so the
// layout type cannot change here alone.
QFrame* card(QWidget* parent, const QColor& border = Theme::cardBorder())
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(u"reportCard"_s);
    // The object name limits the rule to the frame itself. A plain QFrame selector would also
    // match the labels inside, because QLabel derives from QFrame, and give them borders too.
    frame->setStyleSheet(u"QFrame#reportCard { background: #15181d; border: 1px solid %1; "
                         u"border-radius: 10px; }"_s.arg(border.name(QColor::HexArgb)));
    auto* layout = new QVBoxLayout(frame);
    const int pad = Metrics::em(frame, 0.7);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(Metrics::em(frame, 0.35));
    return frame;
}

// One user's two lines: who, and the channels that would reach them.
PaintedCard rowCard(const FilterRowEntry& row)
{
    PaintedCard card;
    card.fill = QColor(0xFF101317);
    card.border = Theme::cardBorder();
    card.radiusEm = 0.45;
    card.paddingEm = 0.3;
    card.lineSpacingEm = 0;
    card.clickable = false;
    card.addLine({CardSpan::label(row.line.who, Theme::textPrimary(), TextFit::Elide)
                      .scaled(0.9)
                      .stretched()});
    card.addLine({CardSpan::label(row.line.channels, Theme::textSecondary(), TextFit::Elide)
                      .scaled(0.85)
                      .stretched()});
    return card;
}
} // namespace

FilterReportPage::FilterReportPage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_services(services), m_requests(this, [this] { render(); })
{
    setTitle(u"Filter Report"_s);
    AdminKit::solidBackground(this, Qt::black);

    // The list has to exist before buildControls(), which ends by giving it the header.
    m_list = new PaintedList;
    m_list->setAccessibleName(u"Filter report"_s);
    buildControls();
    // The key is the row's place in the answer, not the user's id. If row 0 is user 12 in one
    // report and user 40 in the next, both have the key "0" and differ only in their text.
    m_rows = new PaintedRows<FilterRowEntry>(
        [](const FilterRowEntry& row) { return QString::number(row.index); }, &rowCard, this);
    m_list->setModel(m_rows);
    setBody(m_list);
    render();
    launch(
        this, [this] { return loadRecentIncidents(); }, "[filter report recents]");
}

// Creates the header's widgets once and connects them. m_noChoices and m_choices share one card,
// and render() shows one or the other, depending on whether there are incidents to pick from.
void FilterReportPage::buildControls()
{
    // Above the lines: the controls, the error and the report's summary.
    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(Metrics::em(header, 0.6));

    QFrame* controls = card(header);
    auto* cl = static_cast<QVBoxLayout*>(controls->layout());
    auto* heading = oneLineText(controls, Theme::textPrimary(), 1.15, true);
    heading->setText(u"Subscriber Routing Audit"_s);
    cl->addWidget(heading);
    auto* dry = oneLineText(controls, Theme::textSecondary());
    dry->setText(u"Dry-run only. No alerts are sent."_s);
    cl->addWidget(dry);

    m_noChoices = new QWidget(controls);
    auto* noChoicesLayout = new QHBoxLayout(m_noChoices);
    noChoicesLayout->setContentsMargins(0, 0, 0, 0);
    m_noChoicesText = oneLineText(m_noChoices, Theme::textSecondary());
    noChoicesLayout->addWidget(m_noChoicesText, 1);
    m_loadRecent = new ProgressButton(u"Load Recent"_s, m_noChoices);
    m_loadRecent->setReadsOnly(true);
    connect(m_loadRecent, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return loadRecentIncidents(); }, "[filter report recents]");
    });
    noChoicesLayout->addWidget(m_loadRecent);
    cl->addWidget(m_noChoices);

    m_choices = new QWidget(controls);
    auto* choicesLayout = new QVBoxLayout(m_choices);
    choicesLayout->setContentsMargins(0, 0, 0, 0);
    auto* comboCaption = oneLineText(m_choices, Theme::textSecondary(), 0.85);
    comboCaption->setText(u"Recent incident"_s);
    choicesLayout->addWidget(comboCaption);
    auto* comboRow = new QHBoxLayout;
    m_combo = new QComboBox(m_choices);
    m_combo->setAccessibleName(u"Recent incident"_s);
    // The size hint comes from a length of 20 characters instead of the longest label, so a long
    // incident label does not widen the page.
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(20);
    // activated fires for a user's pick and not for setCurrentIndex(), so render() can set the
    // index without coming back through select(). The id is read from the item's data, as
    // positions shift when the choices are reloaded.
    connect(m_combo, &QComboBox::activated, this,
            [this](int index) { select(m_combo->itemData(index).toLongLong()); });
    comboRow->addWidget(m_combo, 1);
    m_refreshRecents = new QToolButton(m_choices);
    m_refreshRecents->setIcon(IconFont::icon(Icon::Refresh, Theme::textPrimary()));
    m_refreshRecents->setToolTip(u"Refresh recents"_s);
    m_refreshRecents->setAccessibleName(u"Refresh recents"_s);
    m_refreshRecents->setAutoRaise(true);
    connect(m_refreshRecents, &QToolButton::clicked, this, [this] {
        launch(
            this, [this] { return loadRecentIncidents(); }, "[filter report recents]");
    });
    comboRow->addWidget(m_refreshRecents);
    choicesLayout->addLayout(comboRow);
    m_subtitle = oneLineText(m_choices, Theme::textDimmed(), 0.85);
    choicesLayout->addWidget(m_subtitle);
    m_runButton = new ProgressButton(u"Run Report"_s, m_choices);
    m_runButton->setReadsOnly(true);
    connect(m_runButton, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return run(); }, "[filter report run]");
    });
    choicesLayout->addWidget(m_runButton, 0, Qt::AlignRight);
    cl->addWidget(m_choices);

    m_includeSwitch = new SwitchTile(u"Include user-level rows"_s, {}, controls);
    connect(m_includeSwitch, &SwitchTile::clicked, this, [this](bool on) { setIncludeRows(on); });
    cl->addWidget(m_includeSwitch);
    headerLayout->addWidget(controls);

    m_errorPanel = card(header, Theme::error());
    m_errorText = oneLineText(m_errorPanel, Theme::error());
    m_errorText->setWordWrap(true);
    m_errorPanel->layout()->addWidget(m_errorText);
    headerLayout->addWidget(m_errorPanel);

    m_reportPanel = card(header);
    auto* rl = static_cast<QVBoxLayout*>(m_reportPanel->layout());
    m_incidentLine = oneLineText(m_reportPanel, Theme::textPrimary(), 1.1, true);
    m_typeLine = oneLineText(m_reportPanel, Theme::textSecondary());
    rl->addWidget(m_incidentLine);
    rl->addWidget(m_typeLine);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(0, 1);
    // The two lists run in parallel: index i in both is grid row i, which renderReport() relies
    // on.
    for (int i = 0; i < kSummaryRows; ++i) {
        auto* label = oneLineText(m_reportPanel, Theme::textSecondary());
        auto* value = oneLineText(m_reportPanel, Theme::textPrimary(), 1.0, true);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, i, 0);
        grid->addWidget(value, i, 1);
        m_summaryLabels << label;
        m_summaryValues << value;
    }
    rl->addLayout(grid);
    headerLayout->addWidget(m_reportPanel);

    m_rowsHeading = oneLineText(header, Theme::textPrimary(), 1.05, true);
    headerLayout->addWidget(m_rowsHeading);
    m_list->setHeader(header);
}

// The id is not checked against m_recents; one that is not offered leaves the drop-down without a
// current item and the subtitle blank. A report already on view stays until the next successful
// run.
void FilterReportPage::select(qint64 id)
{
    if (!isShown()) {
        return;
    }
    m_selectedId = id;
    render();
}

// Sends no request. The rows come from the stored answer, and run() asked for them according to
// the switch at that time, so turning it on later shows just what that answer holds.
void FilterReportPage::setIncludeRows(bool on)
{
    if (!isShown()) {
        return;
    }
    m_includeRows = on;
    render();
    renderReport();
}

void FilterReportPage::render()
{
    const bool haveChoices = !m_recents.isEmpty();
    m_noChoices->setVisible(!haveChoices);
    m_choices->setVisible(haveChoices);
    // Loading is tested before failure because loadRecentIncidents() sets m_recentsFailed for the
    // whole wait; the other order would report a failure during a normal load.
    m_noChoicesText->setText(m_loadingRecents  ? u"Loading recent incidents..."_s
                             : m_recentsFailed ? u"Recent incidents could not be loaded."_s
                                               : u"No recent incidents loaded."_s);
    m_loadRecent->setBusy(m_loadingRecents);

    {
        const QSignalBlocker block(m_combo);
        // Busy and error changes also end up here, so the items are compared by id and label first
        // and rebuilt only when one differs.
        bool same = m_combo->count() == m_recents.size();
        for (int i = 0; same && i < m_recents.size(); ++i) {
            same = m_combo->itemData(i).toLongLong() == m_recents[i].id &&
                   m_combo->itemText(i) == m_recents[i].label;
        }
        if (!same) {
            m_combo->clear();
            for (const auto& c : m_recents) {
                m_combo->addItem(c.label, QVariant::fromValue(c.id));
            }
        }
        // findData() returns -1 for an id that is not offered, which shows no current item, the
        // same as having no selection.
        m_combo->setCurrentIndex(
            m_selectedId ? m_combo->findData(QVariant::fromValue(*m_selectedId)) : -1);
    }
    // A reload can move the selection, so it cannot be started from this button while a report is
    // being fetched.
    m_refreshRecents->setEnabled(!m_loadingRecents && !m_running);
    m_subtitle->setVisible(m_selectedId.has_value());
    m_subtitle->setText(m_selectedId ? FilterReport::choiceFor(m_recents, *m_selectedId).subtitle
                                     : QString());
    m_runButton->setBusy(m_running);
    m_includeSwitch->setChecked(m_includeRows);

    const QString error = m_requests.error.value_or(QString());
    m_errorPanel->setVisible(!error.isEmpty());
    setBoundedText(m_errorText, error);
}

void FilterReportPage::renderReport()
{
    m_reportPanel->setVisible(m_report.has_value());
    const bool showRows = m_report.has_value() && m_includeRows;
    m_rowsHeading->setVisible(showRows);
    if (!m_report) {
        m_rows->setRows({});
        return;
    }
    const FilterReport::ReportView view = FilterReport::reportView(*m_report);
    m_incidentLine->setText(view.incidentLine);
    m_typeLine->setText(view.typeCountyLine);
    for (int i = 0; i < kSummaryRows && i < view.summary.size(); ++i) {
        m_summaryLabels[i]->setText(view.summary[i].first);
        m_summaryValues[i]->setText(view.summary[i].second);
    }
    // rowCount counts every entry of "rows", even those that are not objects and get no card.
    // Three entries with one null among them give "Row Details (3)" above two cards.
    m_rowsHeading->setText(u"Row Details ("_s + QString::number(view.rowCount) + u')');
    QList<FilterRowEntry> rows;
    if (showRows) {
        rows.reserve(view.rows.size());
        for (int i = 0; i < view.rows.size(); ++i) {
            rows.append({i, view.rows[i]});
        }
    }
    // A run that reads as before sends nothing; a changed line repaints its row alone.
    m_rows->setRows(rows);
}

// On a missing token or a failed request the earlier choices and selection stay in place. After a
// success there is no render() call here; the redraw is left to m_requests and its callback.
QCoro::Task<> FilterReportPage::loadRecentIncidents()
{
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        m_requests.error = kMissingToken;
        m_recentsFailed = true;
        render();
        co_return;
    }
    const auto busy = m_requests.busy(m_loadingRecents, AdminRequests::Clears::Nothing);
    const AdminRequests::Describe describe = [](const std::exception& e) {
        return u"Unable to load recent incidents: "_s + displayText(e);
    };
    // Failed until an answer says otherwise: a page gone by then is not touched.
    m_recentsFailed = true;
    const auto incidents =
        co_await m_requests.attempt(Api::fetchRecentIncidents(60, token), describe);
    if (!incidents) {
        co_return;
    }
    m_recentsFailed = false;
    m_recents = FilterReport::recentChoices(*incidents);
    // Runs after m_recents is replaced, since the old id is looked up in the new choices. With 77
    // selected and 80 and 79 now offered, the selection becomes 80; with nothing offered it
    // becomes empty.
    m_selectedId = FilterReport::keepSelection(m_selectedId, m_recents);
}

QCoro::Task<> FilterReportPage::run()
{
    if (!m_selectedId || *m_selectedId < 1) {
        m_requests.error = u"Select a recent incident."_s;
        render();
        co_return;
    }
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        m_requests.error = kMissingToken;
        render();
        co_return;
    }
    const auto busy = m_requests.busy(m_running, AdminRequests::Clears::Error);
    // The drop-down stays usable during the request, so the id and the switch are copied first and
    // the request keeps the values it began with.
    const qint64 id = *m_selectedId;
    const bool includeRows = m_includeRows;
    auto report = co_await m_requests.attempt(
        Api::fetchSubscriberFilterAudit(id, includeRows, includeRows ? 500 : 1, token));
    if (!report) {
        co_return;
    }
    // The old report is replaced only here, so a failed run leaves it on view. renderReport() must
    // be called by hand because render() does not touch the report panel.
    m_report = std::move(*report);
    renderReport();
}
