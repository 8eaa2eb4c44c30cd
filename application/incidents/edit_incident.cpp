#include "incidents/edit_incident.h"

#include "backend/api_incidents.h"
#include "backend/api_reference.h"
#include "backend/app_session.h"
#include "incidents/edit_incident_departments.h"
#include "incidents/feed_rules.h"
#include "incidents/incident_widgets.h"
#include "platform/errors.h"
#include "platform/outbox.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/card_list.h"
#include "ui/dialogs.h"
#include "ui/form_field.h"
#include "ui/icon_font.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace EditIncidentRules;

namespace {
constexpr auto kSend = static_cast<Icon>(0xe163);

QWidget* busyIndicator(QWidget* parent, qreal widthEm = 4)
{
    return new BusyIndicator(widthEm, 0.35, parent);
}

QPlainTextEdit* textArea(int lines, QWidget* parent)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setTabChangesFocus(true);
    const QFontMetrics fm(edit->font());
    edit->setFixedHeight(fm.lineSpacing() * lines + Metrics::em(parent, 0.8));
    return edit;
}

QFrame* dividerLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(u"color: rgba(255,255,255,31);"_s);
    return line;
}

QString plainText(const QPlainTextEdit* edit)
{
    return edit->toPlainText();
}
} // namespace

EditIncidentPage::EditIncidentPage(const AppServices& services, qint64 incidentId, QWidget* parent)
    : Screen(parent), m_services(services), m_incidentId(incidentId)
{
    setTitle(u"Edit Incident"_s);
    m_appBarSave = new ProgressButton(u"Save"_s, this);
    m_appBarSave->setProperty("nelvoRole", u"text"_s);
    QFont bold = m_appBarSave->font();
    bold.setWeight(QFont::Bold);
    m_appBarSave->setFont(bold);
    connect(m_appBarSave, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return save(); }, "[edit save]");
    });
    addAppBarWidget(m_appBarSave);

    m_departments = new LoadableList<EditDept>(this);
    connect(m_departments, &LoadableListBase::rowsChanged, this, [this] { showDepartmentRows(); });
    connect(m_departments, &LoadableListBase::stateChanged, this,
            [this] { refreshRespondersCard(); });

    m_stack = new QStackedWidget;
    m_loadingView = new QWidget;
    auto* loadingLayout = new QVBoxLayout(m_loadingView);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(busyIndicator(m_loadingView, 8), 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    m_stack->addWidget(m_loadingView);

    auto* errorView = new QWidget;
    auto* errorLayout = new QVBoxLayout(errorView);
    m_errorLabel = textLabel({}, Theme::textPrimary(), errorView);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(m_errorLabel, 1);
    m_stack->addWidget(errorView);

    m_formView = buildForm();
    m_stack->addWidget(m_formView);
    setBody(m_stack);

    refresh();
    launch(
        this, [this] { return load(); }, "[edit load]");
}

EditIncidentPage::~EditIncidentPage() = default;

