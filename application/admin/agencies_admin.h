#pragma once

// The agency directory editor: list, add, edit and delete the agencies of one kind in one
// county. The rows and their checks live in agency_rows.h.
#include "admin/admin_kit.h"
#include "admin/admin_requests.h"
#include "backend/json_read.h"
#include "shell/app_services.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <memory>
#include <optional>

class Banner;
class FormField;
class PaintedList;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
template <typename Row> class PaintedRows;

// One agency of the directory as read from the server, and what a search reads of it, both in
// UTF-8: a whole state's directory as parsed objects would hold twice the memory, and only the
// cards in view and an edit or delete read an agency again.
struct AgencyEntry {
    // The agency's row (AgencyRows::normalize) as compact JSON text.
    QByteArray row;
    // AgencyRows::searchText of the row.
    QByteArray searched;
};
// The directory of one kind and county: shared by the rows that show it and let go of away from
// the window's thread, a long one taking longer than a frame to free.
using AgencyEntries = std::shared_ptr<const QList<AgencyEntry>>;
AgencyEntries heldAgencyEntries(QList<AgencyEntry> entries);

// One agency as its card shows it, keyed by its place in the directory (a search leaves the
// others' keys as they are).
struct AgencyCardRow {
    int index = 0;
    AgencyEntries entries;
    bool saving = false;
    // The action of this row pressed and waiting for its answer, which keeps the keys.
    QString busyAction;

    const QByteArray& text() const { return (*entries)[index].row; }
    Json agency() const { return Json::parse(text().cbegin(), text().cend()); }
    bool operator==(const AgencyCardRow& other) const
    {
        if (index != other.index || saving != other.saving || busyAction != other.busyAction) {
            return false;
        }
        if (entries == other.entries || !entries || !other.entries) {
            return entries == other.entries;
        }
        return text() == other.text();
    }
};

class AgenciesAdminPage : public Screen {
    Q_OBJECT
public:
    explicit AgenciesAdminPage(const AppServices& services, QWidget* parent = nullptr);

    // `afterChange`: the reload that follows a save or delete, which keeps the success banner
    // reporting that change; any other load clears both banners.
    QCoro::Task<> load(bool afterChange = false);
    QCoro::Task<> openEditor(std::optional<Json> existing = std::nullopt);
    // Whether the row was saved; a refusal is left as the error.
    QCoro::Task<bool> save(Json row, bool editingExisting);
    // `shownAt`: the row's place in the directory shown, whose Delete reads busy meanwhile.
    QCoro::Task<> confirmDelete(Json row, int shownAt = -1);
    QCoro::Task<> deleteAgency(Json row, int shownAt = -1);
    void chooseKind(const QString& kind);
    void chooseCounty(const QString& county);

    QComboBox* countyBox() const { return m_county; }
    QLineEdit* searchField() const { return m_search; }
    // Rows of a long directory being made off the window's thread, to be shown when they are.
    int rowBuildsUnderWay() const { return m_rowBuilds; }

private:
    // What the rows are made from; equal inputs make the rows shown already.
    struct RowInputs {
        AgencyEntries entries;
        QString query;
        bool saving = false;
        int busyIndex = -1;
        QString busyAction;

        bool operator==(const RowInputs&) const = default;
    };

    // Saves the row edited in the dialog; the refusal's text when it was not saved.
    static QCoro::Task<std::optional<QString>> saveEdited(QPointer<AgenciesAdminPage> page,
                                                          Json row, bool editingExisting);
    void render();
    // Shows the rows of the directory that match the search: a short directory's in this turn,
    // a long one's made and compared on another thread.
    void showRows(RowInputs inputs);
    QCoro::Task<> showRowsOffThread(RowInputs inputs, quint64 generation);
    void rowsShown();
    // A refusal of the screen's own: the error, and no earlier success left beside it.
    void showError(const QString& text);
    QString token() const;
    // Level 4 and more add, edit and delete.
    bool canManage() const;

    AppServices m_services;
    QString m_kind = QStringLiteral("fire");
    QString m_countyName;
    QString m_query;
    bool m_loading = true;
    bool m_saving = false;
    // The row whose Delete waits for its answer (-1: none).
    int m_busyIndex = -1;
    AdminRequests m_requests;
    AgencyEntries m_entries;
    // The last load failed: the agencies shown are not the directory as the server has it.
    bool m_loadFailed = false;
    std::optional<RowInputs> m_shownInputs;
    quint64 m_rowsGeneration = 0;
    int m_rowBuilds = 0;

    QToolButton* m_refresh = nullptr;
    QToolButton* m_add = nullptr;
    QList<QPushButton*> m_kindButtons;
    QComboBox* m_county = nullptr;
    QLineEdit* m_search = nullptr;
    AdminKit::StatusBanners m_banners;
    QStackedWidget* m_listArea = nullptr;
    QWidget* m_progress = nullptr;
    PaintedList* m_list = nullptr;
    QLabel* m_empty = nullptr;
    PaintedRows<AgencyCardRow>* m_cards = nullptr;
};

// The add/edit dialog. "Save" sends the row through `send` and stays open, busy, until its
// answer; it closes on success only, so nothing typed is lost to a missing name or a refusal
// (`send` gives the refusal's text, told above the fields).
class AgencyEditorDialog : public Dialog {
    Q_OBJECT
public:
    using Send = std::function<QCoro::Task<std::optional<QString>>(Json row)>;
    AgencyEditorDialog(QWidget* context, const QString& title, const Json& row, Send send);
    // The row as saved, none when cancelled.
    static QCoro::Task<std::optional<Json>> edit(QWidget* context, QString title, Json row,
                                                 Send send);

    FormField* field(const char* key) const;

private:
    QCoro::Task<> trySave();
    void tell(const QString& problem);

    Json m_row;
    Send m_send;
    QList<std::pair<const char*, FormField*>> m_fields;
    Banner* m_problem = nullptr;
};
