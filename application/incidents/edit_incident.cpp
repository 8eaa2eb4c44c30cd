/*
 * Builds the incident editing screen and keeps its widgets in step with one loaded incident. The
 * constructor shows a spinner and launches load(), which fills the fields, records them as the
 * saved baseline and starts two more fetches: the type list and, for the home state, the county
 * with its departments. Those arrive in whatever order they like, so the code stores results in
 * members and lets the refresh methods redraw from them. After a wait the coroutines ask a
 * ScreenGuard whether the page is still there before they touch a member.
 */
#include "incidents/edit_incident.h"

#include "backend/api_incidents.h"
#include "backend/api_reference.h"
#include "backend/app_session.h"
#include "incidents/edit_incident_departments.h"
#include "incidents/feed_rules.h"
#include "incidents/incident_widgets.h"
#include "platform/errors.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/card_list.h"
#include "ui/form_field.h"
#include "ui/icon_font.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/panel.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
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

// The height is fixed from the font, so a longer text scrolls inside the field instead of
// stretching the form. With a line spacing of 20 px, six lines take 120 px plus the 0.8 em of
// room.
QPlainTextEdit* textArea(int lines, QWidget* parent)
{
    auto* edit = new QPlainTextEdit(parent);
    // A QPlainTextEdit would otherwise insert a tab character; this lets the keyboard walk on to
    // the next field.
    edit->setTabChangesFocus(true);
    const QFontMetrics fm(edit->font());
    edit->setFixedHeight(fm.lineSpacing() * lines + Metrics::em(parent, 0.8));
    return edit;
}

QFrame* dividerLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // White at 31 of 255, about 12 % opaque, the same shade the department rows draw between them.
    line->setStyleSheet(u"color: rgba(255,255,255,31);"_s);
    return line;
}

QString plainText(const QPlainTextEdit* edit)
{
    return edit->toPlainText();
}
} // namespace

// Order matters here: refresh() dereferences the form's widgets, so it must follow buildForm(),
// and load() is launched last, when everything it fills exists.
EditIncidentPage::EditIncidentPage(const AppServices& services, qint64 incidentId, QWidget* parent)
    : Screen(parent), m_services(services), m_incidentId(incidentId)
{
    setTitle(u"Edit Incident"_s);
    // The app bar and the foot of the form each have a Save control. Both launch save(), and
    // refresh() sets their busy state from the same m_saving.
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

    // Connected before the form exists, which is fine only because no department load starts
    // before load() has run: both handlers write to widgets of the responders card. New rows may
    // add ticks, while a change of state only redraws.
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
    // Second in the stack, hence index 1, by which refresh() selects it. No member points to this
    // view, so a page inserted before it would be shown in its place.
    m_stack->addWidget(errorView);

    m_formView = buildForm();
    m_stack->addWidget(m_formView);
    setBody(m_stack);

    // m_loading is still true, so this first pass shows the spinner and draws the app bar's Save
    // disabled.
    refresh();
    launch(
        this, [this] { return load(); }, "[edit load]");
}

EditIncidentPage::~EditIncidentPage() = default;

// Creates the form's widgets once and stores the ones that change later in members. The returned
// scroll area has no parent yet; adding it to the stack gives it one.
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

    // Both banners start hidden. refresh() shows this one when an error arrives while an incident
    // is loaded.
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
    // Takes up the spare height of a tall window, so the panels stay together at the top.
    layout->addStretch(1);

    scroll->setWidget(outer);
    return scroll;
}

// Puts two controls in one place, of which refreshTypePicker() shows exactly one: the disabled
// text field until a type list has arrived, the drop-down after that.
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
    // activated comes only from the user's choice, so refilling the combo in refreshTypePicker()
    // does not run chooseType() and overwrite the selection.
    connect(m_typeCombo, &QComboBox::activated, this, &EditIncidentPage::chooseType);
    layout->addWidget(m_typeDropField);
    return host;
}

// Hands the value label back through `value`, since the caller fills it later. The fixed caption
// width makes the values of successive rows line up.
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

