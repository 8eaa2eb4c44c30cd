#include "admin/agencies_admin.h"

#include "admin/admin_users.h"
#include "admin/agency_rows.h"
#include "admin/approvals_widgets.h"
#include "backend/api.h"
#include "backend/api_reports.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/off_thread.h"
#include "platform/plain_text.h"
#include "platform/redact.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/form_field.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/painted_list.h"
#include "ui/planned_rows.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace ApprovalWidgets;

namespace {

using AgencyCards = PaintedRows<AgencyCardRow>;

struct KindChoice {
    QString kind;
    QString label;
};

// A directory up to this long is read and compared in the turn that asks; a longer one takes
// longer than a frame and is read and compared on another thread.
constexpr qsizetype kInlineAgencies = OffThread::largeWork;

QString agencyKey(const AgencyCardRow& row)
{
    return QString::number(row.index);
}

// One agency: its name, its county, dispatch center and state as chips (each left out when
// empty), and its edit and delete buttons, unavailable while a change is saved.
PaintedCard agencyCard(const AgencyCardRow& row)
{
    const Json agency = row.agency();
    PaintedCard card;
    card.fill = Theme::cardFill();
    card.border = Theme::cardBorder();
    card.radiusEm = 0.6;
    card.clickable = false;
    card.addLine({CardSpan::label(AgencyRows::text(agency, "dept_name"), Theme::textPrimary())
                      .bolded()
                      .scaled(1.2)
                      .stretched()});
    QList<CardSpan> chips;
    const std::pair<const char*, QColor> chipKeys[] = {{"county_name", Theme::textSecondary()},
                                                       {"dispatch_center", Theme::info()},
                                                       {"state", Theme::textSecondary()}};
    for (const auto& [key, color] : chipKeys) {
        const QString text = AgencyRows::text(agency, key);
        if (!text.isEmpty()) {
            chips << CardSpan::pill(text, Theme::withAlpha(color, 0.16), color);
        }
    }
    if (!chips.isEmpty()) {
        // A chip that does not fit beside the others goes below them, and one wider than the
        // card is cut there: a long dispatch centre's name stays inside its card.
        card.addWrappingLine(chips);
    }
    // Read out, the buttons name the agency they act on; the code tells apart two of one name.
    QString target = AgencyRows::text(agency, "dept_name");
    if (const QString code = AgencyRows::text(agency, "dept_code"); !code.isEmpty()) {
        target += u" ("_s + code + u")"_s;
    }
    // The one pressed reads busy and keeps the keys; the others take no press meanwhile.
    const auto action = [&row](const QString& key, const QString& label, const QString& name) {
        const bool pressed = row.busyAction == key;
        return CardSpan::button(key, label, Theme::textPrimary())
            .disabled(row.saving && !pressed)
            .busy(pressed)
            .named(name);
    };
    card.addLine({action(u"edit"_s, u"Edit"_s, u"Edit agency "_s + target),
                  action(u"delete"_s, u"Delete"_s, u"Delete agency "_s + target)});
    return card;
}

// The server's rows read into the directory's entries (on any thread). An agency that reads as
// the one at its place in `shown` takes that one's texts, so that a refresh holds one copy of
// what did not change, and letting go of the directory it replaces frees only what changed, not
// a whole state's agencies beside the window's next frames. A directory that reads as `shown`
// throughout is `shown` itself: the rows shown are then shown as they are.
AgencyEntries readEntries(const QList<Json>& rows, const AgencyEntries& shown)
{
    QList<AgencyEntry> out;
    out.reserve(rows.size());
    const qsizetype before = shown ? shown->size() : 0;
    bool same = shown && before == rows.size();
    for (const Json& row : rows) {
        const Json agency = AgencyRows::normalize(row);
        QByteArray text = QByteArray::fromStdString(agency.dump());
        const qsizetype at = out.size();
        if (at < before && (*shown)[at].row == text) {
            out.append((*shown)[at]);
            continue;
        }
        same = false;
        out.append({std::move(text), AgencyRows::searchText(agency).toUtf8()});
    }
    if (same) {
        return shown;
    }
    return heldAgencyEntries(std::move(out));
}

// How the rows shown become `fresh` (on any thread). Keys that read as the shown ones are the
// shown ones, so that the change frees none of them when it is applied.
AgencyCards::Change planRows(const QList<QString>& keys, const QList<AgencyCardRow>& shown,
                             quint64 version, QList<AgencyCardRow> fresh)
{
    AgencyCards::Change change =
        AgencyCards::planFrom(keys, shown, version, std::move(fresh), &agencyKey);
    if (change.keys == keys) {
        change.keys = keys;
    }
    return change;
}

// The rows of the directory that match a query made by AgencyRows::searchQuery (on any thread).
QList<AgencyCardRow> matchingRows(const AgencyEntries& entries, const QString& query, bool saving,
                                  int busyIndex = -1, const QString& busyAction = {})
{
    QList<AgencyCardRow> rows;
    if (!entries) {
        return rows;
    }
    if (query.isEmpty()) {
        rows.reserve(entries->size());
    }
    const QByteArray wanted = query.toUtf8();
    for (int i = 0; i < int(entries->size()); ++i) {
        if (AgencyRows::matches(QByteArrayView((*entries)[i].searched), wanted)) {
            rows.append({i, entries, saving, i == busyIndex ? busyAction : QString()});
        }
    }
    return rows;
}

} // namespace