QScrollArea* EditIncidentPage::buildForm()
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QWidget;
    auto* outerLayout = new QHBoxLayout(outer);
    auto* column = new QWidget(outer);
    // A readable width on a wide window; the column still narrows with the window.
    column->setMaximumWidth(Metrics::em(column, 44));
    outerLayout->addWidget(column);
    auto* layout = new QVBoxLayout(column);
    const int gap = Metrics::em(column, 0.8);
    outerLayout->setContentsMargins(gap, gap, gap, gap);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);

    m_saveError = new Banner(Banner::Kind::Error, {}, column);
    m_saveError->hide();
    m_restoredNotice = new Banner(Banner::Kind::Info, {}, column);
    m_restoredNotice->hide();
    Banner::addSharingRoom(layout, {m_saveError, m_restoredNotice});

    auto* details = new Panel(u"Incident Details"_s, column);
    details->bodyLayout()->addWidget(buildTypePicker(details));
    auto* streetField = new FormField(u"Street"_s, details);
    auto* cityField = new FormField(u"City"_s, details);
    auto* stateField = new FormField(u"State"_s, details);
    auto* zipField = new FormField(u"ZIP"_s, details);
    m_street = streetField->lineEdit();
    m_city = cityField->lineEdit();
    m_state = stateField->lineEdit();
    m_zip = zipField->lineEdit();
    details->bodyLayout()->addWidget(streetField);
    details->bodyLayout()->addWidget(cityField);
    auto* stateZip = new QHBoxLayout;
    stateZip->addWidget(stateField, 1);
    stateZip->addWidget(zipField, 1);
    details->bodyLayout()->addLayout(stateZip);
    layout->addWidget(details);

    m_respondersCard = buildRespondersCard(column);
    layout->addWidget(m_respondersCard);

    auto* narrative = new Panel(u"Narrative"_s, column);
    m_narrative = textArea(6, narrative);
    narrative->bodyLayout()->addWidget(new FormField(m_narrative, u"Narrative"_s, narrative));
    layout->addWidget(narrative);

    auto* audio = new Panel(u"Audio Attachment"_s, column);
    m_audioLink = textArea(2, audio);
    audio->bodyLayout()->addWidget(new FormField(m_audioLink, u"Audio Link"_s, audio));
    audio->bodyLayout()->addWidget(
        textLabel(u"Optional. Save the scanner audio, attachment URL, or signed share link here."_s,
                  Theme::textSecondary(), audio));
    layout->addWidget(audio);

    auto* update = new Panel(u"UPDATE (Optional)"_s, column);
    m_updateNote = textArea(4, update);
    update->bodyLayout()->addWidget(
        new FormField(m_updateNote, u"Update Note (posts to Facebook)"_s, update));
    update->bodyLayout()->addWidget(
        textLabel(u"If you enter an update note, it will be posted as an UPDATE comment to the "
                  u"incident's social post (when configured)."_s,
                  Theme::textSecondary(), update));
    layout->addWidget(update);

    m_saveChanges = new ProgressButton(u"Save Changes"_s, column);
    m_saveChanges->setProperty("nelvoRole", u"primary"_s);
    m_saveChanges->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_saveChanges, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return save(); }, "[edit save]");
    });
    layout->addWidget(m_saveChanges);

    m_ondrelButton = new ProgressButton(u"Submit to ONDREL"_s, column);
    m_ondrelButton->setProperty("nelvoRole", u"normal"_s);
    m_ondrelButton->setIcon(IconFont::icon(kSend, Theme::textPrimary()));
    m_ondrelButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_ondrelButton, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return postToOndrel(); }, "[edit partner post]");
    });
    layout->addWidget(m_ondrelButton);
    layout->addStretch(1);

    scroll->setWidget(outer);
    return scroll;
}

QWidget* EditIncidentPage::buildTypePicker(QWidget* parent)
{
    auto* host = new QWidget(parent);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    m_typeField = new FormField(u"Type"_s, host);
    m_typeText = m_typeField->lineEdit();
    m_typeText->setEnabled(false);
    layout->addWidget(m_typeField);
    m_typeCombo = new QComboBox;
    m_typeDropField = new FormField(m_typeCombo, u"Type"_s, host);
    connect(m_typeCombo, &QComboBox::activated, this, &EditIncidentPage::chooseType);
    layout->addWidget(m_typeDropField);
    return host;
}

QWidget* EditIncidentPage::infoRow(const QString& label, QLabel** value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* caption = textLabel(label, Theme::textSecondary(), row);
    caption->setFixedWidth(Metrics::em(row, 5));
    layout->addWidget(caption);
    *value = textLabel({}, Theme::textPrimary(), row);
    layout->addWidget(*value, 1);
    return row;
}

