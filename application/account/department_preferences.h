#pragma once

#include "account/preference_filters.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QHash>
#include <QStringList>
#include <optional>

class FilterBanner;
class LinkRow;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// "Departments": the departments that alert the user, chosen county by county; none chosen
// means all of them. Saved with "Save" (then closed), "Clear All", "All Departments", or in the
// background when leaving with changes; each save records an analytics event.
class DepartmentPreferencesPage : public Screen {
    Q_OBJECT
public:
    explicit DepartmentPreferencesPage(QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    const QStringList& counties() const { return m_counties; }
    const DepartmentSelection& selection() const { return m_selection; }
    bool selectionChanged() const;

    QCoro::Task<void> openCounty(QString county);
    QCoro::Task<void> setAllDepartments();
    QCoro::Task<void> clearAll();
    QCoro::Task<void> save(bool popOnSuccess = false);
    QCoro::Task<bool> onWillPop() override;

private:
    QCoro::Task<void> load();
    QCoro::Task<void> saveOnLeave();
    void rebuild();
    void showCounties();

    bool m_loading = true;
    bool m_saving = false;
    // Saving is offered only over a filter read from the account: a screen that never loaded
    // would send an empty map, which the server takes as "all departments".
    bool m_snapshotTaken = false;
    std::optional<QString> m_error;
    std::optional<QString> m_message;
    QStringList m_counties;
    DepartmentSelection m_selection;
    DepartmentSelection m_savedSelection;

    QStackedWidget* m_stack = nullptr;
    QPushButton* m_clearAll = nullptr;
    QPushButton* m_save = nullptr;
    FilterBanner* m_messageBanner = nullptr;
    FilterBanner* m_errorBanner = nullptr;
    LinkRow* m_allRow = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QHash<QString, LinkRow*> m_rowByCounty;
};

// One county's departments with a search field; closes with the chosen codes ("Save") or with
// nothing (back).
class DepartmentPickerPage : public Screen {
    Q_OBJECT
public:
    DepartmentPickerPage(QString county, QSet<QString> initialSelection, QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    const QSet<QString>& selected() const { return m_selected; }
    const QList<DeptRow>& rows() const { return m_rows; }
    QLineEdit* searchField() const { return m_search; }
    void toggle(const QString& code);

private:
    QCoro::Task<void> load();
    void rebuild();
    void showRows();

    QString m_county;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<DeptRow> m_rows;
    QSet<QString> m_selected;

    QStackedWidget* m_stack = nullptr;
    FilterBanner* m_errorBox = nullptr;
    QLineEdit* m_search = nullptr;
    QVBoxLayout* m_cards = nullptr;
    QList<LinkRow*> m_cardWidgets;
};
