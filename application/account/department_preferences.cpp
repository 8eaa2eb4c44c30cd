/*
 * Lets the user choose departments county by county and saves the choice to the account. The
 * preferences page loads the county names and the stored record together, shows one row per county
 * and keeps the working choice in m_selection. Pressing a row pushes a picker with a copy of that
 * county's codes; the picker changes its copy and hands it back through the navigator when Save is
 * pressed. Both pages change their state first and then call rebuild(), which brings the existing
 * widgets into line with it.
 */
#include "account/department_preferences.h"

#include "account/account_widgets.h"
#include "backend/api_account.h"
#include "backend/api_reference.h"
#include "backend/nelvo_analytics.h"
#include "platform/errors.h"
#include "ui/accessible_names.h"
#include "ui/busy_indicator.h"
#include "ui/centred_column.h"
#include "ui/kit_accessibility.h"
#include "ui/list_keys.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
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

// Takes the county by value: a coroutine keeps its own copy of a value parameter across co_await,
// while a reference could outlive the caller's string.
QCoro::Task<QList<DeptRow>> fetchDepartments(QString county)
{
    const QList<Json> maps = co_await Api::fetchDepartmentsForCounty(county);
    co_return DeptRow::listFrom(maps);
}
} // namespace

// ---- departments ----

DepartmentPreferencesPage::DepartmentPreferencesPage(AppServices services, QWidget* parent)
    : FilterPreferencePage("departments", QStringLiteral("Departments"),
                           QStringLiteral("Filter by department. Selecting none means ALL "
                                          "departments. Counties below are for browsing only."),
                           QStringLiteral("All Departments"), std::move(services), parent)
{
    connect(allRow(), &QAbstractButton::clicked, this, [this] {
        launch(
            this, [this] { return setAllDepartments(); }, taskTag("all").constData());
    });
    rebuild();
    loadRecord();
}

int DepartmentPreferencesPage::selectedCount() const
{
    return DepartmentFilter::totalSelected(m_selection);
}

QString DepartmentPreferencesPage::leaveFailurePrefix() const
{
    return QStringLiteral("Departments not saved: ");
}

// Packs two replies into one list by position: county names at 0, the stored record at 1.
// applyRecord() reads them by the same indexes, so the two must change together.
QCoro::Task<QList<Json>> DepartmentPreferencesPage::fetchRecord(QString token)
{
    const QStringList counties = co_await Api::fetchCounties(token);
    Json names = Json::array();
    for (const QString& county : counties) {
        names.push_back(county.toStdString());
    }
    const Json record = co_await Api::prefsDepartmentsGet(token);
    co_return QList<Json>{names, record};
}

void DepartmentPreferencesPage::applyRecord(const QList<Json>& replies)
{
    m_counties.clear();
    for (const Json& name : replies.value(0)) {
        m_counties.append(QString::fromStdString(name.get<std::string>()));
    }
    m_selection = DepartmentFilter::fromRecord(replies.value(1));
    if (!m_loaded) {
        m_savedSelection = m_selection;
    }
    showCounties();
}

QCoro::Task<PreferencePage::Apply> DepartmentPreferencesPage::sendRecord(QString token)
{
    // Copied before the first co_await. The payload, the recorded counts and the saved state all
    // come from this copy, so a change to m_selection while the request runs cannot be taken for
    // saved.
    const DepartmentSelection sent = m_selection;
    const auto payload = DepartmentFilter::savePayload(m_counties, sent);
    // C++ does not allow co_await inside a catch handler, so the exception is held here, the event
    // is sent after the block, and the failure is thrown again afterwards.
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
    // The page's state is not touched after the awaits above; the update goes back as a function
    // for the caller to run. A failed save never gets this far, so m_savedSelection keeps its old
    // value.
    co_return [this, sent] { m_savedSelection = sent; };
}