Panel* EditIncidentPage::buildRespondersCard(QWidget* parent)
{
    auto* card = new Panel(u"County & Responding Departments"_s, parent);
    QVBoxLayout* body = card->bodyLayout();
    body->addWidget(dividerLine(card));
    body->addWidget(infoRow(u"County"_s, &m_countyValue, card));
    m_fipsRow = infoRow(u"FIPS"_s, &m_fipsValue, card);
    body->addWidget(m_fipsRow);

    m_departmentsBusyRow = new QWidget(card);
    auto* busy = new QHBoxLayout(m_departmentsBusyRow);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->addWidget(busyIndicator(m_departmentsBusyRow));
    busy->addWidget(
        textLabel(u"Loading departments\u2026"_s, Theme::textSecondary(), m_departmentsBusyRow), 1);
    body->addWidget(m_departmentsBusyRow);

    m_departmentsErrorLabel = textLabel({}, Theme::error(), card);
    body->addWidget(m_departmentsErrorLabel);

    auto* selection = new QHBoxLayout;
    m_selectionLabel = textLabel({}, Theme::textPrimary(), card);
    selection->addWidget(m_selectionLabel, 1);
    m_chooseButton = new QPushButton(u"Choose"_s, card);
    m_chooseButton->setProperty("nelvoRole", u"text"_s);
    connect(m_chooseButton, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return openDeptPicker(); }, "[edit departments]");
    });
    selection->addWidget(m_chooseButton);
    body->addLayout(selection);

    m_previewLabel = textLabel({}, Theme::textSecondary(), card);
    body->addWidget(m_previewLabel);
    return card;
}

bool EditIncidentPage::canEdit() const
{
    return EditIncidentRules::canEdit(m_services.session->user(), m_incident);
}

bool EditIncidentPage::canPostToOndrel() const
{
    return EditIncidentRules::canPostToOndrel(m_services.session->user(), m_incident.has_value());
}

FormValues EditIncidentPage::formValues() const
{
    FormValues form;
    form.street = m_street->text();
    form.city = m_city->text();
    form.state = m_state->text();
    form.zip = m_zip->text();
    form.narrative = plainText(m_narrative);
    form.audioLink = plainText(m_audioLink);
    form.updateNote = plainText(m_updateNote);
    form.selectedTypeName = m_selectedTypeName;
    form.loadedAudioUrl = m_loadedAudioUrl;
    return form;
}

DeptChoice EditIncidentPage::deptChoice() const
{
    DeptChoice choice;
    choice.countyName = m_countyName;
    choice.countyFips = m_countyFips;
    choice.departments = departments();
    choice.selectedIds = m_selectedDepartmentIds;
    choice.record = m_recordDepartments;
    choice.cleared = m_departmentsCleared;
    return choice;
}

void EditIncidentPage::snack(const QString& text)
{
    if (isShown()) {
        SnackBar::show(this, text, SnackBar::longDuration);
    }
}

QCoro::Task<void> EditIncidentPage::load()
{
    ScreenGuard self(this);
    try {
        const ZelIncident incident =
            co_await Api::fetchIncidentById(m_incidentId, m_services.sessionToken());
        if (!self) {
            co_return;
        }
        m_incident = incident;
        m_street->setText(incident.street.value_or(QString()));
        m_city->setText(incident.city.value_or(QString()));
        m_state->setText(incident.state.value_or(QString()));
        m_zip->setText(incident.zipcode.value_or(QString()));
        m_narrative->setPlainText(incident.text.value_or(QString()));
        m_audioLink->setPlainText(incident.audioUrl.value_or(QString()));
        m_responders = incident.responders.value_or(QString());
        m_recordDepartments = recordDepartments(incident);
        m_loadedAudioUrl = JsonRead::trim(plainText(m_audioLink));
        m_isHomeState = isHomeState(incident.state);
        m_savedForm = formValues();
        // Before the department list is asked for: the kept edits say which list.
        restoreKeptEdits();
        const QString type = JsonRead::trim(incident.type.value_or(QString()));
        launch(
            this, [this, type] { return loadIncidentTypes(type); }, "[edit types]");
        if (m_isHomeState) {
            launch(
                this, [this, incident] { return loadCountyAndDepartments(incident); },
                "[edit county]");
        }
        m_loading = false;
        m_error.reset();
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        m_loading = false;
        m_error = FeedRules::errorText(error);
    }
    refresh();
}

