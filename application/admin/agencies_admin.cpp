#include "admin/agencies_admin.h"

#include "admin/admin_users.h"
#include "admin/agency_rows.h"
#include "admin/approvals_widgets.h"
#include "backend/api_reports.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "ui/busy_indicator.h"
#include "ui/card_list.h"
#include "ui/form_field.h"
#include "ui/metrics.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace ApprovalWidgets;

namespace {

QLabel* chipLabel(const QString& text, const QColor& color, QWidget* parent)
{
    auto* chip = textLabel(text, color, parent);
    chip->setObjectName(u"agencyChip"_s);
    chip->setStyleSheet(u"#agencyChip { border: 1px solid %1; border-radius: 6px; "
                        u"padding: 1px 6px; }"_s.arg(color.name()));
    return chip;
}

struct KindChoice {
    QString kind;
    QString label;
};

} // namespace

// One agency of the list with its edit and delete buttons.
class AgencyCard : public QFrame {
public:
    using Act = std::function<void(const Json& agency)>;

    AgencyCard(const AgencyCardRow& row, Act edit, Act remove)
    {
        setObjectName(u"agencyCard"_s);
        setStyleSheet(
            u"#agencyCard { background: %1; border: 1px solid %2; border-radius: 8px; }"_s.arg(
                Theme::cardFill().name(QColor::HexArgb),
                Theme::cardBorder().name(QColor::HexArgb)));
        auto* column = new QVBoxLayout(this);
        m_title = textLabel({}, Theme::textPrimary(), this, true);
        QFont large = m_title->font();
        large.setPointSizeF(large.pointSizeF() * 1.2);
        m_title->setFont(large);
        column->addWidget(m_title);
        auto* chips = new QHBoxLayout;
        for (const auto& color : {Theme::textSecondary(), Theme::info(), Theme::textSecondary()}) {
            m_chips << chipLabel({}, color, this);
            chips->addWidget(m_chips.last());
        }
        chips->addStretch(1);
        column->addLayout(chips);
        auto* buttons = new QHBoxLayout;
        m_edit = new QPushButton(u"Edit"_s, this);
        m_remove = new QPushButton(u"Delete"_s, this);
        // Copies: the action may lead to this card being given another row.
        connect(m_edit, &QPushButton::clicked, this, [this, edit = std::move(edit)] {
            const Json agency = m_row.agency;
            edit(agency);
        });
        connect(m_remove, &QPushButton::clicked, this, [this, remove = std::move(remove)] {
            const Json agency = m_row.agency;
            remove(agency);
        });
        buttons->addWidget(m_edit);
        buttons->addWidget(m_remove);
        buttons->addStretch(1);
        column->addLayout(buttons);
        setRow(row);
    }

    void setRow(const AgencyCardRow& row)
    {
        m_row = row;
        m_title->setText(AgencyRows::text(row.agency, "dept_name"));
        const char* chipKeys[] = {"county_name", "dispatch_center", "state"};
        for (int i = 0; i < m_chips.size(); ++i) {
            const auto text = AgencyRows::text(row.agency, chipKeys[i]);
            m_chips[i]->setText(text);
            m_chips[i]->setVisible(!text.isEmpty());
        }
        m_edit->setEnabled(!row.saving);
        m_remove->setEnabled(!row.saving);
    }

private:
    AgencyCardRow m_row;
    QLabel* m_title = nullptr;
    QList<QLabel*> m_chips;
    QPushButton* m_edit = nullptr;
    QPushButton* m_remove = nullptr;
};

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
        m_list = AdminKit::cardListView(m_listArea);
        m_cards = new CardList<AgencyCardRow, AgencyCard>(
            m_list, [](const AgencyCardRow& row) { return QString::number(row.index); },
            [this](const AgencyCardRow& row) {
                return new AgencyCard(
                    row,
                    [this](const Json& agency) {
                        launch(
                            this, [this, agency] { return openEditor(agency); }, "[agencies edit]");
                    },
                    [this](const Json& agency) {
                        launch(
                            this, [this, agency] { return confirmDelete(agency); },
                            "[agencies delete]");
                    });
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
        showError(u"Admin level required"_s);
        co_return;
    }
    const auto t = token();
    if (t.isEmpty()) {
        m_loading = false;
        showError(u"Missing user token. Please sign in again."_s);
        co_return;
    }
    if (m_countyName.trimmed().isEmpty()) {
        m_loading = false;
        m_rows.clear();
        render();
        co_return;
    }
    const auto busy = m_requests.busy(m_loading, afterChange ? AdminRequests::Clears::Error
                                                             : AdminRequests::Clears::Banners);
    const auto kind = m_kind;
    const auto county = m_countyName.trimmed();
    const auto rows = co_await m_requests.attempt(Api::adminFetchAgencies(kind, county, t));
    if (!self) {
        co_return;
    }
    m_rows.clear();
    for (const auto& row : rows.value_or(QList<Json>())) {
        m_rows << AgencyRows::normalize(row);
    }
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
    const auto result =
        co_await AgencyEditorDialog::edit(this, editing ? u"Edit Agency"_s : u"Add Agency"_s, row);
    if (!self || !result) {
        co_return;
    }
    co_await save(*result, editing);
}

