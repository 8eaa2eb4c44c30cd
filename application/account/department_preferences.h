#pragma once

#include "account/preference_filters.h"
#include "account/preference_page.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QHash>
#include <QStringList>
#include <optional>

class BusyIndicator;
class FilterBanner;
class LinkRow;
class QLineEdit;
class QVBoxLayout;

// "Departments": the departments that alert the user, chosen county by county; none chosen
// means all of them. "All Departments" saves at once; each save records an analytics event.
class DepartmentPreferencesPage : public FilterPreferencePage {
    Q_OBJECT
public:
    explicit DepartmentPreferencesPage(AppServices services, QWidget* parent = nullptr);

    const QStringList& counties() const { return m_counties; }
    const DepartmentSelection& selection() const { return m_selection; }

    QCoro::Task<void> openCounty(QString county);
    QCoro::Task<void> setAllDepartments();

private:
    QCoro::Task<QList<Json>> fetchRecord(QString token) override;
    void applyRecord(const QList<Json>& replies) override;
    QCoro::Task<Apply> sendRecord(QString token) override;
    QString leaveFailurePrefix() const override;
    bool selectionEqualsSaved() const override { return m_selection == m_savedSelection; }
    int selectedCount() const override;
    void clearSelection() override { m_selection.clear(); }
    void rebuild() override;
    void showCounties();

    QStringList m_counties;
    DepartmentSelection m_selection;
    DepartmentSelection m_savedSelection;
    QHash<QString, LinkRow*> m_rowByCounty;
};

// One county's departments with a search field; closes with the chosen codes ("Save") or with
// nothing (back).
class DepartmentPickerPage : public Screen {
    Q_OBJECT
public:
    DepartmentPickerPage(QString county, QSet<QString> initialSelection, QWidget* parent = nullptr);

    bool isLoading() const;
    const QSet<QString>& selected() const { return m_selected; }
    const QList<DeptRow>& rows() const;
    QLineEdit* searchField() const { return m_search; }
    void toggle(const QString& code);

private:
    void rebuild();
    void showRows();
    void showMatching();

    QString m_county;
    LoadableList<DeptRow>* m_departments = nullptr;
    QSet<QString> m_selected;

    FilterBanner* m_errorBox = nullptr;
    QLineEdit* m_search = nullptr;
    BusyIndicator* m_loadingBar = nullptr;
    QVBoxLayout* m_cards = nullptr;
    QList<LinkRow*> m_cardWidgets;
};