AgencyEntries heldAgencyEntries(QList<AgencyEntry> entries)
{
    return OffThread::heldList(std::move(entries));
}

AgenciesAdminPage::AgenciesAdminPage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_services(services),
      m_requests(
          this, [this] { render(); },
          [](const std::exception& e) {
              return AdminKit::failureText(e, AdminKit::ExceptionWord::Any);
          })
{
    setTitle(u"Add/Edit Agencies"_s);
    m_refresh = addAppBarAction(Icon::Refresh, u"Refresh"_s, [this] {
        launch(
            this, [this] { return load(); }, "[agencies load]");
    });
    if (canManage()) {
        m_add = addAppBarAction(Icon::Add, u"Add Agency"_s, [this] {
            launch(
                this, [this] { return openEditor(); }, "[agencies add]");
        });
    }
    if (!canManage()) {
        auto* gate = new QWidget;
        auto* column = new QVBoxLayout(gate);
        column->addWidget(AdminKit::centredText(u"Admin level required"_s, gate), 1);
        setBody(gate);
    } else {
        auto page = AdminKit::SearchColumn::make();
        QWidget* body = page.body;
        auto* kinds = new QHBoxLayout;
        for (const auto& choice :
             {KindChoice{u"fire"_s, u"Fire"_s}, KindChoice{u"police"_s, u"Police"_s},
              KindChoice{u"ems"_s, u"EMS"_s}}) {
            auto* button = new QPushButton(choice.label, body);
            button->setCheckable(true);
            button->setProperty("kind", choice.kind);
            connect(button, &QPushButton::clicked, this,
                    [this, kind = choice.kind] { chooseKind(kind); });
            kinds->addWidget(button, 1);
            m_kindButtons << button;
        }
        page.column->addLayout(kinds);
        m_county = new QComboBox;
        m_county->addItems(AgencyRows::countyChoices());
        m_county->setCurrentIndex(-1);
        m_county->setPlaceholderText(QString());
        connect(m_county, &QComboBox::activated, this,
                [this](int index) { chooseCounty(m_county->itemText(index)); });
        page.column->addWidget(new FormField(m_county, u"County (required)"_s, body));
        page.addSearch(u"Search agencies"_s);
        m_search = page.search;
        m_banners = page.banners;
        connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
            m_query = text;
            render();
        });

        // While a county loads, a bar stands in for the cards; they are kept and shown again.
        m_listArea = new QStackedWidget(body);
        m_progress = new QWidget(m_listArea);
        auto* progressColumn = new QVBoxLayout(m_progress);
        progressColumn->addWidget(new BusyIndicator(m_progress), 0, Qt::AlignCenter);
        m_listArea->addWidget(m_progress);
        // The cards are painted: a directory of a whole state's agencies costs the cards in view.
        m_cards = new AgencyCards(&agencyKey, &agencyCard, this);
        m_list = new PaintedList(m_listArea);
        m_list->setAccessibleName(u"Agencies"_s);
        m_list->setModel(m_cards);
        auto* header = new QWidget;
        auto* headerColumn = new QVBoxLayout(header);
        headerColumn->setContentsMargins(0, 0, 0, 0);
        m_empty = AdminKit::centredText({}, header);
        m_empty->setWordWrap(true);
        headerColumn->addWidget(m_empty);
        m_list->setHeader(header);
        connect(m_list, &PaintedList::actionTriggered, this,
                [this](const QString& key, const QString& action) {
                    const AgencyCardRow* row = m_cards->find(key);
                    if (!row) {
                        return;
                    }
                    // A copy: the action may lead to the rows being replaced.
                    const Json agency = row->agency();
                    if (action == u"edit"_s) {
                        launch(
                            this, [this, agency] { return openEditor(agency); }, "[agencies edit]");
                    } else if (action == u"delete"_s) {
                        launch(
                            this,
                            [this, agency, at = row->index] { return confirmDelete(agency, at); },
                            "[agencies delete]");
                    }
                });
        m_listArea->addWidget(m_list);
        page.addList(m_listArea);
        setBody(body);
    }
    render();
    launch(
        this, [this] { return load(); }, "[agencies load]");
}

