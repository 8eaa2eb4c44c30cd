/*
 * Holds the rules of user administration apart from any widget. The free functions read rights
 * from the session and normalise department and type lists; the editor uses them to move a user
 * row through its edit cycle. bind() copies a row into the fields, the setters change them and
 * mark the editor dirty, and saveRequest() checks them and builds what is sent. The row as loaded
 * stays in m_selected throughout, because some values are sent back from it rather than from the
 * fields.
 */
#include "admin/admin_users.h"

#include "admin/applications_link.h"
#include "backend/app_session.h"

#include <QSet>
#include <algorithm>

namespace AdminUsers {

// A token made only of spaces comes back empty, so canUseAdmin() treats it like a missing one.
QString adminToken(const AppSession& session)
{
    const auto& user = session.user();
    if (!user || !user->adminToken) {
        return {};
    }
    return user->adminToken->trimmed();
}

bool canUseAdmin(const AppSession& session)
{
    return session.canAdmin() && !adminToken(session).isEmpty();
}

// Signed out counts as level 1, the lowest, so the checks for level 5 fail without a separate
// test.
int sessionLevel(const AppSession& session)
{
    const auto& user = session.user();
    return user ? user->userlevel : 1;
}

qint64 sessionUserId(const AppSession& session)
{
    const auto& user = session.user();
    return user ? user->id : 0;
}

bool canManagePremium(const AppSession& session)
{
    return sessionLevel(session) >= 5;
}

int clampLevel(qint64 level)
{
    // Clamped before it is narrowed to int: 4294967297 gives 5, while narrowing first would wrap
    // it to 1.
    return int(std::clamp<qint64>(level, 1, 5));
}

QString levelLabel(int level)
{
    static const QStringList names = {
        QStringLiteral("Subscriber"), QStringLiteral("Dispatcher Trainee"),
        QStringLiteral("Dispatcher"), QStringLiteral("Admin"), QStringLiteral("Super Admin")};
    // The clamp also keeps the index within the five names: level 0 reads as "1 — Subscriber" and
    // level 9 as "5 — Super Admin".
    const int l = clampLevel(level);
    return QString::number(l) + QStringLiteral(" — ") + names.at(l - 1);
}

namespace {
// Keeps the first of each repeated name, in input order. The comparison is case-sensitive, so
// "Fire" and "fire" both stay.
QStringList trimmedUnique(const QStringList& names)
{
    QStringList out;
    QSet<QString> seen;
    for (const auto& name : names) {
        const auto t = name.trimmed();
        if (!t.isEmpty() && !seen.contains(t)) {
            seen.insert(t);
            out << t;
        }
    }
    return out;
}

void sortByLowerCase(QStringList& names)
{
    // Names that differ only in case compare as equal here, and the stable sort leaves them in
    // their input order.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
}
} // namespace

QStringList sortedList(const QStringList& names)
{
    auto out = trimmedUnique(names);
    sortByLowerCase(out);
    return out;
}

QStringList normalizedTypeNames(const QStringList& types)
{
    auto out = trimmedUnique(types);
    // Tested after trimming, so " ALL " counts as every type, while "all" is an ordinary name.
    if (out.isEmpty() || out.contains(allTypes)) {
        return {allTypes};
    }
    sortByLowerCase(out);
    return out;
}

// For example, " EMS,,Fire ,EMS" gives "EMS" and "Fire".
QStringList parseCsvSet(const QString& text)
{
    return trimmedUnique(text.split(u','));
}

// Counts after trimming and removing repeats, so "EMS" and "EMS " together show as the single name
// "EMS". An empty selection stands for all departments.
QString deptSummary(const QStringList& departments)
{
    const auto names = sortedList(departments);
    if (names.isEmpty()) {
        return QStringLiteral("All departments");
    }
    if (names.size() == 1) {
        return names.first();
    }
    return QString::number(names.size()) + QStringLiteral(" departments selected");
}

QString typeSummary(const QStringList& types)
{
    const auto names = normalizedTypeNames(types);
    if (names == QStringList{allTypes}) {
        return QStringLiteral("All incident types");
    }
    if (names.size() == 1) {
        return names.first();
    }
    return QString::number(names.size()) + QStringLiteral(" incident types selected");
}

// In type mode, ticking "Fire" while "ALL" is set leaves only "Fire". Unticking it again leaves an
// empty list, which typesFromPicker() turns back into "ALL".
QStringList toggleValue(QStringList working, const QString& value, bool typeMode)
{
    const auto v = value.trimmed();
    if (v.isEmpty()) {
        return working;
    }
    if (typeMode && v == allTypes) {
        return {allTypes};
    }
    if (typeMode) {
        working.removeAll(allTypes);
    }
    if (working.contains(v)) {
        working.removeAll(v);
    } else {
        working << v;
    }
    return working;
}

QStringList typesFromPicker(const QStringList& chosen)
{
    if (chosen.isEmpty() || chosen.contains(allTypes)) {
        return {allTypes};
    }
    return chosen;
}

QString withoutException(QString text)
{
    const auto marker = QStringLiteral("Exception: ");
    if (const auto at = text.indexOf(marker); at >= 0) {
        text.remove(at, marker.size());
    }
    return text;
}

std::optional<QUrl> toneReviewUri(const AppSession& session, const QString& apiBase)
{
    const auto token = session.bearerToken();
    if (token.isEmpty() || sessionLevel(session) < 5) {
        return std::nullopt;
    }
    return ApplicationsLink::withTokenQuery(QUrl(apiBase + QStringLiteral("/tone_review.php")),
                                            token);
}

} // namespace AdminUsers

