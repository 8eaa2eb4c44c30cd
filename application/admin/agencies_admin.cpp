#include "admin/agencies_admin.h"

#include "admin/admin_users.h"
#include "admin/agency_rows.h"
#include "admin/approvals_widgets.h"
#include "backend/api_reports.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "ui/banner.h"
#include "ui/form_field.h"
#include "ui/metrics.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace ApprovalWidgets;

namespace {

bool canManage()
{
    const auto& user = AppSession::I().user();
    return user && user->userlevel >= 4;
}

QLabel* chipLabel(const QString& text, const QColor& color, QWidget* parent)
{
    auto* chip = textLabel(text, color, parent);
    chip->setObjectName(u"agencyChip"_s);
    chip->setStyleSheet(u"#agencyChip { border: 1px solid %1; border-radius: 6px; "
                        u"padding: 1px 6px; }"_s.arg(color.name()));
    return chip;
}

QLabel* centred(const QString& text, QWidget* parent)
{
    auto* label = textLabel(text, Theme::textSecondary(), parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

struct KindChoice {
    QString kind;
    QString label;
};

} // namespace

AgenciesAdminPage::AgenciesAdminPage(QWidget* parent) : Screen(parent)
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
        column->addWidget(centred(u"Admin level required"_s, gate), 1);
        setBody(gate);
    } else {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setSpacing(Metrics::em(this, 0.5));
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
        column->addLayout(kinds);
        m_county = new QComboBox;
        m_county->addItems(AgencyRows::countyChoices());
        m_county->setCurrentIndex(-1);
        m_county->setPlaceholderText(QString());
        connect(m_county, &QComboBox::activated, this,
                [this](int index) { chooseCounty(m_county->itemText(index)); });
        column->addWidget(new FormField(m_county, u"County (required)"_s, body));
        m_search = new QLineEdit(body);
        m_search->setPlaceholderText(u"Search agencies"_s);
        m_search->addAction(IconFont::icon(Icon::Search, Theme::textSecondary()),
                            QLineEdit::LeadingPosition);
        connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
            m_query = text;
            render();
        });
        column->addWidget(m_search);
        m_errorBanner = new Banner(Banner::Kind::Error, {}, body);
        m_okBanner = new Banner(Banner::Kind::Success, {}, body);
        column->addWidget(m_errorBanner);
        column->addWidget(m_okBanner);

        m_listArea = new QStackedWidget(body);
        m_listText = centred({}, m_listArea);
        m_listArea->addWidget(m_listText);
        m_progress = new QWidget(m_listArea);
        auto* progressColumn = new QVBoxLayout(m_progress);
        auto* bar = new QProgressBar(m_progress);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(Metrics::em(this, 8));
        progressColumn->addWidget(bar, 0, Qt::AlignCenter);
        m_listArea->addWidget(m_progress);
        m_scroll = new QScrollArea(m_listArea);
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setStyleSheet(
            u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
        auto* cardsBox = new QWidget;
        m_cards = new QVBoxLayout(cardsBox);
        m_scroll->setWidget(cardsBox);
        m_listArea->addWidget(m_scroll);
        column->addWidget(m_listArea, 1);
        setBody(body);
    }
    render();
    launch(
        this, [this] { return load(); }, "[agencies load]");
}

QString AgenciesAdminPage::token() const
{
    return AppSession::I().token().value_or(QString()).trimmed();
}

QString AgenciesAdminPage::failureText(const std::exception& e) const
{
    return redactSecrets(AdminUsers::withoutException(displayText(e)), {token()});
}

void AgenciesAdminPage::chooseKind(const QString& kind)
{
    m_kind = kind;
    m_error.reset();
    m_message.reset();
    render();
    launch(
        this, [this] { return load(); }, "[agencies load]");
}

void AgenciesAdminPage::chooseCounty(const QString& county)
{
    m_countyName = county.trimmed();
    m_error.reset();
    m_message.reset();
    render();
    launch(
        this, [this] { return load(); }, "[agencies load]");
}

QCoro::Task<> AgenciesAdminPage::load()
{
    ScreenGuard self(this);
    if (!canManage()) {
        m_loading = false;
        m_error = u"Admin level required"_s;
        render();
        co_return;
    }
    const auto t = token();
    if (t.isEmpty()) {
        m_loading = false;
        m_error = u"Missing user token. Please sign in again."_s;
        render();
        co_return;
    }
    if (m_countyName.trimmed().isEmpty()) {
        m_loading = false;
        m_rows.clear();
        render();
        co_return;
    }
    m_loading = true;
    m_error.reset();
    render();
    std::optional<QString> failure;
    try {
        const auto kind = m_kind;
        const auto county = m_countyName.trimmed();
        const auto rows = co_await Api::adminFetchAgencies(kind, county, t);
        if (!self) {
            co_return;
        }
        m_rows.clear();
        for (const auto& row : rows) {
            m_rows << AgencyRows::normalize(row);
        }
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_error = *failure;
        m_rows.clear();
    }
    m_loading = false;
    render();
}