// Builds every part of the card up front, the busy row and error label included;
// refreshRespondersCard() then only sets texts and shows or hides them.
Panel* EditIncidentPage::buildRespondersCard(QWidget* parent)
{
    auto* card = new Panel(u"County & Responding Departments"_s, parent);
    QVBoxLayout* body = card->bodyLayout();
    body->addWidget(dividerLine(card));
    body->addWidget(infoRow(u"County"_s, &m_countyValue, card));
    // The whole row is kept, not just its value, so that the caption disappears too when there is
    // no FIPS code.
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

// The namespace must be spelled out: inside the class, the plain name would find this member
// instead of the rule. The incident is passed as an optional, empty until a load succeeds.
bool EditIncidentPage::canEdit() const
{
    return EditIncidentRules::canEdit(m_services.session->user(), m_incident);
}

bool EditIncidentPage::canPostToOndrel() const
{
    return EditIncidentRules::canPostToOndrel(m_services.session->user(), m_incident.has_value());
}

// A snapshot of the form as it stands, with the field texts untrimmed. The type name and the
// loaded audio link come from members, as no text field holds them reliably. load() uses the same
// snapshot as its baseline, so both sides of a comparison are made alike.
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

// The department side of the snapshot. It carries the cleared flag beside the ids because an empty
// selection alone does not tell whether the user pressed Clear.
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

// A message for a page that is not shown is dropped, not queued.
void EditIncidentPage::snack(const QString& text)
{
    if (isShown()) {
        SnackBar::show(this, text, SnackBar::longDuration);
    }
}

// Fetches the incident, copies it into the fields and leaves the lists to their own tasks. Success
// and failure both end in refresh(), which picks the view from m_error and m_incident.
QCoro::Task<void> EditIncidentPage::load()
{
    ScreenGuard self(this);
    try {
        const ZelIncident incident =
            co_await Api::fetchIncidentById(m_incidentId, m_services.sessionToken());
        // The page may have gone during the fetch; from here on members may be touched only
        // because this check passed.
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
        // Read back from the widget, so that line breaks are in the form the widget gives them. It
        // must be set before the snapshot below, which includes it.
        m_loadedAudioUrl = JsonRead::trim(plainText(m_audioLink));
        m_isHomeState = isHomeState(incident.state);
        // The baseline is taken after the record's values are in the fields and before kept edits
        // go back in. Taken later, those edits would look like part of the incident and no longer
        // count as unsaved. The type name is still the placeholder here; loadIncidentTypes() fills
        // it in.
        m_savedForm = formValues();
        // Before the department list is asked for: the kept edits say which list.
        restoreKeptEdits();
        const QString type = JsonRead::trim(incident.type.value_or(QString()));
        // Launched, not awaited: the form appears at once, and a slow or failing type list does
        // not hold it up.
        launch(
            this, [this, type] { return loadIncidentTypes(type); }, "[edit types]");
        // Outside the home state the responders card stays hidden, so neither county nor
        // departments are asked for.
        if (m_isHomeState) {
            launch(
                this, [this, incident] { return loadCountyAndDepartments(incident); },
                "[edit county]");
        }
        m_loading = false;
        m_error.reset();
    } catch (const std::exception& error) {
        // A fetch can also fail after the page was left, so the failure path needs the same check
        // before it writes members.
        if (!self) {
            co_return;
        }
        m_loading = false;
        m_error = FeedRules::errorText(error);
    }
    refresh();
}

// Takes the type by value: the coroutine goes on after the fetch, when a string of the caller's
// could be gone.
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
            // A choice without an id leaves m_selectedTypeId as it was, while the name below is
            // taken either way.
            if (choice.id) {
                m_selectedTypeId = choice.id;
            }
            // Not an edit: a save already under way is not told apart from the form by it.
            if (m_saving && m_savingForm.selectedTypeName == m_selectedTypeName) {
                m_savingForm.selectedTypeName = choice.name;
            }
            m_selectedTypeName = choice.name;
        }
        // The baseline moves even when the user's own type was put back. If choice.name is A and
        // the restored type is B, the form then differs from the baseline by A against B and still
        // counts as edited.
        m_savedForm.selectedTypeName = choice.name;
    } catch (const std::exception&) {
        // Without the list the picker is a disabled field; the save keeps the incident's type.
        co_return;
    }
    refreshTypePicker();
}