using namespace AdminUsers;

// Writes the fields directly instead of through the setters, which would mark the editor dirty and
// the cell field as edited.
void AdminUserEditor::bind(const AdminUserRow& row)
{
    m_selected = row;
    login = row.effectiveLogin();
    realName = row.realname.value_or(QString()).trimmed();
    email = row.email.value_or(QString()).trimmed();
    // A cell phone that is present but empty still wins over the pager address; only an absent one
    // falls back to it.
    cell = (row.cellPhone ? *row.cellPhone : row.pagerEmail.value_or(QString())).trimmed();
    m_cellEdited = false;
    password.clear();
    m_level = clampLevel(row.userlevel);
    m_canNavigate = row.canNavigate;
    m_sendEmail = row.sendEmail;
    m_premiumDispatcher = row.premiumDispatcher;
    // Level 2 or more implies scanner access even when the row's own flag is off, matching
    // chooseLevel().
    m_canUseMediaPortal = row.canUseMediaPortal || row.userlevel >= 2;
    m_departments = parseCsvSet(row.notificationsFrom.value_or(QString()));
    m_types = parseCsvSet(row.notificationTypes.value_or(QString()).trimmed());
    if (m_types.isEmpty()) {
        m_types = {allTypes};
    }
    m_dirty = false;
}

void AdminUserEditor::bindSaved(AdminUserRow row, const AdminSaveUserRequest& sent)
{
    if (!row.sendPager) {
        row.sendPager = sent.sendPager;
    }
    // Only a row that leaves the flag unstated takes the sent value. A sent false does not remove
    // access the row already reports.
    if (!row.mediaPortalFlag && sent.canUseMediaPortal) {
        row.mediaPortalFlag = sent.canUseMediaPortal;
        row.canUseMediaPortal = row.canUseMediaPortal || *sent.canUseMediaPortal;
    }
    bind(row);
}

void AdminUserEditor::beginNewUser()
{
    AdminUserRow row;
    // An id of 0 is what isNew() looks for; saveRequest() then demands a password and sends no id.
    row.userId = 0;
    row.login = QString();
    row.username = QString();
    row.notificationsFrom = QString();
    row.notificationTypes = allTypes;
    row.userlevel = 1;
    row.sendEmail = true;
    // A new account starts without text-message alerts and without scanner access.
    row.sendPager = false;
    row.mediaPortalFlag = false;
    bind(row);
}

// The field values stay as they were; dropping the row is enough for saveRequest() to refuse.
void AdminUserEditor::clear()
{
    m_selected.reset();
    m_dirty = false;
}