QCoro::Task<void> EditIncidentPage::loadIncidentTypes(QString incidentType)
{
    ScreenGuard self(this);
    try {
        const QList<Json> types = co_await Api::fetchIncidentTypes(m_services.sessionToken());
        if (!self) {
            co_return;
        }
        m_incidentTypes = types;
        const TypeChoice choice = initialTypeChoice(types, incidentType);
        // A type chosen in edits put back from a failed save stays chosen.
        if (!m_typeRestored) {
            if (choice.id) {
                m_selectedTypeId = choice.id;
            }
            // Not an edit: a save already under way is not told apart from the form by it.
            if (m_saving && m_savingForm.selectedTypeName == m_selectedTypeName) {
                m_savingForm.selectedTypeName = choice.name;
            }
            m_selectedTypeName = choice.name;
        }
        m_savedForm.selectedTypeName = choice.name;
    } catch (const std::exception&) {
        // Without the list the picker is a disabled field; the save keeps the incident's type.
        co_return;
    }
    refreshTypePicker();
}

void EditIncidentPage::chooseType(int index)
{
    const QVariant value = m_typeCombo->itemData(index);
    m_selectedTypeId = value.isValid() ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
    m_selectedTypeName = nameForChoice(m_incidentTypes, m_selectedTypeId, m_selectedTypeName);
}

namespace {
// The county could not be told from the record's address.
struct NoCounty : std::exception {
    const char* what() const noexcept override { return "no county"; }
};

// Finds the county of the record (handing it to `found` as soon as it is known), then loads its
// departments. Holds no screen: `found` guards its own.
QCoro::Task<QList<EditDept>> countyDepartments(ZelIncident incident, QString zipField,
                                               bool includeAdjacent,
                                               std::function<void(const County&)> found)
{
    const County county = co_await resolveCounty(std::move(incident), std::move(zipField));
    found(county);
    if (county.name.isEmpty()) {
        throw NoCounty();
    }
    co_return co_await loadDepartments(county.name, includeAdjacent);
}
} // namespace

QCoro::Task<void> EditIncidentPage::loadCountyAndDepartments(ZelIncident incident)
{
    const QPointer<EditIncidentPage> page(this);
    return m_departments->refresh(
        [page, incident, zip = m_zip->text(), adjacent = m_includeAdjacentCounties] {
            return countyDepartments(incident, zip, adjacent, [page](const County& county) {
                if (page) {
                    page->m_countyName = county.name;
                    page->m_countyFips = county.fips;
                }
            });
        });
}

QCoro::Task<void> EditIncidentPage::reloadDepartments(QString county)
{
    return m_departments->refresh([county, adjacent = m_includeAdjacentCounties] {
        return loadDepartments(county, adjacent);
    });
}

void EditIncidentPage::showDepartmentRows()
{
    // A department of the record comes ticked when a row for it first shows, also one of a
    // neighbouring county that only this list brings; after "Clear" nothing is ticked for the
    // user.
    if (!m_departmentsCleared) {
        QSet<QString> found = findRecordRows(m_recordDepartments, m_departments->rows());
        found.subtract(m_restoredUnticked);
        m_selectedDepartmentIds.unite(found);
    }
    refreshRespondersCard();
}

bool EditIncidentPage::isDepartmentsLoading() const
{
    return m_departments->isLoading();
}

std::optional<QString> EditIncidentPage::departmentsError() const
{
    // A load under way stands in for the failure of the one before it.
    if (m_departments->isLoading() || !m_departments->failure()) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(m_departments->failure());
    } catch (const NoCounty&) {
        return noCountyText;
    } catch (const std::exception& error) {
        return FeedRules::errorText(error);
    } catch (...) {
        return std::nullopt;
    }
}