// Works from the item's data, not its position, because refreshTypePicker() skips nameless types
// and rows need not match list indexes. The placeholder and types without an id carry no data and
// so give an empty id.
void EditIncidentPage::chooseType(int index)
{
    const QVariant value = m_typeCombo->itemData(index);
    m_selectedTypeId = value.isValid() ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
    m_selectedTypeName = nameForChoice(m_incidentTypes, m_selectedTypeId, m_selectedTypeName);
}

// Redraws the whole page from its members and changes none of the user's entries, so it can be
// called after any change to the loading, saving, posting or error state.
void EditIncidentPage::refresh()
{
    // Without an incident (its load failed or was refused, the reason shown in place of the
    // form) there is nothing to save: Save is drawn off rather than doing nothing.
    const bool editable = canEdit() && m_incident.has_value();
    m_appBarSave->setBusy(m_saving);
    m_appBarSave->setEnabled(!m_loading && editable);
    // Loading wins over the rest. An error replaces the form only while there is no incident; once
    // one is loaded the form stays, with the user's edits, and the error goes to the banner.
    if (m_loading) {
        m_stack->setCurrentWidget(m_loadingView);
    } else if (m_error && !m_incident) {
        setBoundedText(m_errorLabel, *m_error);
        m_stack->setCurrentIndex(1);
    } else {
        m_stack->setCurrentWidget(m_formView);
    }
    // After a failed first load m_error is set but m_incident is empty, so this is false and the
    // banner stays hidden behind the error view.
    const bool saveFailed = m_incident && m_error;
    m_saveError->setText(saveFailed ? *m_error : QString());
    m_saveError->setVisible(saveFailed);
    m_updateNote->setEnabled(editable);
    m_saveChanges->setBusy(m_saving);
    m_saveChanges->setEnabled(editable);
    m_ondrelButton->setVisible(canPostToOndrel());
    m_ondrelButton->setBusy(m_postingToOndrel);
    // Held off during a save, so that the button cannot start a post while the incident is being
    // changed.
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
        // The placeholder name means that no type is known, so the disabled field is left blank
        // instead of showing it as a type.
        m_typeText->setText(m_selectedTypeName == typePlaceholder ? QString() : m_selectedTypeName);
        return;
    }
    m_typeCombo->clear();
    m_typeCombo->addItem(typePlaceholder);
    // Row 0 is the placeholder and stays selected when no listed type has the selected id.
    int current = 0;
    for (const Json& type : std::as_const(m_incidentTypes)) {
        const QString name = typeName(type);
        if (name.isEmpty()) {
            continue;
        }
        const std::optional<qint64> id = typeId(type);
        m_typeCombo->addItem(name, id ? QVariant(*id) : QVariant());
        // The row is counted from the combo, since nameless types were skipped. With types A (id
        // 3), a nameless one (id 4) and B (id 5), and 5 selected, B is row 2 although it is third
        // in the list. The test for 0 keeps the first match if an id occurs twice.
        if (id && id == m_selectedTypeId && current == 0) {
            current = m_typeCombo->count() - 1;
        }
    }
    m_typeCombo->setCurrentIndex(current);
}

// Redraws the card, and the open sheet with it, from the department list and the ticks. Both of
// the list's signals end here, as do the sheet's actions.
void EditIncidentPage::refreshRespondersCard()
{
    // A redraw posted by setDepartmentTicked() looks at this flag, so when another redraw gets
    // here first the posted one has nothing left to do.
    m_respondersCardPending = false;
    m_respondersCard->setVisible(m_isHomeState);
    const QString county = JsonRead::trim(m_countyName);
    // Trimming serves only the test: a name of blanks shows as unknown, any other is shown as it
    // came.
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
    // Disabled only while loading. After a failure it stays enabled, and openDeptPicker() answers
    // the press with the reason.
    m_chooseButton->setEnabled(!loading);
    const QString preview = selectedAgencyPreview(departments(), m_selectedDepartmentIds);
    m_previewLabel->setText(preview);
    m_previewLabel->setVisible(!preview.isEmpty());
    // The sheet shows the same ticks and rows, so it must not lag behind the card. m_sheet is a
    // QPointer and turns null when the sheet is destroyed.
    if (m_sheet) {
        m_sheet->refresh();
    }
}
