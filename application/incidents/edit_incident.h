#pragma once

#include "backend/zel_incident.h"
#include "incidents/edit_incident_departments.h"
#include "incidents/edit_incident_model.h"
#include "shell/app_services.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <optional>

template <typename Row> class LoadableList;
class Banner;
class FormField;
class Panel;
class ProgressButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// Corrects a published incident: its type, address, narrative and audio link, for incidents of
// the home state its responding departments, and an update note that the backend posts under
// the incident's social post. Closes with true after a successful save, so that the feed that
// opened it reloads; edits made after Save was pressed keep it open.
//
// Nothing typed goes without asking: leaving with unsaved edits asks first, and the edits of a
// save that fails after the page was left come back into the form the next time this incident's
// edit screen opens (for the same user, in the same run of the program).
class EditIncidentPage : public Screen {
    Q_OBJECT
public:
    EditIncidentPage(const AppServices& services, qint64 incidentId, QWidget* parent = nullptr);
    ~EditIncidentPage() override;

    qint64 incidentId() const { return m_incidentId; }
    bool isLoading() const { return m_loading; }
    bool isDepartmentsLoading() const;
    // The department sheet while it is open.
    EditDepartmentSheet* departmentSheet() const { return m_sheet.data(); }

    QCoro::Task<bool> onWillPop() override;
    QString unsavedWork() const override;

private:
    friend class EditDepartmentSheet;

    QScrollArea* buildForm();
    QWidget* buildTypePicker(QWidget* parent);
    Panel* buildRespondersCard(QWidget* parent);
    QWidget* infoRow(const QString& label, QLabel** value, QWidget* parent);

    QCoro::Task<void> load();
    QCoro::Task<void> loadIncidentTypes(QString incidentType);
    QCoro::Task<void> loadCountyAndDepartments(ZelIncident incident);
    QCoro::Task<void> reloadDepartments(QString county);
    QCoro::Task<void> openDeptPicker();
    QCoro::Task<void> save();
    QCoro::Task<void> postToOndrel();

    bool canEdit() const;
    bool canPostToOndrel() const;
    EditIncidentRules::FormValues formValues() const;
    EditIncidentRules::DeptChoice deptChoice() const;
    void snack(const QString& text);
    void chooseType(int index);

    // The sheet's actions.
    void setDepartmentTicked(const QString& id, bool ticked);
    void clearDepartments();
    void setIncludeAdjacentCounties(bool on);

    // The department list's failure as the card shows it; none while a load is under way.
    std::optional<QString> departmentsError() const;
    const QList<EditDept>& departments() const;
    void showDepartmentRows();

    // The form or the ticks differ from what the incident holds, as loaded or as last saved.
    bool hasUnsavedEdits() const;
    EditIncidentRules::KeptEdits editsToKeep(const EditIncidentRules::FormValues& form,
                                             const QSet<QString>& ticked) const;
    QString keptPlace() const;
    // Puts back into the form the edits a failed save left in the outbox, if any.
    void restoreKeptEdits();
    // Gives the keyboard back to the Save control that was pressed, unless it has moved on.
    void refocusPressedSave();

    void refresh();
    void refreshTypePicker();
    void refreshRespondersCard();

    AppServices m_services;
    qint64 m_incidentId;

    bool m_loading = true;
    bool m_saving = false;
    bool m_postingToOndrel = false;
    // The form and the ticks as the save under way sends them.
    EditIncidentRules::FormValues m_savingForm;
    QSet<QString> m_savingDepartments;
    // What the incident holds, as loaded or as last saved: the form and, once saved, the ticks.
    EditIncidentRules::FormValues m_savedForm;
    std::optional<int> m_savedTickEdits;
    // The user's changes to the department ticks, counted: a list that loads ticks rows of the
    // record by itself, which is no edit.
    int m_tickEdits = 0;
    int m_savingTickEdits = 0;
    // The Save control the keyboard was on when the save started; the page holds the focus
    // meanwhile, so that a key meant for Save does not reach another control.
    QPointer<QWidget> m_pressedSave;
    bool m_askingToLeave = false;
    // Edits a failed save left behind, put back into the form: their type choice, and the record
    // rows the user had unticked, which the department list must not tick again.
    bool m_typeRestored = false;
    QSet<QString> m_restoredUnticked;
    Banner* m_restoredNotice = nullptr;
    // The last load or save failure: without an incident it stands in for the form, with one
    // it stands above the form, which keeps the user's edits.
    std::optional<QString> m_error;
    std::optional<ZelIncident> m_incident;
    QList<Json> m_incidentTypes;
    std::optional<qint64> m_selectedTypeId;
    QString m_selectedTypeName = EditIncidentRules::typePlaceholder;
    bool m_isHomeState = false;
    QString m_loadedAudioUrl;
    QString m_responders; // kept from the load; neither shown nor saved

    QString m_countyName;
    QString m_countyFips;
    // The departments of the county (and its neighbours when asked), with their loading and
    // failure; a failed reload keeps the rows it had.
    LoadableList<EditDept>* m_departments = nullptr;
    QSet<QString> m_selectedDepartmentIds;
    // The departments the record holds and the rows found for them so far.
    QList<EditIncidentRules::RecordDept> m_recordDepartments;
    bool m_includeAdjacentCounties = false;
    bool m_departmentsCleared = false;
    bool m_respondersCardPending = false; // a tick's card refresh is posted

    ProgressButton* m_appBarSave = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_loadingView = nullptr;
    QLabel* m_errorLabel = nullptr;
    QScrollArea* m_formView = nullptr;
    Banner* m_saveError = nullptr;

    FormField* m_typeField = nullptr;
    FormField* m_typeDropField = nullptr;
    QLineEdit* m_typeText = nullptr;
    QComboBox* m_typeCombo = nullptr;
    QLineEdit* m_street = nullptr;
    QLineEdit* m_city = nullptr;
    QLineEdit* m_state = nullptr;
    QLineEdit* m_zip = nullptr;
    QPlainTextEdit* m_narrative = nullptr;
    QPlainTextEdit* m_audioLink = nullptr;
    QPlainTextEdit* m_updateNote = nullptr;

    Panel* m_respondersCard = nullptr;
    QLabel* m_countyValue = nullptr;
    QWidget* m_fipsRow = nullptr;
    QLabel* m_fipsValue = nullptr;
    QWidget* m_departmentsBusyRow = nullptr;
    QLabel* m_departmentsErrorLabel = nullptr;
    QLabel* m_selectionLabel = nullptr;
    QPushButton* m_chooseButton = nullptr;
    QLabel* m_previewLabel = nullptr;

    ProgressButton* m_saveChanges = nullptr;
    ProgressButton* m_ondrelButton = nullptr;

    QPointer<EditDepartmentSheet> m_sheet;
};