const QList<EditDept>& EditIncidentPage::departments() const
{
    return m_departments->rows();
}

QCoro::Task<void> EditIncidentPage::openDeptPicker()
{
    if (JsonRead::trim(m_countyName).isEmpty()) {
        snack(u"County unknown \u2013 can't load departments."_s);
        co_return;
    }
    if (isDepartmentsLoading()) {
        snack(u"Loading departments\u2026"_s);
        co_return;
    }
    if (const std::optional<QString> error = departmentsError()) {
        snack(*error);
        co_return;
    }
    if (m_sheet) {
        co_return;
    }
    ScreenGuard self(this);
    auto* sheet = new EditDepartmentSheet(this);
    m_sheet = sheet;
    // The sheet covers the window, not the screen: it goes when the screen goes.
    connect(this, &Screen::disposed, sheet, [sheet] { sheet->finish(); });
    co_await sheet->exec();
    if (!self) {
        co_return;
    }
    refreshRespondersCard();
}

void EditIncidentPage::setDepartmentTicked(const QString& id, bool ticked)
{
    ++m_tickEdits;
    if (ticked) {
        m_selectedDepartmentIds.insert(id);
    } else {
        m_selectedDepartmentIds.remove(id);
    }
    // The row and the sheet's count change in this turn; the card under the sheet follows on the
    // next, once however many ticks this turn brought: its new text relays out the whole form,
    // which with the sheet's own frame made one turn longer than a frame.
    if (m_sheet) {
        m_sheet->refresh();
    }
    if (!m_respondersCardPending) {
        m_respondersCardPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_respondersCardPending) {
                    refreshRespondersCard();
                }
            },
            Qt::QueuedConnection);
    }
}

void EditIncidentPage::clearDepartments()
{
    ++m_tickEdits;
    m_selectedDepartmentIds.clear();
    m_departmentsCleared = true;
    refreshRespondersCard();
}

void EditIncidentPage::setIncludeAdjacentCounties(bool on)
{
    ++m_tickEdits;
    m_includeAdjacentCounties = on;
    refreshRespondersCard();
    const QString county = m_countyName;
    launch(
        this, [this, county] { return reloadDepartments(county); }, "[edit departments]");
}

