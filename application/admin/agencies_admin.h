#pragma once

// The agency directory editor: list, add, edit and delete the agencies of one kind in one
// county. The rows and their checks live in agency_rows.h.
#include "admin/admin_kit.h"
#include "admin/admin_requests.h"
#include "backend/json_read.h"
#include "shell/app_services.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QList>
#include <optional>

class AgencyCard;
class CardListView;
class FormField;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
template <typename Row, typename Card> class CardList;

// One agency as its card shows it, keyed by its place in the list.
struct AgencyCardRow {
    int index = 0;
    Json agency;
    bool saving = false;

    bool operator==(const AgencyCardRow&) const = default;
};

class AgenciesAdminPage : public Screen {
    Q_OBJECT
public:
    explicit AgenciesAdminPage(const AppServices& services, QWidget* parent = nullptr);

    // `afterChange`: the reload that follows a save or delete, which keeps the success banner
    // reporting that change; any other load clears both banners.
    QCoro::Task<> load(bool afterChange = false);
    QCoro::Task<> openEditor(std::optional<Json> existing = std::nullopt);
    QCoro::Task<> save(Json row, bool editingExisting);
    QCoro::Task<> confirmDelete(Json row);
    QCoro::Task<> deleteAgency(Json row);
    void chooseKind(const QString& kind);
    void chooseCounty(const QString& county);

    const QList<Json>& rows() const { return m_rows; }
    QComboBox* countyBox() const { return m_county; }
    QLineEdit* searchField() const { return m_search; }

private:
    void render();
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
    AdminRequests m_requests;
    QList<Json> m_rows;

    QToolButton* m_refresh = nullptr;
    QToolButton* m_add = nullptr;
    QList<QPushButton*> m_kindButtons;
    QComboBox* m_county = nullptr;
    QLineEdit* m_search = nullptr;
    AdminKit::StatusBanners m_banners;
    QStackedWidget* m_listArea = nullptr;
    QWidget* m_progress = nullptr;
    CardListView* m_list = nullptr;
    CardList<AgencyCardRow, AgencyCard>* m_cards = nullptr;
};

// The add/edit dialog. "Save" closes it only with an agency name, so nothing typed is lost to a
// missing name.
class AgencyEditorDialog : public Dialog {
    Q_OBJECT
public:
    AgencyEditorDialog(QWidget* context, const QString& title, const Json& row);
    // The edited row when saved, none when cancelled.
    static QCoro::Task<std::optional<Json>> edit(QWidget* context, QString title, Json row);

    FormField* field(const char* key) const;

private:
    void trySave();

    Json m_row;
    QList<std::pair<const char*, FormField*>> m_fields;
    QLabel* m_problem = nullptr;
};
