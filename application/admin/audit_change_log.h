#pragma once

#include "admin/admin_requests.h"
#include "admin/audit_change_log_summary.h"
#include "shell/app_services.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class Banner;
class PaintedList;
class QLabel;
class QToolButton;
template <typename Row> class PaintedRows;

// One card of the change log: the entry's position (the log has no key of its own) and the entry
// as the server sent it, read into its card's texts only when the card is laid out.
struct AuditEntryRow {
    int index = 0;
    Json entry;

    bool operator==(const AuditEntryRow&) const = default;
};

// The Change Log tab (super administrators): the backend's audit log of administrative changes,
// newest as the server orders them, each with a one-line summary of its details. The log is a
// painted list: up to 500 entries cost what the window shows.
class ChangeLogPage : public Screen {
    Q_OBJECT
public:
    explicit ChangeLogPage(const AppServices& services, QWidget* parent = nullptr);

    QCoro::Task<> load();

    bool isLoading() const { return m_loading; }
    const QList<Json>& entries() const { return m_entries; }
    PaintedList* listView() const { return m_list; }

private:
    void render();
    void setEntries(QList<Json> entries);

    AppServices m_services;
    bool m_loading = false;
    AdminRequests m_requests;
    QList<Json> m_entries;
    bool m_entriesChanged = false;

    QToolButton* m_refresh = nullptr;
    PaintedList* m_list = nullptr;
    PaintedRows<AuditEntryRow>* m_rows = nullptr;
    QWidget* m_loadingPanel = nullptr;
    Banner* m_error = nullptr;
    QLabel* m_empty = nullptr;
};