QString AgenciesAdminPage::token() const
{
    return m_services.sessionToken();
}

bool AgenciesAdminPage::canManage() const
{
    const auto& user = m_services.session->user();
    return user && user->userlevel >= 4;
}

void AgenciesAdminPage::showError(const QString& text)
{
    m_requests.error = text;
    m_requests.message.reset();
    render();
}

void AgenciesAdminPage::chooseKind(const QString& kind)
{
    m_kind = kind;
    m_requests.error.reset();
    m_requests.message.reset();
    render();
    launch(
        this, [this] { return load(); }, "[agencies load]");
}

void AgenciesAdminPage::chooseCounty(const QString& county)
{
    m_countyName = county.trimmed();
    m_requests.error.reset();
    m_requests.message.reset();
    render();
    launch(
        this, [this] { return load(); }, "[agencies load]");
}

QCoro::Task<> AgenciesAdminPage::load(bool afterChange)
{
    ScreenGuard self(this);
    if (!canManage()) {
        m_loading = false;
        m_loadFailed = true;
        showError(u"Admin level required"_s);
        co_return;
    }
    const auto t = token();
    if (t.isEmpty()) {
        m_loading = false;
        m_loadFailed = true;
        showError(u"Missing user token. Please sign in again."_s);
        co_return;
    }
    if (m_countyName.trimmed().isEmpty()) {
        m_loading = false;
        m_loadFailed = false;
        m_entries = heldAgencyEntries({});
        render();
        co_return;
    }
    const auto busy = m_requests.busy(m_loading, afterChange ? AdminRequests::Clears::Error
                                                             : AdminRequests::Clears::Banners);
    const auto kind = m_kind;
    const auto county = m_countyName.trimmed();
    auto fetched = co_await m_requests.attempt(Api::adminFetchAgencies(kind, county, t));
    if (!self) {
        co_return;
    }
    // A refused load leaves no rows, and is not told as an empty directory.
    m_loadFailed = !fetched;
    QList<Json> rows = fetched ? std::move(*fetched) : QList<Json>();
    fetched.reset();
    if (rows.size() <= kInlineAgencies) {
        m_entries = readEntries(rows, m_entries);
        co_return;
    }
    // Read on the thread the reply was parsed on, in the heap each refresh reuses; the server's
    // rows are let go of there too. (The work and its future are named: GCC mishandles both as
    // temporaries inside a coroutine.)
    auto read = [server = std::move(rows), shown = m_entries]() mutable {
        AgencyEntries entries = readEntries(server, shown);
        const qsizetype count = server.size();
        server = {};
        // An unchanged directory lets go of no list after it, whose freeing would hand back
        // what reading this one freed.
        if (entries == shown) {
            OffThread::releaseFreedMemory(count);
        }
        shown = {};
        return entries;
    };
    QFuture<AgencyEntries> reading = OffThread::run(std::move(read), &Api::readerThread());
    AgencyEntries entries = co_await reading;
    if (!self) {
        co_return;
    }
    m_entries = std::move(entries);
}

