#pragma once

#include "backend/zel_user.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class Screen;
struct AppServices;

// Keys of the pages that screens open by name (not tabs), so that the screen opening one does not
// depend on the area that builds it.
namespace PageKeys {
inline const QString admin = QStringLiteral("admin");
inline const QString transcriptionReview = QStringLiteral("transcription_review");
inline const QString facebookInviteReview = QStringLiteral("facebook_invite_review");
// The submit form started from a scanner call; its argument "call" holds the ScannerCall.
inline const QString submitForCall = QStringLiteral("submit_for_call");
} // namespace PageKeys

// What a page is made from: the services of the running program, the signed-in user, and what
// the opening screen hands over (empty for a tab).
struct PageContext {
    const AppServices& services;
    const ZelUser& user;
    QVariantMap arguments = {};
};

// Tab key → page factory. Each area adds its pages through its own register function, called
// once at start; a later registration for a key replaces the earlier one, so an area's real
// page takes over from the placeholder registered before it. The tab shell knows no page class.
class PageRegistry {
public:
    using Factory = std::function<Screen*(const PageContext&)>;

    void add(const QString& key, Factory factory);
    bool contains(const QString& key) const { return m_factories.contains(key); }
    // Every key registered.
    QStringList keys() const { return m_factories.keys(); }
    // A new page for the key; nullptr for a key nobody registered.
    Screen* build(const QString& key, const PageContext& context) const;

private:
    QHash<QString, Factory> m_factories;
};
