#pragma once

#include "backend/json_read.h"
#include "backend/zel_user.h"

#include <QString>
#include <optional>

// The three profile fields the account page edits.
struct ProfileFields {
    QString realName;
    QString email;
    QString smsAddress;

    // The fields of a profile answer: its "user" map, else its "profile" map, else itself.
    static ProfileFields fromAnswer(const Json& answer);
    // The body a save sends; all three keys always.
    Json toJson() const;

    bool operator==(const ProfileFields&) const = default;
};

// The user after a profile save: the base record with the sent fields, then whatever the
// server's "user" or "profile" map says over it.
ZelUser mergeSavedProfile(const ZelUser& base, const ProfileFields& sent, const Json& answer);

// What the account page shows about who is signed in. The session user wins over the user the
// page was built with; the stored session fills in what neither has.
struct AccountIdentity {
    std::optional<ZelUser> sessionUser;
    ZelUser pageUser;
    QString legacyLogin;
    qint64 legacyUserId = 0;
    qint64 sessionDispatcherId = 0;

    const ZelUser& record() const { return sessionUser ? *sessionUser : pageUser; }
    int level() const { return record().userlevel; }
    // The level's name; "Dispatcher" for a level outside 1..5.
    static QString levelTitle(int level);
    QString loginId() const;
    QString dispatcherId() const;
    std::optional<qint64> screenName() const;
    QString realName() const;
    bool isPremium() const { return record().premiumDispatcher; }
};