QCoro::Task<void> DepartmentPreferencesPage::openCounty(QString county)
{
    if (m_saving) {
        co_return;
    }
    // The page can be destroyed while the picker is open, so the guard must be tested before any
    // member is used after the await.
    ScreenGuard self(this);
    Navigator* nav = navigator();
    if (!nav) {
        co_return;
    }
    auto* picker = new DepartmentPickerPage(county, m_selection.value(county));
    const QVariant answer = co_await nav->push(picker);
    // An invalid answer means that the picker returned no choice, and the selection stays as it
    // was. An empty list is still a valid answer: it reaches setCounty() and leaves the county
    // with no codes.
    if (!self || !answer.isValid()) {
        co_return;
    }
    const QStringList codes = answer.toStringList();
    DepartmentFilter::setCounty(m_selection, county, QSet<QString>(codes.cbegin(), codes.cend()));
    rebuild();
}

// An empty selection stands for all departments, so clearing it is the whole change. Unlike
// openCounty(), this saves at once. It waits for m_loaded because the save payload is built from
// m_counties, which is empty until the record has been applied.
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
    // A county keeps its row; rows of counties no longer listed go, new ones are added, and
    // the rows follow the list's order.
    QHash<QString, LinkRow*> rows;
    for (const QString& county : std::as_const(m_counties)) {
        // take() removes each reused row from the old map, so what remains after the loop is
        // exactly the rows to delete. With rows A, B, C and a new list C, A, D, the rows C and A
        // are kept, D is made and B is deleted.
        LinkRow* row = m_rowByCounty.take(county);
        if (!row) {
            row = new LinkRow(std::nullopt, county, QString(), AccountIcons::ChevronRight,
                              rowsParent());
            connect(row, &QAbstractButton::clicked, this, [this, county] {
                launch(
                    this, [this, county] { return openCounty(county); },
                    taskTag("county").constData());
            });
        }
        // Taking a row out and adding it again puts it at the end; done for each county in turn,
        // this leaves the rows in the list's order. New rows have no count yet, which rebuild()
        // fills in.
        rowsLayout()->removeWidget(row);
        rowsLayout()->addWidget(row);
        rows.insert(county, row);
    }
    qDeleteAll(m_rowByCounty);
    m_rowByCounty = std::move(rows);
}

void DepartmentPreferencesPage::rebuild()
{
    rebuildCommon(m_loaded && !m_saving);
    for (auto it = m_rowByCounty.cbegin(); it != m_rowByCounty.cend(); ++it) {
        // A county without an entry in the selection yields an empty set and reads "0 selected".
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
    // Empties the whole set, including codes whose cards the search is hiding.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_selected.clear();
        rebuild();
    });
    addAppBarWidget(clear);
    QPushButton* save = appBarTextButton(QStringLiteral("Save"));
    connect(save, &QPushButton::clicked, this, [this] {
        // Pops just while this page is on top, so a press that arrives when another page is there
        // cannot close that one.
        if (Navigator* nav = navigator(); nav && nav->top() == this) {
            QStringList codes(m_selected.cbegin(), m_selected.cend());
            // A QSet has no dependable order; sorting gives the same list for the same choice.
            // Popping with it completes the push that openCounty() is awaiting. Codes that were
            // passed in but have no card are returned too, unless they were cleared.
            codes.sort();
            nav->pop(codes);
        }
    });
    addAppBarWidget(save);

    // The search shows while the list loads, below it the loading bar: the page opens with the
    // keyboard in the search, and words typed at once filter the list as it arrives.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    const CentredColumn centred = makeCentredColumn(this, 40, 1.0, 0.6);
    m_errorBox = new FilterBanner(true, centred.column);
    centred.list->addWidget(m_errorBox);
    m_search = new QLineEdit(centred.column);
    m_search->setPlaceholderText(QStringLiteral("Search departments..."));
    m_search->setClearButtonEnabled(true);
    AccessibleNames::nameField(m_search, QStringLiteral("Search departments"));
    ListKeys::downFromSearch(m_search);
    connect(m_search, &QLineEdit::textChanged, this, [this] { showMatching(); });
    centred.list->addWidget(m_search);
    m_loadingBar = new BusyIndicator(6, 0.3, centred.column);
    centred.list->addWidget(m_loadingBar, 0, Qt::AlignHCenter);
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(Metrics::em(this, 0.4));
    centred.list->addLayout(m_cards);
    centred.list->addStretch(1);
    scroll->setWidget(centred.page);
    setBody(scroll);

    // Made after the widgets because its signals lead to showRows() and rebuild(), which use the
    // search field, the bar and the banner. The first rebuild() in turn needs this list to exist,
    // and both signals are connected before the load starts so that no change is missed.
    m_departments = new LoadableList<DeptRow>(this);
    connect(m_departments, &LoadableListBase::rowsChanged, this, [this] { showRows(); });
    connect(m_departments, &LoadableListBase::stateChanged, this, [this] { rebuild(); });
    rebuild();
    launch(
        this,
        [this] {
            return m_departments->refresh([county = m_county] { return fetchDepartments(county); });
        },
        "[department picker load]");
}

