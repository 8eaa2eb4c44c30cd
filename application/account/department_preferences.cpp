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
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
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

DepartmentPreferencesPage::DepartmentPreferencesPage(QWidget* parent)
    : FilterPreferencePage("departments", QStringLiteral("Departments"),
                           QStringLiteral("Filter by department. Selecting none means ALL "
                                          "departments. Counties below are for browsing only."),
                           QStringLiteral("All Departments"), parent)
{
    connect(allRow(), &QAbstractButton::clicked, this, [this] {
        launch(
            this, [this] { return setAllDepartments(); }, taskTag("all").constData());
    });
    rebuild();
    launch(
        this, [this] { return loadRecord(); }, taskTag("load").constData());
}

int DepartmentPreferencesPage::selectedCount() const
{
    return DepartmentFilter::totalSelected(m_selection);
}

QString DepartmentPreferencesPage::leaveFailurePrefix() const
{
    return QStringLiteral("Departments not saved: ");
}

QCoro::Task<PreferencePage::Apply> DepartmentPreferencesPage::fetchRecord(QString token)
{
    const QStringList counties = co_await Api::fetchCounties(token);
    const Json record = co_await Api::prefsDepartmentsGet(token);
    co_return [this, counties, record] {
        m_counties = counties;
        m_selection = DepartmentFilter::fromRecord(record);
        if (!m_loaded) {
            m_savedSelection = m_selection;
        }
        showCounties();
    };
}

QCoro::Task<PreferencePage::Apply> DepartmentPreferencesPage::sendRecord(QString token)
{
    const DepartmentSelection sent = m_selection;
    const auto payload = DepartmentFilter::savePayload(m_counties, sent);
    std::exception_ptr failure;
    try {
        co_await Api::prefsDepartmentsSet(payload, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Every attempt is recorded, the failed ones too.
    const Json fields = failure ? coverageFailureFields() : coverageFields(sent);
    co_await NelvoAnalytics::track(coverageEvent, token, fields);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return [this, sent] { m_savedSelection = sent; };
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
    if (m_saving || !m_loaded) {
        co_return;
    }
    m_selection.clear();
    m_message.reset();
    m_error.reset();
    rebuild();
    co_await save(false);
}

void DepartmentPreferencesPage::showCounties()
{
    for (LinkRow* row : std::as_const(m_rowByCounty)) {
        delete row;
    }
    m_rowByCounty.clear();
    for (const QString& county : std::as_const(m_counties)) {
        auto* row =
            new LinkRow(std::nullopt, county, QString(), AccountIcons::ChevronRight, rowsParent());
        connect(row, &QAbstractButton::clicked, this, [this, county] {
            launch(
                this, [this, county] { return openCounty(county); }, taskTag("county").constData());
        });
        rowsLayout()->addWidget(row);
        m_rowByCounty.insert(county, row);
    }
}

void DepartmentPreferencesPage::rebuild()
{
    rebuildCommon(m_loaded && !m_saving);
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