QCoro::Task<void> EditIncidentPage::save()
{
    if (!m_incident || m_saving) {
        co_return;
    }
    if (!canEdit()) {
        snack(u"You do not have permission to edit this incident."_s);
        co_return;
    }
    ScreenGuard self(this);
    // The pressed Save keeps the keyboard while it works (it is busy, not disabled); the one
    // pressed is remembered for after a failure that rebuilt the form around it.
    QWidget* focused = QApplication::focusWidget();
    m_pressedSave = focused == m_saveChanges || focused == m_appBarSave ? focused : nullptr;
    m_saving = true;
    m_error.reset();
    refresh();
    const FormValues form = formValues();
    m_savingForm = form;
    m_savingDepartments = m_selectedDepartmentIds;
    m_savingTickEdits = m_tickEdits;
    const bool withNote = !JsonRead::trim(form.updateNote).isEmpty();
    // Taken now: a dispatcher who leaves while the save is out is told where they are how it
    // ended, and for which incident; a failure stays until read, and its edits wait for the
    // incident's next edit screen.
    const auto elsewhere = SnackBar::overWindowOf(this);
    const auto mustAct = SnackBar::overWindowOf(this, SnackBar::untilDismissed);
    const std::shared_ptr<Outbox> outbox = m_services.outbox;
    const QString keptAt = keptPlace();
    const KeptEdits kept = editsToKeep(form, m_savingDepartments);
    // Whose edits these are: a save that ends after that session did keeps nothing for the next.
    const QString owner = outbox ? outbox->owner() : QString();
    const ZelIncident saving = *m_incident;
    try {
        // Built from the incident as loaded each time, so that a save retried after a failure
        // sends the same values again.
        ZelIncident incident = *m_incident;
        applyForm(incident, form);
        if (m_isHomeState) {
            applyDepartments(incident, deptChoice());
        }
        const QString token = m_services.sessionToken();
        if (token.isEmpty()) {
            throw AppError(u"Missing user token. Please log in again."_s);
        }
        const UpdateIncidentResult result = co_await Api::updateIncident(incident, token);
        if (outbox && outbox->owner() == owner) {
            // A detail page of the incident, beneath this one or on its own, still shows the
            // record as it was.
            outbox->note(owner, savedLatePlace(saving.id));
        }
        if (!self) {
            if (outbox && outbox->owner() != owner) {
                // The session that saved has ended: its outcome is not the next user's.
                co_return;
            }
            elsewhere(
                savedElsewhereText(saving, saveMessage(withNote, result, audioLinkEmptied(form))));
            co_return;
        }
        m_incident = result.incident;
        m_saving = false;
        m_error.reset();
        m_restoredNotice->hide();
        // What was typed after Save stays: the note posted goes only if it is still the same.
        const bool changedSince = formValues() != m_savingForm || m_tickEdits != m_savingTickEdits;
        if (withNote && plainText(m_updateNote) == form.updateNote) {
            m_updateNote->clear();
        }
        m_savedForm = m_savingForm;
        m_savedForm.updateNote.clear();
        m_savedTickEdits = m_savingTickEdits;
        snack(saveMessage(withNote, result, audioLinkEmptied(form)));
        refresh();
        // Edits made since Save, or a question about them still open, keep the page.
        if (changedSince || m_askingToLeave) {
            refocusPressedSave();
            co_return;
        }
        if (Navigator* nav = navigator(); nav && nav->top() == this) {
            nav->pop(true);
        }
    } catch (const std::exception& error) {
        if (!self) {
            if (outbox && outbox->owner() != owner) {
                co_return;
            }
            bool keptBack = false;
            if (outbox) {
                outbox->take(keptAt);
                keptBack = outbox->keep(owner, keptAt, kept.toText(), keptEditsWork(saving.id));
            }
            mustAct(notSavedElsewhereText(saving, FeedRules::errorText(error)) +
                    (keptBack ? u" Your changes come back when you open its Edit again."_s
                              : u" Your changes could not be kept."_s));
            co_return;
        }
        m_saving = false;
        // What failed before why: the reason alone ("Database unavailable") does not say that
        // the edits are still only on this screen.
        m_error = u"Changes not saved: "_s + FeedRules::errorText(error);
        refresh();
        refocusPressedSave();
        // The failure stands at the top of the form; the user may have pressed "Save Changes"
        // at its end.
        m_formView->verticalScrollBar()->setValue(0);
    }
}

void EditIncidentPage::refocusPressedSave()
{
    QWidget* pressed = std::exchange(m_pressedSave, nullptr);
    QWidget* focused = QApplication::focusWidget();
    if (pressed && pressed->isEnabled() && pressed->isVisible() && (!focused || focused == this)) {
        pressed->setFocus(Qt::OtherFocusReason);
    }
}

bool EditIncidentPage::hasUnsavedEdits() const
{
    if (!m_incident || m_loading) {
        return false;
    }
    if (formValues() != m_savedForm) {
        return true;
    }
    if (!m_isHomeState) {
        return false;
    }
    return m_savedTickEdits ? m_tickEdits != *m_savedTickEdits : departmentsChanged(deptChoice());
}

KeptEdits EditIncidentPage::editsToKeep(const FormValues& form, const QSet<QString>& ticked) const
{
    KeptEdits kept;
    kept.form = form;
    kept.typeId = m_selectedTypeId;
    kept.ticked = ticked;
    for (const RecordDept& dept : m_recordDepartments) {
        if (dept.rowId && !ticked.contains(*dept.rowId)) {
            kept.unticked.insert(*dept.rowId);
        }
    }
    kept.cleared = m_departmentsCleared;
    kept.includeAdjacent = m_includeAdjacentCounties;
    return kept;
}