QCoro::Task<> AgenciesAdminPage::save(Json row, bool editingExisting)
{
    const auto t = token();
    if (t.isEmpty()) {
        showError(u"Missing user token. Please sign in again."_s);
        co_return;
    }
    const auto prepared = AgencyRows::prepareSave(std::move(row), m_countyName, editingExisting);
    if (const auto* refusal = std::get_if<QString>(&prepared)) {
        showError(*refusal);
        co_return;
    }
    const Json sent = std::get<Json>(prepared);
    const auto busy = m_requests.busy(m_saving, AdminRequests::Clears::Banners);
    const auto kind = m_kind;
    if (!co_await m_requests.attempt(Api::adminSaveAgency(kind, sent, t))) {
        co_return;
    }
    m_requests.message = AgencyRows::id(sent) < 1 ? u"Agency created."_s : u"Agency updated."_s;
    co_await load(true);
}

QCoro::Task<> AgenciesAdminPage::confirmDelete(Json row)
{
    ScreenGuard self(this);
    Dialogs::Confirm question;
    question.title = u"Delete Agency"_s;
    question.message = u"Delete "_s + AgencyRows::text(row, "dept_name") + u'?';
    question.confirmText = u"Delete"_s;
    question.destructive = true;
    const bool confirmed = co_await Dialogs::confirm(this, question);
    if (self && confirmed) {
        co_await deleteAgency(std::move(row));
    }
}

QCoro::Task<> AgenciesAdminPage::deleteAgency(Json row)
{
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
    const auto busy = m_requests.busy(m_saving, AdminRequests::Clears::Banners);
    const auto kind = m_kind;
    if (!co_await m_requests.attempt(Api::adminDeleteAgency(kind, id, t))) {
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
        button->setChecked(button->property("kind").toString() == m_kind);
    }
    m_county->setEnabled(idle);
    m_county->setCurrentIndex(m_countyName.isEmpty() ? -1 : m_county->findText(m_countyName));
    m_banners.show(m_requests);

    const bool noCounty = m_countyName.trimmed().isEmpty();
    m_listArea->setCurrentWidget(m_loading && !noCounty ? m_progress
                                                        : static_cast<QWidget*>(m_list));
    m_list->setEmptyText(noCounty ? u"Select a county to load agencies"_s : u"No agencies found"_s);
    QList<AgencyCardRow> rows;
    if (!noCounty) {
        const auto shown = AgencyRows::filtered(m_rows, m_query);
        rows.reserve(shown.size());
        for (int i = 0; i < shown.size(); ++i) {
            rows.append({i, shown[i], m_saving});
        }
    }
    m_cards->show(rows);
}

AgencyEditorDialog::AgencyEditorDialog(QWidget* context, const QString& title, const Json& row)
    : Dialog(context, title), m_row(row)
{
    auto* scroll = new QScrollArea;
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
    m_problem = textLabel({}, red(), content);
    m_problem->hide();
    column->addWidget(m_problem);
    scroll->setWidget(content);
    setContent(scroll);
    addButton(u"Cancel"_s, ButtonRole::Text, QVariant());
    addButton(u"Save"_s, ButtonRole::Primary, [this] { trySave(); });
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

void AgencyEditorDialog::trySave()
{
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
        m_problem->setText(*problem);
        m_problem->show();
        return;
    }
    finish(QVariant(QString::fromStdString(ordered.dump())));
}

QCoro::Task<std::optional<Json>> AgencyEditorDialog::edit(QWidget* context, QString title, Json row)
{
    auto* dialog = new AgencyEditorDialog(context, title, row);
    const QVariant result = co_await dialog->exec();
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    co_return JsonRead::parse(result.toString());
}
