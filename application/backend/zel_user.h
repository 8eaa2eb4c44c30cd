#pragma once

#include "backend/json_read.h"

#include <QString>
#include <optional>

// The signed-in user as the backend describes it. Immutable; copyWith makes changed copies.
struct ZelUser {
    qint64 id = 0;
    QString login;
    std::optional<qint64> screenName;
    std::optional<QString> realname;
    bool premiumDispatcher = false;
    std::optional<QString> email;
    std::optional<QString> pageremail;
    std::optional<QString> memberSince;
    int userlevel = 1; // 1 Subscriber .. 5 Super Admin
    bool canNavigate = false;
    std::optional<bool> canUseChat;
    bool canUseMediaPortal = false;
    std::optional<bool> sendEmail;
    std::optional<bool> sendPager;
    std::optional<bool> sendPush;
    std::optional<QString> adminToken;

    static ZelUser fromJson(const Json& map);
    Json toJson() const;

    struct Changes {
        std::optional<QString> adminToken;
        std::optional<bool> canUseChat;
        std::optional<bool> canUseMediaPortal;
        std::optional<QString> email;
        std::optional<QString> memberSince;
        std::optional<QString> pageremail;
        std::optional<bool> premiumDispatcher;
        std::optional<QString> realname;
        std::optional<qint64> screenName;
        std::optional<bool> sendEmail;
        std::optional<bool> sendPager;
        std::optional<bool> sendPush;
    };
    // A copy in which each given change replaces its field; id, login, level and the navigate
    // right always stay.
    ZelUser copyWith(const Changes& changes) const;

    // The record the current-user check returns, merged over the one already held.
    static ZelUser mergeServerUser(const ZelUser& server, const std::optional<ZelUser>& stored);

    static QString levelName(int level);

    // The lenient readers, shared with other records.
    static qint64 parseInt(const Json* value);
    static std::optional<QString> parseNullableString(const Json* value);
    static std::optional<bool> parseNullableBool(const Json* value);
    static bool parseBool(const Json* value) { return parseNullableBool(value).value_or(false); }

    bool operator==(const ZelUser&) const = default;
};
