#pragma once

// The "Control Panel": administrators search accounts, edit one at a time, create, reset and
// delete them. Every request carries the administration token, never the session token. The
// list of accounts lives in control_panel_user_list.cpp, the editor in
// control_panel_user_editor.cpp, the notification filter pickers in
// control_panel_filter_pickers.cpp, the push diagnostics dialog in push_diagnostics.cpp.
#include "admin/admin_kit.h"
#include "admin/admin_requests.h"
#include "admin/admin_users.h"
#include "shell/app_services.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <optional>

class CardListView;
class FormField;
class FormWatch;
class PageRegistry;
class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class BusyIndicator;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SwitchTile;
class PickerRow;
class ProgressButton;
class UserCard;
template <typename Row, typename Card> class CardList;

// One search result as its card shows it.
struct UserCardRow {
    int index = 0;
    AdminUserRow user;
    bool selected = false;

    bool operator==(const UserCardRow&) const = default;
};

class ControlPanelPage : public Screen {
    Q_OBJECT
public:
    // Below this width of the pane area the list stands above the editor.
    static constexpr int splitWidth = 980;

    explicit ControlPanelPage(const AppServices& services, QWidget* parent = nullptr);

    QCoro::Task<> runSearch();
    QCoro::Task<> confirmAndSave();
    QCoro::Task<> saveCurrent();
    QCoro::Task<> resetPassword();
    QCoro::Task<> confirmDeleteUser();
    // `sent`: the save the row answers, whose flags stand in for those the row leaves out.
    void bindEditor(const AdminUserRow& row, const AdminSaveUserRequest* sent = nullptr);
    void beginNewUser();
    // Another account into the editor, or a new one begun, once edits to the one shown may go.
    QCoro::Task<> openUser(AdminUserRow user);
    QCoro::Task<> openNewUser();

    // Notification filters (control_panel_filter_pickers.cpp).
    QCoro::Task<> loadFilterOptionsIfNeeded();
    QCoro::Task<> openDepartmentPicker();
    QCoro::Task<> openIncidentTypePicker();
    // The 13 counties asked when the server's county list cannot be read.
    static QStringList builtInCounties();

    QCoro::Task<> openPushDiagnostics();
    void openToneReview();

    const AdminUserEditor& editor() const { return m_editor; }
    const QList<AdminUserRow>& users() const { return m_users; }
    bool isBusy() const { return m_loading || m_saving; }
    QLineEdit* searchField() const { return m_search; }
    QScrollArea* listPane() const;
    QScrollArea* editorPane() const { return m_editorScroll; }
    QWidget* paneArea() const { return m_panes; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildGate();
    void buildBody();
    // The list pane (control_panel_user_list.cpp) and the editor pane
    // (control_panel_user_editor.cpp).
    void buildList();
    QWidget* buildEditor();
    void onSearchChanged();
    void arrangePanes();
    // The department picker, or the incident type picker in type mode.
    QCoro::Task<> openFilterPicker(bool typeMode);
    void render();
    void renderList();
    void renderEditor();
    void loadEditorFields();
    // The editor's text fields, each with what it sets in the editor.
    using EditorText = void (AdminUserEditor::*)(const QString&);
    QList<std::pair<FormField*, EditorText>> textFields() const;
    // The text fields changed since Save Changes was pressed, with their text: that save does
    // not send it. Put back over the record the save brings, it stays the form's work.
    QList<std::pair<FormField*, QString>> typedSinceTheSave() const;
    void putBack(const QList<std::pair<FormField*, QString>>& typed);
    void showError(const QString& text);
    // The session's administration token, which every request of the page carries.
    QString adminToken() const;
    bool canUseAdmin() const;

    AppServices m_services;
    AdminUserEditor m_editor;
    QList<AdminUserRow> m_users;
    // The search whose answer is in m_users.
    QString m_loadedQuery;
    bool m_loading = false;
    bool m_saving = false;
    // A save pressed from the keyboard has ended with nothing left to save: Save keeps the keys
    // (pressing it does nothing) until they move on, so the next key stays on the page.
    bool m_saveHoldsKeys = false;
    AdminRequests m_requests;
    QStringList m_departmentOptions;
    QStringList m_typeOptions;
    bool m_loadingFilters = false;
    std::optional<QString> m_filterError;

    ScreenTimer* m_searchDebounce = nullptr;
    QList<QToolButton*> m_barButtons;
    QLineEdit* m_search = nullptr;
    AdminKit::StatusBanners m_banners;
    QWidget* m_panes = nullptr;
    QBoxLayout* m_split = nullptr;
    QFrame* m_divider = nullptr;
    CardListView* m_list = nullptr;
    CardList<UserCardRow, UserCard>* m_userCards = nullptr;
    QScrollArea* m_editorScroll = nullptr;
    QLabel* m_editorHint = nullptr;
    QWidget* m_editorCard = nullptr;
    QLabel* m_heading = nullptr;
    BusyIndicator* m_busy = nullptr;
    FormField* m_loginField = nullptr;
    FormField* m_realNameField = nullptr;
    FormField* m_emailField = nullptr;
    FormField* m_cellField = nullptr;
    FormField* m_passwordField = nullptr;
    QComboBox* m_levelBox = nullptr;
    FormField* m_levelField = nullptr;
    SwitchTile* m_navTile = nullptr;
    SwitchTile* m_emailTile = nullptr;
    SwitchTile* m_voxTile = nullptr;
    SwitchTile* m_premiumTile = nullptr;
    SwitchTile* m_dispatchTile = nullptr;
    PickerRow* m_deptRow = nullptr;
    PickerRow* m_typeRow = nullptr;
    Banner* m_filtersLoading = nullptr;
    Banner* m_filterErrorLabel = nullptr;
    ProgressButton* m_saveButton = nullptr;
    ProgressButton* m_resetButton = nullptr;
    ProgressButton* m_deleteButton = nullptr;
    // The editor's own refusals, below its last button, where they move no button.
    Banner* m_editorRefusal = nullptr;
    // The editor's fields and filters against the account as bound (or a new user's blanks).
    FormWatch* m_form = nullptr;
};

// The pages of user administration, the applications report, the invitation review and the
// agency directory.
void registerUserAndAgencyPages(PageRegistry& pages);