QString EditIncidentPage::keptPlace() const
{
    const std::optional<ZelUser>& user = m_services.session->user();
    return keptEditsPlace(user ? user->id : 0, m_incidentId);
}

void EditIncidentPage::restoreKeptEdits()
{
    if (!m_services.outbox) {
        return;
    }
    const std::optional<KeptEdits> kept = KeptEdits::fromText(m_services.outbox->take(keptPlace()));
    if (!kept) {
        return;
    }
    m_street->setText(kept->form.street);
    m_city->setText(kept->form.city);
    m_state->setText(kept->form.state);
    m_zip->setText(kept->form.zip);
    m_narrative->setPlainText(kept->form.narrative);
    m_audioLink->setPlainText(kept->form.audioLink);
    m_updateNote->setPlainText(kept->form.updateNote);
    m_selectedTypeId = kept->typeId;
    m_selectedTypeName = kept->form.selectedTypeName;
    m_typeRestored = true;
    m_selectedDepartmentIds = kept->ticked;
    m_restoredUnticked = kept->unticked;
    m_departmentsCleared = kept->cleared;
    m_includeAdjacentCounties = kept->includeAdjacent;
    m_restoredNotice->setText(u"Your changes from the save that failed are back in the form. "
                              u"They are not saved yet."_s);
    m_restoredNotice->show();
}

QString EditIncidentPage::unsavedWork() const
{
    const QString incident = u"Incident #"_s + QString::number(m_incidentId);
    if (m_saving) {
        return incident + u": a save is still under way; closing now leaves its outcome "
                          u"unknown."_s;
    }
    if (hasUnsavedEdits()) {
        return incident + u": your changes are not saved."_s;
    }
    return {};
}

QCoro::Task<bool> EditIncidentPage::onWillPop()
{
    if (!m_saving) {
        if (!hasUnsavedEdits()) {
            co_return true;
        }
        co_return co_await Dialogs::confirmDiscard(this, unsavedWork() +
                                                             u" Leaving now throws them away."_s);
    }
    // The save under way goes on and its outcome is told wherever the dispatcher is; what was
    // changed since it started is not part of it, and is not dropped without asking.
    if (formValues() == m_savingForm && m_tickEdits == m_savingTickEdits) {
        co_return true;
    }
    ScreenGuard self(this);
    m_askingToLeave = true;
    const bool leave = co_await Dialogs::confirm(
        this, {.title = u"Leave while saving?"_s,
               .message = u"The save under way goes on, and you will be told how it ends. The "
                          u"changes made since you pressed Save are not part of it and will be "
                          u"lost."_s,
               .confirmText = u"Leave"_s,
               .cancelText = u"Stay"_s,
               .destructive = true,
               // Once the save has ended its words are wrong: the page stays and tells how it
               // ended.
               .cause = this,
               .causeEnded = [this] { return !m_saving; }});
    if (!self) {
        co_return false;
    }
    m_askingToLeave = false;
    // The save ended while the question was open. Had it failed, the dispatcher leaves its
    // edits behind as if the failure had come after leaving: they wait for the next edit.
    if (leave && !m_saving && m_error && m_services.outbox) {
        const QString place = keptPlace();
        m_services.outbox->take(place);
        m_services.outbox->keep(m_services.outbox->owner(), place,
                                editsToKeep(m_savingForm, m_savingDepartments).toText(),
                                keptEditsWork(m_incidentId));
    }
    co_return leave;
}

QCoro::Task<void> EditIncidentPage::postToOndrel()
{
    if (!m_incident) {
        co_return;
    }
    if (!canPostToOndrel()) {
        snack(u"You do not have permission to submit this incident to ONDREL."_s);
        co_return;
    }
    if (m_postingToOndrel) {
        co_return;
    }
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        snack(u"Missing token. Please sign in again."_s);
        co_return;
    }
    ScreenGuard self(this);
    m_postingToOndrel = true;
    refresh();
    try {
        const Json reply = co_await Api::incidentPostToOndrel(m_incident->id, token);
        if (!self) {
            co_return;
        }
        const Json* message = JsonRead::member(reply, "message");
        snack(message ? FeedRules::withoutSecrets(JsonRead::textOrEmpty(message))
                      : u"Incident submitted to ONDREL."_s);
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        snack(FeedRules::errorText(error));
    }
    m_postingToOndrel = false;
    refresh();
}

