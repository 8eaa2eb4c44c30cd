#pragma once

#include "backend/json_read.h"

#include <QString>
#include <QStringList>
#include <optional>

// One row of the user administration list.
struct AdminUserRow {
    qint64 userId = 0;
    std::optional<QString> login{};
    QString username{};
    std::optional<QString> realname{};
    std::optional<QString> screenName{};
    std::optional<QString> email{};
    std::optional<QString> pagerEmail{};
    std::optional<QString> cellPhone{};
    std::optional<QString> notificationsFrom{}; // department names, comma-separated
    std::optional<QString> notificationTypes{}; // incident types, comma-separated
    qint64 userlevel = 1;
    bool canNavigate = false;
    bool sendEmail = false;
    bool premiumDispatcher = false;
    bool canUseMediaPortal = false; // the scanner right
    // The flags exactly as the server sent them (none when absent), so that an edit that has no
    // control for them can send them back unchanged.
    std::optional<bool> sendPager{};
    std::optional<bool> mediaPortalFlag{};

    // Never fails: every field has a value for any input.
    static AdminUserRow fromJson(const Json& j);
    // Absent or null false; a flag itself; an integer only 1; a text "1", "true" or "yes" in
    // any case with blanks around it.
    static bool b(const Json* value);

    QString displayName() const;
    QString effectiveLogin() const;

    bool operator==(const AdminUserRow&) const = default;
};

// The user administration save, by field.
struct AdminSaveUserRequest {
    std::optional<qint64> userId{}; // none for a new user
    QString username{};
    qint64 userlevel = 1;
    bool canNavigate = false;
    bool sendEmail = false;
    // Both sent only when given: a flag the administrator neither saw nor changed is left as
    // the server holds it.
    std::optional<bool> canUseMediaPortal{};
    std::optional<bool> sendPager{};
    std::optional<bool> premiumDispatcher{};
    QString realname{};
    QString email{};
    QString pagerEmail{};
    QString notificationsFrom{};
    QStringList notificationTypes{};
    std::optional<QString> password{};

    // Trimmed, blanks dropped, de-duplicated, sorted by code unit, joined with ",".
    QString joinedNotificationTypes() const;
};

// Push-delivery diagnostics, optionally for one user or incident, optionally sending a test.
struct PushDiagnosticsRequest {
    std::optional<qint64> userId{};
    std::optional<qint64> incidentId{};
    bool sendTest = false;
};
