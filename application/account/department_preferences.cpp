#include "account/department_preferences.h"

#include "account/account_widgets.h"
#include "backend/api_account.h"
#include "backend/api_reference.h"
#include "backend/app_session.h"
#include "backend/nelvo_analytics.h"
#include "platform/errors.h"
#include "ui/centred_column.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QString sessionToken()
{
    return AppSession::I().token().value_or(QString()).trimmed();
}

const QString missingToken = QStringLiteral("Unauthorized (missing token).");

QWidget* spinnerPage(const QWidget* owner)
{
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(Metrics::em(owner, 6), Metrics::em(owner, 0.3));
    box->addWidget(spinner, 0, Qt::AlignCenter);
    return page;
}

QPushButton* appBarTextButton(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setProperty("nelvoRole", QStringLiteral("text"));
    return button;
}

Json coverageFields(const DepartmentSelection& selection)
{
    Json fields = Json::object();
    fields["county_count"] = DepartmentFilter::countiesWithCodes(selection);
    fields["department_count"] = DepartmentFilter::totalSelected(selection);
    fields["success"] = true;
    return fields;
}

Json coverageFailureFields()
{
    Json fields = Json::object();
    fields["success"] = false;
    fields["error_class"] = "save_failed";
    return fields;
}

const QString coverageEvent = QStringLiteral("nelvo_coverage_selected");
} // namespace

// ---- departments ----

DepartmentPreferencesPage::DepartmentPreferencesPage(QWidget* parent) : Screen(parent)
{
    setTitle(QStringLiteral("Departments"));
    m_clearAll = appBarTextButton(QStringLiteral("Clear All"));
    connect(m_clearAll, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return clearAll(); }, "[departments clear]");
    });
    addAppBarWidget(m_clearAll);
    m_save = appBarTextButton(QStringLiteral("Save"));
    connect(m_save, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return save(true); }, "[departments save]");
    });
    addAppBarWidget(m_save);

    m_stack = new QStackedWidget;
    m_stack->addWidget(spinnerPage(this));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    const CentredColumn centred = makeCentredColumn(this, 40, 1.0, 0.6);
    m_messageBanner = new FilterBanner(false, centred.column);
    m_errorBanner = new FilterBanner(true, centred.column);
    centred.list->addWidget(m_messageBanner);
    centred.list->addWidget(m_errorBanner);
    auto* explain = accountPanel(QString(), centred.column);
    explain->bodyLayout()->addWidget(
        plainLabel(QStringLiteral("Filter by department. Selecting none means ALL departments. "
                                  "Counties below are for browsing only."),
                   explain));
    centred.list->addWidget(explain);
    m_allRow = new LinkRow(std::nullopt, QStringLiteral("All Departments"), QString(), Icon::Check,
                           centred.column);
    connect(m_allRow, &QAbstractButton::clicked, this, [this] {
        launch(
            this, [this] { return setAllDepartments(); }, "[departments all]");
    });
    centred.list->addWidget(m_allRow);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(Metrics::em(this, 0.4));
    centred.list->addLayout(m_rows);
    centred.list->addStretch(1);
    scroll->setWidget(centred.page);
    m_stack->addWidget(scroll);
    setBody(m_stack);

    rebuild();
    launch(
        this, [this] { return load(); }, "[departments load]");
}

bool DepartmentPreferencesPage::selectionChanged() const
{
    return m_snapshotTaken && m_selection != m_savedSelection;
}

QCoro::Task<void> DepartmentPreferencesPage::load()
{
    const QString token = sessionToken();
    if (token.isEmpty()) {
        m_loading = false;
        m_error = missingToken;
        rebuild();
        co_return;
    }
    ScreenGuard self(this);
    m_loading = true;
    m_error.reset();
    m_message.reset();
    rebuild();
    try {
        const QStringList counties = co_await Api::fetchCounties(token);
        const Json record = co_await Api::prefsDepartmentsGet(token);
        if (!self) {
            co_return;
        }
        m_counties = counties;
        m_selection = DepartmentFilter::fromRecord(record);
        if (!m_snapshotTaken) {
            m_savedSelection = m_selection;
            m_snapshotTaken = true;
        }
        m_loading = false;
        showCounties();
        rebuild();
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_loading = false;
        m_error = displayText(e);
        rebuild();
    }
}