void EditIncidentPage::refresh()
{
    // Without an incident (its load failed or was refused, the reason shown in place of the
    // form) there is nothing to save: Save is drawn off rather than doing nothing.
    const bool editable = canEdit() && m_incident.has_value();
    m_appBarSave->setBusy(m_saving);
    m_appBarSave->setEnabled(!m_loading && editable);
    if (m_loading) {
        m_stack->setCurrentWidget(m_loadingView);
    } else if (m_error && !m_incident) {
        setBoundedText(m_errorLabel, *m_error);
        m_stack->setCurrentIndex(1);
    } else {
        m_stack->setCurrentWidget(m_formView);
    }
    const bool saveFailed = m_incident && m_error;
    m_saveError->setText(saveFailed ? *m_error : QString());
    m_saveError->setVisible(saveFailed);
    m_updateNote->setEnabled(editable);
    m_saveChanges->setBusy(m_saving);
    m_saveChanges->setEnabled(editable);
    m_ondrelButton->setVisible(canPostToOndrel());
    m_ondrelButton->setBusy(m_postingToOndrel);
    m_ondrelButton->setEnabled(!m_saving);
    refreshTypePicker();
    refreshRespondersCard();
    // A save that started or ended changes what leaving or closing would lose.
    Q_EMIT unsavedWorkChanged();
}

void EditIncidentPage::refreshTypePicker()
{
    const bool listed = !m_incidentTypes.isEmpty();
    m_typeField->setVisible(!listed);
    m_typeDropField->setVisible(listed);
    if (!listed) {
        m_typeText->setText(m_selectedTypeName == typePlaceholder ? QString() : m_selectedTypeName);
        return;
    }
    m_typeCombo->clear();
    m_typeCombo->addItem(typePlaceholder);
    int current = 0;
    for (const Json& type : std::as_const(m_incidentTypes)) {
        const QString name = typeName(type);
        if (name.isEmpty()) {
            continue;
        }
        const std::optional<qint64> id = typeId(type);
        m_typeCombo->addItem(name, id ? QVariant(*id) : QVariant());
        if (id && id == m_selectedTypeId && current == 0) {
            current = m_typeCombo->count() - 1;
        }
    }
    m_typeCombo->setCurrentIndex(current);
}

void EditIncidentPage::refreshRespondersCard()
{
    m_respondersCardPending = false;
    m_respondersCard->setVisible(m_isHomeState);
    const QString county = JsonRead::trim(m_countyName);
    m_countyValue->setText(county.isEmpty() ? u"(unknown)"_s : m_countyName);
    m_fipsValue->setText(m_countyFips);
    m_fipsRow->setVisible(!m_countyFips.isEmpty());
    const bool loading = isDepartmentsLoading();
    const std::optional<QString> error = departmentsError();
    m_departmentsBusyRow->setVisible(loading);
    setBoundedText(m_departmentsErrorLabel, error.value_or(QString()));
    m_departmentsErrorLabel->setVisible(error.has_value());
    m_selectionLabel->setText(m_selectedDepartmentIds.isEmpty()
                                  ? u"No departments selected."_s
                                  : QString::number(m_selectedDepartmentIds.size()) +
                                        u" selected"_s);
    m_chooseButton->setEnabled(!loading);
    const QString preview = selectedAgencyPreview(departments(), m_selectedDepartmentIds);
    m_previewLabel->setText(preview);
    m_previewLabel->setVisible(!preview.isEmpty());
    if (m_sheet) {
        m_sheet->refresh();
    }
}