// A list that has neither loaded nor failed counts as loading, so the bar already shows in the
// constructor's rebuild(), before the refresh has begun.
bool DepartmentPickerPage::isLoading() const
{
    return m_departments->isLoading() || (!m_departments->hasLoaded() && !m_departments->failure());
}

const QList<DeptRow>& DepartmentPickerPage::rows() const
{
    return m_departments->rows();
}

void DepartmentPickerPage::toggle(const QString& code)
{
    // Codes are stored in capitals, the form in which each card keeps its deptCode: "ab12" and
    // "AB12" are the same choice. remove() reports whether the code was there, so one call both
    // tests for it and takes it out.
    const QString key = code.toUpper();
    if (!m_selected.remove(key)) {
        m_selected.insert(key);
    }
    rebuild();
}

// Makes one card per row in the same order, so that index i means the same department in both
// lists; showMatching() depends on that. The chosen codes live in m_selected, not in the cards,
// and so survive the replacement.
void DepartmentPickerPage::showRows()
{
    qDeleteAll(m_cardWidgets);
    m_cardWidgets.clear();
    QWidget* column = m_search->parentWidget();
    for (const DeptRow& row : m_departments->rows()) {
        auto* card = new LinkRow(std::nullopt, row.name, row.code, Icon::RadioUnchecked, column);
        card->setProperty("deptCode", row.code.toUpper());
        const QString code = row.code;
        connect(card, &QAbstractButton::clicked, this, [this, code] { toggle(code); });
        m_cards->addWidget(card);
        m_cardWidgets.append(card);
    }
    showMatching();
}

void DepartmentPickerPage::showMatching()
{
    // The search shows and hides the cards made for the county's list; none is made again.
    const QList<DeptRow> matching = DeptRow::matching(m_departments->rows(), m_search->text());
    const QList<DeptRow>& all = m_departments->rows();
    qsizetype next = 0;
    for (qsizetype i = 0; i < all.size() && i < m_cardWidgets.size(); ++i) {
        const bool shown = next < matching.size() && matching[next] == all[i];
        if (shown) {
            ++next;
        }
        m_cardWidgets[i]->setVisible(shown);
    }
    rebuild();
}

void DepartmentPickerPage::rebuild()
{
    m_loadingBar->setVisible(isLoading());
    m_errorBox->setText(m_departments->failure() ? std::optional(m_departments->error())
                                                 : std::nullopt);
    for (LinkRow* card : std::as_const(m_cardWidgets)) {
        // The lookup is by exact text, so codes given as the initial selection must be in capitals
        // for their cards to appear chosen.
        const bool on = m_selected.contains(card->property("deptCode").toString());
        card->setTrailingIcon(on ? Icon::CheckCircle : Icon::RadioUnchecked,
                              on ? Theme::success() : Theme::textSecondary());
        // The icon and its colour show the choice to the eye alone; this passes the same state to
        // assistive technology.
        KitAccessibility::setSelected(card, on);
    }
}