QCoro::Task<void> DepartmentPreferencesPage::openCounty(QString county)
{
    if (m_saving) {
        co_return;
    }
    ScreenGuard self(this);
    Navigator* nav = navigator();
    if (!nav) {
        co_return;
    }
    auto* picker = new DepartmentPickerPage(county, m_selection.value(county));
    const QVariant answer = co_await nav->push(picker);
    if (!self || !answer.isValid()) {
        co_return;
    }
    const QStringList codes = answer.toStringList();
    DepartmentFilter::setCounty(m_selection, county, QSet<QString>(codes.cbegin(), codes.cend()));
    rebuild();
}

QCoro::Task<void> DepartmentPreferencesPage::setAllDepartments()
{
    if (m_saving || !m_snapshotTaken) {
        co_return;
    }
    m_selection.clear();
    m_message.reset();
    m_error.reset();
    rebuild();
    co_await save(false);
}

QCoro::Task<void> DepartmentPreferencesPage::clearAll()
{
    if (m_saving || !m_snapshotTaken) {
        co_return;
    }
    m_selection.clear();
    rebuild();
    co_await save(false);
}

QCoro::Task<void> DepartmentPreferencesPage::save(bool popOnSuccess)
{
    const QString token = sessionToken();
    if (token.isEmpty()) {
        m_error = missingToken;
        rebuild();
        co_return;
    }
    if (m_saving || !m_snapshotTaken) {
        co_return;
    }
    ScreenGuard self(this);
    m_saving = true;
    m_error.reset();
    m_message.reset();
    rebuild();
    const DepartmentSelection sent = m_selection;
    const auto payload = DepartmentFilter::savePayload(m_counties, sent);
    std::optional<QString> failure;
    try {
        co_await Api::prefsDepartmentsSet(payload, token);
    } catch (const std::exception& e) {
        failure = displayText(e);
    }
    const Json fields = failure ? coverageFailureFields() : coverageFields(sent);
    co_await NelvoAnalytics::track(coverageEvent, token, fields);
    if (!self) {
        co_return;
    }
    m_saving = false;
    if (failure) {
        m_error = failure;
        rebuild();
        co_return;
    }
    m_message = QStringLiteral("Saved.");
    m_savedSelection = sent;
    rebuild();
    if (popOnSuccess) {
        if (Navigator* nav = navigator(); nav && nav->top() == this) {
            nav->pop();
        }
    }
}

QCoro::Task<void> DepartmentPreferencesPage::saveOnLeave()
{
    const QString token = sessionToken();
    if (token.isEmpty() || m_saving) {
        co_return;
    }
    m_saving = true;
    QPointer<Navigator> nav = navigator();
    const DepartmentSelection sent = m_selection;
    const auto payload = DepartmentFilter::savePayload(m_counties, sent);
    std::optional<QString> failure;
    try {
        co_await Api::prefsDepartmentsSet(payload, token);
    } catch (const std::exception& e) {
        failure = displayText(e);
    }
    const Json fields = failure ? coverageFailureFields() : coverageFields(sent);
    co_await NelvoAnalytics::track(coverageEvent, token, fields);
    // The screen is gone; say so over whatever is shown now rather than lose the change.
    if (failure && nav) {
        SnackBar::show(nav, QStringLiteral("Departments not saved: ") + *failure,
                       SnackBar::longDuration);
    }
}

QCoro::Task<bool> DepartmentPreferencesPage::onWillPop()
{
    if (selectionChanged() && !m_saving) {
        launch(this, saveOnLeave(), "[departments leave save]");
    }
    co_return true;
}

void DepartmentPreferencesPage::showCounties()
{
    for (LinkRow* row : std::as_const(m_rowByCounty)) {
        delete row;
    }
    m_rowByCounty.clear();
    QWidget* column = m_allRow->parentWidget();
    for (const QString& county : std::as_const(m_counties)) {
        auto* row =
            new LinkRow(std::nullopt, county, QString(), AccountIcons::ChevronRight, column);
        connect(row, &QAbstractButton::clicked, this, [this, county] {
            launch(
                this, [this, county] { return openCounty(county); }, "[departments county]");
        });
        m_rows->addWidget(row);
        m_rowByCounty.insert(county, row);
    }
}