QCoro::Task<> AgenciesAdminPage::openEditor(std::optional<Json> existing)
{
    ScreenGuard self(this);
    const bool editing = existing.has_value();
    const auto row = AgencyRows::editorRow(existing, m_countyName);
    // A listed row whose id cannot be read would be saved as a second agency: refuse the edit
    // before anything is typed.
    if (editing && AgencyRows::id(row) < 1) {
        m_error = u"This agency has no valid id; it cannot be edited."_s;
        render();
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
    ScreenGuard self(this);
    const auto t = token();
    if (t.isEmpty()) {
        m_error = u"Missing user token. Please sign in again."_s;
        render();
        co_return;
    }
    const auto prepared = AgencyRows::prepareSave(std::move(row), m_countyName, editingExisting);
    if (const auto* refusal = std::get_if<QString>(&prepared)) {
        m_error = *refusal;
        render();
        co_return;
    }
    const Json sent = std::get<Json>(prepared);
    m_saving = true;
    m_error.reset();
    m_message.reset();
    render();
    std::optional<QString> failure;
    try {
        const auto kind = m_kind;
        co_await Api::adminSaveAgency(kind, sent, t);
        if (!self) {
            co_return;
        }
        m_message = AgencyRows::id(sent) < 1 ? u"Agency created."_s : u"Agency updated."_s;
        co_await load();
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_error = *failure;
    }
    m_saving = false;
    render();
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
    ScreenGuard self(this);
    const auto t = token();
    if (t.isEmpty()) {
        m_error = u"Missing user token. Please sign in again."_s;
        render();
        co_return;
    }
    const auto id = AgencyRows::id(AgencyRows::normalize(row));
    if (id <= 0) {
        m_error = u"Invalid agency id."_s;
        render();
        co_return;
    }
    m_saving = true;
    m_error.reset();
    m_message.reset();
    render();
    std::optional<QString> failure;
    try {
        const auto kind = m_kind;
        co_await Api::adminDeleteAgency(kind, id, t);
        if (!self) {
            co_return;
        }
        m_message = u"Agency deleted."_s;
        co_await load();
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_error = *failure;
    }
    m_saving = false;
    render();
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
    m_errorBanner->setText(m_error.value_or(QString()));
    m_errorBanner->setVisible(m_error.has_value());
    m_okBanner->setText(m_message.value_or(QString()));
    m_okBanner->setVisible(m_message.has_value());

    clearLayout(m_cards);
    const auto shown = AgencyRows::filtered(m_rows, m_query);
    if (m_countyName.trimmed().isEmpty()) {
        m_listText->setText(u"Select a county to load agencies"_s);
        m_listArea->setCurrentWidget(m_listText);
        return;
    }
    if (m_loading) {
        m_listArea->setCurrentWidget(m_progress);
        return;
    }
    if (shown.isEmpty()) {
        m_listText->setText(u"No agencies found"_s);
        m_listArea->setCurrentWidget(m_listText);
        return;
    }
    auto* box = m_cards->parentWidget();
    for (const auto& row : shown) {
        auto* card = new QFrame(box);
        card->setObjectName(u"agencyCard"_s);
        card->setStyleSheet(
            u"#agencyCard { background: %1; border: 1px solid %2; border-radius: 8px; }"_s.arg(
                Theme::cardFill().name(QColor::HexArgb),
                Theme::cardBorder().name(QColor::HexArgb)));
        auto* column = new QVBoxLayout(card);
        const auto name = AgencyRows::text(row, "dept_name");
        auto* title = textLabel(name, Theme::textPrimary(), card, true);
        QFont large = title->font();
        large.setPointSizeF(large.pointSizeF() * 1.2);
        title->setFont(large);
        column->addWidget(title);
        auto* chips = new QHBoxLayout;
        const std::pair<const char*, QColor> chipKeys[] = {{"county_name", Theme::textSecondary()},
                                                           {"dispatch_center", Theme::info()},
                                                           {"state", Theme::textSecondary()}};
        for (const auto& [key, color] : chipKeys) {
            if (const auto text = AgencyRows::text(row, key); !text.isEmpty()) {
                chips->addWidget(chipLabel(text, color, card));
            }
        }
        chips->addStretch(1);
        column->addLayout(chips);
        auto* buttons = new QHBoxLayout;
        auto* edit = new QPushButton(u"Edit"_s, card);
        auto* remove = new QPushButton(u"Delete"_s, card);
        edit->setEnabled(!m_saving);
        remove->setEnabled(!m_saving);
        connect(edit, &QPushButton::clicked, this, [this, row] {
            launch(
                this, [this, row] { return openEditor(row); }, "[agencies edit]");
        });
        connect(remove, &QPushButton::clicked, this, [this, row] {
            launch(
                this, [this, row] { return confirmDelete(row); }, "[agencies delete]");
        });
        buttons->addWidget(edit);
        buttons->addWidget(remove);
        buttons->addStretch(1);
        column->addLayout(buttons);
        m_cards->addWidget(card);
    }
    m_cards->addStretch(1);
    m_listArea->setCurrentWidget(m_scroll);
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