QCoro::Task<> AgenciesAdminPage::openEditor(std::optional<Json> existing)
{
    ScreenGuard self(this);
    const bool editing = existing.has_value();
    const auto row = AgencyRows::editorRow(existing, m_countyName);
    // A listed row whose id cannot be read would be saved as a second agency: refuse the edit
    // before anything is typed.
    if (editing && AgencyRows::id(row) < 1) {
        showError(u"This agency has no valid id; it cannot be edited."_s);
        co_return;
    }
    // Sent from the dialog, whose Save stays busy until the answer.
    QPointer<AgenciesAdminPage> page(this);
    const auto send = [page, editing](Json edited) { return saveEdited(page, edited, editing); };
    (void)co_await AgencyEditorDialog::edit(this, editing ? u"Edit Agency"_s : u"Add Agency"_s, row,
                                            send);
}

QCoro::Task<std::optional<QString>> AgenciesAdminPage::saveEdited(QPointer<AgenciesAdminPage> page,
                                                                  Json row, bool editingExisting)
{
    if (!page) {
        co_return std::nullopt;
    }
    ScreenGuard self(page.data());
    const bool saved = co_await page->save(std::move(row), editingExisting);
    if (!self || saved) {
        co_return std::nullopt;
    }
    // Told beside what was typed, in the dialog still open: the page beneath does not say it a
    // second time.
    const QString refusal = self->m_requests.error.value_or(u"The agency was not saved."_s);
    self->m_requests.error.reset();
    self->render();
    co_return refusal;
}

QCoro::Task<bool> AgenciesAdminPage::save(Json row, bool editingExisting)
{
    ScreenGuard self(this);
    const auto t = token();
    if (t.isEmpty()) {
        showError(u"Missing user token. Please sign in again."_s);
        co_return false;
    }
    const auto prepared = AgencyRows::prepareSave(std::move(row), m_countyName, editingExisting);
    if (const auto* refusal = std::get_if<QString>(&prepared)) {
        showError(*refusal);
        co_return false;
    }
    const Json sent = std::get<Json>(prepared);
    {
        const auto busy = m_requests.busy(m_saving, AdminRequests::Clears::Banners);
        const auto kind = m_kind;
        if (!co_await m_requests.attempt(Api::adminSaveAgency(kind, sent, t))) {
            co_return false;
        }
    }
    if (!self) {
        co_return true;
    }
    m_requests.message = AgencyRows::id(sent) < 1 ? u"Agency created."_s : u"Agency updated."_s;
    co_await load(true);
    co_return true;
}

QCoro::Task<> AgenciesAdminPage::confirmDelete(Json row, int shownAt)
{
    ScreenGuard self(this);
    Dialogs::Confirm question;
    question.title = u"Delete Agency"_s;
    const qint64 id = AgencyRows::id(row);
    question.message =
        u"Delete "_s +
        PlainText::namedWithIdentity(AgencyRows::text(row, "dept_name"),
                                     id > 0 ? u"agency #"_s + QString::number(id) : QString()) +
        u'?';
    question.confirmText = u"Delete"_s;
    question.destructive = true;
    const bool confirmed = co_await Dialogs::confirm(this, question);
    if (self && confirmed) {
        co_await deleteAgency(std::move(row), shownAt);
    }
}

