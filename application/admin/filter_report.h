#pragma once

#include "admin/admin_requests.h"
#include "admin/filter_report_models.h"
#include "shell/app_services.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class PaintedList;
class ProgressButton;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SwitchTile;
template <typename Row> class PaintedRows;

// One user's line of the report, keyed by its place in the answer.
struct FilterRowEntry {
    int index = 0;
    FilterReport::RowLine line;

    bool operator==(const FilterRowEntry&) const = default;
};

// The Filter Report tab (administrators): picks one of the recent incidents and shows the
// backend's dry-run answer of whom it would reach, with per-user lines on request. Nothing is
// sent to anyone. The lines are a painted list: thousands of them cost what the window shows.
class FilterReportPage : public Screen {
    Q_OBJECT
public:
    explicit FilterReportPage(const AppServices& services, QWidget* parent = nullptr);

    QCoro::Task<> loadRecentIncidents();
    QCoro::Task<> run();

    bool isLoadingRecents() const { return m_loadingRecents; }
    bool isRunning() const { return m_running; }
    std::optional<qint64> selectedId() const { return m_selectedId; }
    const QList<RecentIncidentChoice>& recents() const { return m_recents; }
    void select(qint64 id);
    void setIncludeRows(bool on);
    PaintedList* listView() const { return m_list; }

private:
    void buildControls();
    void render();
    void renderReport();

    AppServices m_services;
    bool m_includeRows = false;
    bool m_running = false;
    bool m_loadingRecents = false;
    // The last load of the recent incidents failed: that none are there is not known.
    bool m_recentsFailed = false;
    AdminRequests m_requests;
    std::optional<Json> m_report;
    QList<RecentIncidentChoice> m_recents;
    std::optional<qint64> m_selectedId;

    PaintedList* m_list = nullptr;
    PaintedRows<FilterRowEntry>* m_rows = nullptr;
    QWidget* m_noChoices = nullptr;
    QLabel* m_noChoicesText = nullptr;
    ProgressButton* m_loadRecent = nullptr;
    QWidget* m_choices = nullptr;
    QComboBox* m_combo = nullptr;
    QToolButton* m_refreshRecents = nullptr;
    QLabel* m_subtitle = nullptr;
    ProgressButton* m_runButton = nullptr;
    SwitchTile* m_includeSwitch = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_errorPanel = nullptr;
    QWidget* m_reportPanel = nullptr;
    QLabel* m_incidentLine = nullptr;
    QLabel* m_typeLine = nullptr;
    QList<QLabel*> m_summaryValues;
    QList<QLabel*> m_summaryLabels;
    QLabel* m_rowsHeading = nullptr;
};