void AdminUserEditor::setLogin(const QString& text)
{
    login = text;
    m_dirty = true;
}
void AdminUserEditor::setRealName(const QString& text)
{
    realName = text;
    m_dirty = true;
}
void AdminUserEditor::setEmail(const QString& text)
{
    email = text;
    m_dirty = true;
}
void AdminUserEditor::setCell(const QString& text)
{
    cell = text;
    // Records that the user typed here, which lets saveRequest() replace the stored pager address.
    m_cellEdited = true;
    m_dirty = true;
}
void AdminUserEditor::setPassword(const QString& text)
{
    password = text;
    m_dirty = true;
}

void AdminUserEditor::chooseLevel(int level)
{
    m_level = clampLevel(level);
    // Works one way only: going from level 3 back to 1 leaves scanner access on until it is
    // switched off.
    if (m_level >= 2) {
        m_canUseMediaPortal = true;
    }
    m_dirty = true;
}

void AdminUserEditor::setCanNavigate(bool on)
{
    m_canNavigate = on;
    m_dirty = true;
}

void AdminUserEditor::setSendEmail(bool on)
{
    m_sendEmail = on;
    m_dirty = true;
}

void AdminUserEditor::setPremiumDispatcher(bool on)
{
    m_premiumDispatcher = on;
    m_dirty = true;
}

void AdminUserEditor::setVoxlaneAccess(bool on)
{
    m_canUseMediaPortal = m_level < 2 ? on : true;
    m_dirty = true;
}

void AdminUserEditor::setAllowDispatching(bool on)
{
    // Sets the level outright, so a level 4 user would drop to 2 or 1; the switch is meant for the
    // levels allowDispatchingShown() accepts.
    m_level = on ? 2 : 1;
    m_dirty = true;
}

void AdminUserEditor::setDepartments(const QStringList& departments)
{
    m_departments = departments;
    m_dirty = true;
}

void AdminUserEditor::setTypes(const QStringList& types)
{
    m_types = typesFromPicker(types);
    m_dirty = true;
}

std::variant<AdminSaveUserRequest, QString> AdminUserEditor::saveRequest(int sessionLevel) const
{
    // An empty text means that no user is selected, as opposed to a refusal with a message to
    // show.
    if (!m_selected) {
        return QString();
    }
    const auto trimmedLogin = login.trimmed();
    const auto trimmedPassword = password.trimmed();
    if (trimmedLogin.isEmpty()) {
        return QStringLiteral("Username/Login is required.");
    }
    // A password of spaces counts as missing. For an existing user a blank one is no error: the
    // request's password is then left unset.
    if (isNew() && trimmedPassword.isEmpty()) {
        return QStringLiteral("Temporary password is required for new users.");
    }
    const bool superAdmin = sessionLevel >= 5;
    AdminSaveUserRequest r;
    if (!isNew()) {
        r.userId = m_selected->userId;
    }
    r.username = trimmedLogin;
    r.userlevel = clampLevel(m_level);
    r.canNavigate = m_canNavigate;
    r.sendEmail = m_sendEmail;
    // The editor has no pager switch: the user's own choice goes back as it was loaded.
    r.sendPager = m_selected->sendPager;
    // Only a super administrator sees and changes scanner access; anyone else sends back what
    // the row held, and nothing when the row did not say.
    r.canUseMediaPortal =
        superAdmin ? std::optional<bool>(m_canUseMediaPortal) : m_selected->mediaPortalFlag;
    // Below level 5 the field is left unset rather than filled with the editor's value.
    if (superAdmin) {
        r.premiumDispatcher = m_premiumDispatcher;
    }
    r.realname = realName.trimmed();
    r.email = email.trimmed();
    // The field shows the cell-phone gateway when the row has one; the stored pager address is
    // replaced only when the administrator typed into the field.
    r.pagerEmail =
        m_cellEdited ? cell.trimmed() : m_selected->pagerEmail.value_or(QString()).trimmed();
    // Departments "Fire", "EMS" and "Fire" are sent as "EMS,Fire". No departments gives an empty
    // text, which bind() reads back as an empty list.
    r.notificationsFrom = sortedList(m_departments).join(u',');
    r.notificationTypes = normalizedTypeNames(m_types);
    if (!trimmedPassword.isEmpty()) {
        r.password = trimmedPassword;
    }
    return r;
}
