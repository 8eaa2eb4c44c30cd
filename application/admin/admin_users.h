#pragma once

// What the user administration screen decides without a widget: who may use it, the editor's
// values and how they change, and the request a save sends.
#include "backend/admin_models.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <variant>

class AppSession;

namespace AdminUsers {

inline const QString allTypes = QStringLiteral("ALL");

// The signed-in user's administration token, trimmed; "" when signed out or without one.
QString adminToken(const AppSession& session);
// Level 4 or more and an administration token.
bool canUseAdmin(const AppSession& session);
// Level 5: premium, scanner access and the tone review.
bool canManagePremium(const AppSession& session);
int sessionLevel(const AppSession& session);
qint64 sessionUserId(const AppSession& session);

int clampLevel(qint64 level);
QString levelLabel(int level);

// Trimmed, blanks and repeats dropped, sorted by lower-case form.
QStringList sortedList(const QStringList& names);
// The type selection as sent: ["ALL"] when empty or when "ALL" is among them.
QStringList normalizedTypeNames(const QStringList& types);
// Split at ",", pieces trimmed, blanks and repeats dropped, in order of appearance.
QStringList parseCsvSet(const QString& text);
QString deptSummary(const QStringList& departments);
QString typeSummary(const QStringList& types);
// One tick or untick in a picker's working set. In type mode "ALL" excludes every other type.
QStringList toggleValue(QStringList working, const QString& value, bool typeMode);
// What the type picker's "Done" leaves: nothing or "ALL" with others both mean every type.
QStringList typesFromPicker(const QStringList& chosen);

// The first "Exception: " removed, wherever it stands.
QString withoutException(QString text);

// The tone review page under the API base, with the session token; none below level 5 or
// without a token.
std::optional<QUrl> toneReviewUri(const AppSession& session, const QString& apiBase);

} // namespace AdminUsers

// The user editor's values and their rules. The text fields are written by the screen through
// the setters, which mark the editor changed; bind() loads a row without marking it.
class AdminUserEditor {
public:
    const std::optional<AdminUserRow>& selected() const { return m_selected; }
    bool hasSelection() const { return m_selected.has_value(); }
    bool isNew() const { return m_selected && m_selected->userId == 0; }
    bool isDirty() const { return m_dirty; }
    void markDirty() { m_dirty = true; }

    void bind(const AdminUserRow& row);
    // Binds a row that came back from a save: a flag the row does not state is taken from what
    // that save sent, so the next save sends it again instead of dropping or zeroing it.
    void bindSaved(AdminUserRow row, const AdminSaveUserRequest& sent);
    void beginNewUser();
    void clear();

    QString login, realName, email, cell, password;
    void setLogin(const QString& text);
    void setRealName(const QString& text);
    void setEmail(const QString& text);
    void setCell(const QString& text);
    void setPassword(const QString& text);

    int level() const { return m_level; }
    bool canNavigate() const { return m_canNavigate; }
    bool sendEmail() const { return m_sendEmail; }
    bool premiumDispatcher() const { return m_premiumDispatcher; }
    bool canUseMediaPortal() const { return m_canUseMediaPortal; }
    const QStringList& departments() const { return m_departments; }
    const QStringList& types() const { return m_types; }

    // The level drop-down: a level of 2 or more also grants scanner access.
    void chooseLevel(int level);
    void setCanNavigate(bool on);
    void setSendEmail(bool on);
    void setPremiumDispatcher(bool on);
    // Scanner access cannot be switched off for level 2 or more.
    void setVoxlaneAccess(bool on);
    bool voxlaneShownOn() const { return m_canUseMediaPortal || m_level >= 2; }
    // Shown for levels 1 and 2 only: on is level 2, off level 1.
    bool allowDispatchingShown() const { return m_level == 1 || m_level == 2; }
    void setAllowDispatching(bool on);
    void setDepartments(const QStringList& departments);
    void setTypes(const QStringList& types);

    // The save for a session of `sessionLevel`, or the text that refuses it.
    std::variant<AdminSaveUserRequest, QString> saveRequest(int sessionLevel) const;

private:
    std::optional<AdminUserRow> m_selected;
    bool m_cellEdited = false;
    int m_level = 1;
    bool m_canNavigate = false;
    bool m_sendEmail = true;
    bool m_premiumDispatcher = false;
    bool m_canUseMediaPortal = false;
    QStringList m_departments;
    QStringList m_types{AdminUsers::allTypes};
    bool m_dirty = false;
};