QCoro::Task<> AgenciesAdminPage::deleteAgency(Json row, int shownAt)
{
    ScreenGuard self(this);
    const auto t = token();
    if (t.isEmpty()) {
        showError(u"Missing user token. Please sign in again."_s);
        co_return;
    }
    const auto id = AgencyRows::id(AgencyRows::normalize(row));
    if (id <= 0) {
        showError(u"Invalid agency id."_s);
        co_return;
    }
    {
        const auto busy = m_requests.busy(
            [this, shownAt](bool on) {
                m_saving = on;
                m_busyIndex = on ? shownAt : -1;
            },
            AdminRequests::Clears::Banners);
        const auto kind = m_kind;
        if (!co_await m_requests.attempt(Api::adminDeleteAgency(kind, id, t))) {
            co_return;
        }
    }
    if (!self) {
        co_return;
    }
    m_requests.message = u"Agency deleted."_s;
    co_await load(true);
}

void AgenciesAdminPage::render()
{
    const bool idle = !m_loading && !m_saving;
    m_refresh->setEnabled(idle);
    if (m_add) {
        m_add->setEnabled(idle && !m_countyName.isEmpty());
    }
    if (!m_listArea) {
        return;
    }
    for (auto* button : std::as_const(m_kindButtons)) {
        button->setEnabled(idle);
        const bool chosen = button->property("kind").toString() == m_kind;
        button->setChecked(chosen);
        // The theme draws no checked state: the kind in force is drawn filled, as a primary
        // button.
        const QVariant role = chosen ? QVariant(u"primary"_s) : QVariant();
        if (button->property("nelvoRole") != role) {
            button->setProperty("nelvoRole", role);
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
    }
    m_county->setEnabled(idle);
    m_county->setCurrentIndex(m_countyName.isEmpty() ? -1 : m_county->findText(m_countyName));
    m_banners.show(m_requests);

    const bool noCounty = m_countyName.trimmed().isEmpty();
    m_listArea->setCurrentWidget(m_loading && !noCounty ? m_progress
                                                        : static_cast<QWidget*>(m_list));
    m_empty->setText(noCounty ? u"Select a county to load agencies"_s : u"No agencies found"_s);
    showRows({noCounty ? AgencyEntries() : m_entries, AgencyRows::searchQuery(m_query), m_saving,
              m_busyIndex, m_busyIndex < 0 ? QString() : u"delete"_s});
}

void AgenciesAdminPage::showRows(RowInputs inputs)
{
    // The page is drawn again at every start and end of a request; the rows are made again only
    // when the directory, the search or the saving state changed.
    if (m_shownInputs == inputs) {
        // The same rows; whether a load failed may have changed.
        rowsShown();
        return;
    }
    m_shownInputs = inputs;
    const quint64 generation = ++m_rowsGeneration;
    const qsizetype count = inputs.entries ? inputs.entries->size() : 0;
    // Measuring a whole state's cards ahead of the view would take a slice of every idle turn
    // for minutes: a long directory's heights out of view are estimated from the cards seen.
    m_list->setMeasuresAhead(count <= kInlineAgencies);
    if (count <= kInlineAgencies && m_cards->rowCount() <= kInlineAgencies) {
        // Rows that read as before send nothing; a changed one repaints its card alone.
        m_cards->setRows(matchingRows(inputs.entries, inputs.query, inputs.saving, inputs.busyIndex,
                                      inputs.busyAction));
        rowsShown();
        return;
    }
    launch(this, showRowsOffThread(std::move(inputs), generation), "[agencies rows]");
}

QCoro::Task<> AgenciesAdminPage::showRowsOffThread(RowInputs inputs, quint64 generation)
{
    ScreenGuard self(this);
    BusyScope building(this, m_rowBuilds);
    const qsizetype count = std::max(qsizetype(m_cards->rowCount()),
                                     inputs.entries ? inputs.entries->size() : qsizetype(0));
    auto plan = [keys = m_cards->keys(), shown = m_cards->rows(), version = m_cards->version(),
                 in = std::move(inputs)]() mutable {
        auto change = std::make_shared<AgencyCards::Change>(
            planRows(keys, shown, version,
                     matchingRows(in.entries, in.query, in.saving, in.busyIndex, in.busyAction)));
        // What this held is let go of here, not on the window's thread.
        keys = {};
        shown = {};
        in = {};
        return change;
    };
    // A later build started meanwhile (another search, another directory): its rows are the
    // ones to show.
    std::function<bool()> wanted = [&] { return self && generation == m_rowsGeneration; };
    Replan<AgencyCardRow> replan = [](QList<QString> keys, QList<AgencyCardRow> shown,
                                      quint64 version, QList<AgencyCardRow> fresh) {
        return planRows(keys, shown, version, std::move(fresh));
    };
    // On failure the rows shown stay; the launcher logs why.
    co_await showPlannedRows(m_cards, std::move(plan), count, std::move(wanted), std::move(replan),
                             &Api::readerThread(), [this] { rowsShown(); });
}

void AgenciesAdminPage::rowsShown()
{
    m_empty->setVisible(m_cards->rowCount() == 0 && !m_loadFailed);
}

AgencyEditorDialog::AgencyEditorDialog(QWidget* context, const QString& title, const Json& row,
                                       Send send)
    : Dialog(context, title), m_row(row), m_send(std::move(send))
{
    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(title);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setFixedWidth(Metrics::em(this, 22));
    auto* column = new QVBoxLayout(content);
    const std::pair<const char*, QString> fields[] = {
        {"dept_name", u"Agency Name"_s},
        {"county_name", u"County Name"_s},
        {"county_code", u"County Code"_s},
        {"dispatch_center", u"Dispatch Center (optional)"_s},
        {"state", u"State"_s},
        {"zip_code", u"ZIP Code (optional)"_s}};
    for (const auto& [key, label] : fields) {
        auto* field = new FormField(label, content);
        field->lineEdit()->setText(AgencyRows::text(row, key));
        column->addWidget(field);
        m_fields.append({key, field});
    }
    scroll->setWidget(content);
    // Above the fields, outside their scrolling: a problem shows where the admin is looking, in a
    // room kept for it, so that a refusal moves neither the fields nor Save.
    auto* frame = new QWidget;
    auto* stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    m_problem = new Banner(Banner::Kind::Error, {}, frame);
    m_problem->hide();
    stack->addWidget(m_problem);
    stack->addWidget(scroll, 1);
    setContent(frame);
    addButton(u"Cancel"_s, ButtonRole::Text, QVariant());
    addSendingButton(u"Save"_s, ButtonRole::Primary, [this] { return trySave(); });
}

FormField* AgencyEditorDialog::field(const char* key) const
{
    for (const auto& [k, f] : m_fields) {
        if (qstrcmp(k, key) == 0) {
            return f;
        }
    }
    return nullptr;
}

void AgencyEditorDialog::tell(const QString& problem)
{
    m_problem->setText(problem);
    m_problem->show();
}

QCoro::Task<> AgencyEditorDialog::trySave()
{
    QPointer<AgencyEditorDialog> self(this);
    Json out = Json::object();
    out["id"] = AgencyRows::id(m_row);
    out["dept_name"] = "";
    out["dept_code"] = AgencyRows::text(m_row, "dept_code").trimmed().toStdString();
    for (const auto& [key, f] : m_fields) {
        out[key] = f->lineEdit()->text().trimmed().toStdString();
    }
    // The same order as every other row.
    Json ordered = Json::object();
    for (const char* key : AgencyRows::keys) {
        ordered[key] = out[key];
    }
    if (const auto problem = AgencyRows::dialogProblem(ordered)) {
        tell(*problem);
        field("dept_name")->lineEdit()->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    m_problem->hide();
    const std::optional<QString> refused =
        m_send ? co_await m_send(ordered) : std::optional<QString>();
    if (!self || isFinished()) {
        co_return;
    }
    if (refused) {
        tell(*refused);
        co_return;
    }
    finish(QVariant(QString::fromStdString(ordered.dump())));
}

QCoro::Task<std::optional<Json>> AgencyEditorDialog::edit(QWidget* context, QString title, Json row,
                                                          Send send)
{
    auto* dialog = new AgencyEditorDialog(context, title, row, std::move(send));
    const QVariant result = co_await dialog->exec();
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    co_return JsonRead::parse(result.toString());
}