void DepartmentPreferencesPage::rebuild()
{
    m_stack->setCurrentIndex(m_loading ? 0 : 1);
    m_messageBanner->setText(m_message);
    m_errorBanner->setText(m_error);
    const bool canSave = m_snapshotTaken && !m_saving;
    m_save->setText(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    m_save->setEnabled(canSave);
    m_clearAll->setEnabled(canSave);
    m_allRow->setEnabled(canSave);
    const int total = DepartmentFilter::totalSelected(m_selection);
    if (total == 0) {
        m_allRow->setTrailingIcon(Icon::Check, Theme::success());
    } else {
        m_allRow->setTrailingText(QStringLiteral("%1 selected").arg(total));
    }
    for (auto it = m_rowByCounty.cbegin(); it != m_rowByCounty.cend(); ++it) {
        it.value()->setSubtitle(
            QStringLiteral("%1 selected").arg(m_selection.value(it.key()).size()));
        it.value()->setEnabled(!m_saving);
    }
}

// ---- picker ----

DepartmentPickerPage::DepartmentPickerPage(QString county, QSet<QString> initialSelection,
                                           QWidget* parent)
    : Screen(parent), m_county(std::move(county)), m_selected(std::move(initialSelection))
{
    setTitle(m_county);
    QPushButton* clear = appBarTextButton(QStringLiteral("Clear"));
    connect(clear, &QPushButton::clicked, this, [this] {
        m_selected.clear();
        rebuild();
    });
    addAppBarWidget(clear);
    QPushButton* save = appBarTextButton(QStringLiteral("Save"));
    connect(save, &QPushButton::clicked, this, [this] {
        if (Navigator* nav = navigator(); nav && nav->top() == this) {
            QStringList codes(m_selected.cbegin(), m_selected.cend());
            codes.sort();
            nav->pop(codes);
        }
    });
    addAppBarWidget(save);

    m_stack = new QStackedWidget;
    m_stack->addWidget(spinnerPage(this));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    const CentredColumn centred = makeCentredColumn(this, 40, 1.0, 0.6);
    m_errorBox = new FilterBanner(true, centred.column);
    centred.list->addWidget(m_errorBox);
    m_search = new QLineEdit(centred.column);
    m_search->setPlaceholderText(QStringLiteral("Search departments..."));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this] { showRows(); });
    centred.list->addWidget(m_search);
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(Metrics::em(this, 0.4));
    centred.list->addLayout(m_cards);
    centred.list->addStretch(1);
    scroll->setWidget(centred.page);
    m_stack->addWidget(scroll);
    setBody(m_stack);

    rebuild();
    launch(
        this, [this] { return load(); }, "[department picker load]");
}

QCoro::Task<void> DepartmentPickerPage::load()
{
    ScreenGuard self(this);
    m_loading = true;
    m_error.reset();
    rebuild();
    try {
        const QList<Json> maps = co_await Api::fetchDepartmentsForCounty(m_county);
        if (!self) {
            co_return;
        }
        m_rows = DeptRow::listFrom(maps);
        m_loading = false;
        showRows();
        rebuild();
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_loading = false;
        m_error = displayText(e);
        rebuild();
    }
}

void DepartmentPickerPage::toggle(const QString& code)
{
    const QString key = code.toUpper();
    if (!m_selected.remove(key)) {
        m_selected.insert(key);
    }
    rebuild();
}

void DepartmentPickerPage::showRows()
{
    qDeleteAll(m_cardWidgets);
    m_cardWidgets.clear();
    QWidget* column = m_search->parentWidget();
    for (const DeptRow& row : DeptRow::matching(m_rows, m_search->text())) {
        auto* card = new LinkRow(std::nullopt, row.name, row.code, Icon::RadioUnchecked, column);
        card->setProperty("deptCode", row.code.toUpper());
        const QString code = row.code;
        connect(card, &QAbstractButton::clicked, this, [this, code] { toggle(code); });
        m_cards->addWidget(card);
        m_cardWidgets.append(card);
    }
    rebuild();
}

void DepartmentPickerPage::rebuild()
{
    m_stack->setCurrentIndex(m_loading ? 0 : 1);
    m_errorBox->setText(m_error);
    for (LinkRow* card : std::as_const(m_cardWidgets)) {
        const bool on = m_selected.contains(card->property("deptCode").toString());
        card->setTrailingIcon(on ? Icon::CheckCircle : Icon::RadioUnchecked,
                              on ? Theme::success() : Theme::textSecondary());
    }
}
