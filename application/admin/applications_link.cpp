#include "admin/applications_link.h"

#include "backend/app_config.h"
#include "backend/app_session.h"
#include "backend/nelvo_deployments.h"

#include <QUrlQuery>

namespace ApplicationsLink {

QStringList trustedAuthHostRoots()
{
    const auto deployment = NelvoDeploymentStore::I().current();
    QStringList roots;
    for (const auto& address : {deployment.apiBaseURLString, deployment.scannerBaseURLString,
                                deployment.siteWWWURLString, AppConfig::portalUrl()}) {
        auto host = QUrl(address).host().trimmed().toLower();
        if (host.isEmpty()) {
            continue;
        }
        if (host.startsWith(QStringLiteral("www."))) {
            host = host.mid(4);
        }
        if (!host.isEmpty() && !roots.contains(host)) {
            roots << host;
        }
    }
    return roots;
}

bool isTrustedAuthHost(const QString& host)
{
    const auto h = host.trimmed().toLower();
    if (h.isEmpty()) {
        return false;
    }
    for (const auto& root : trustedAuthHostRoots()) {
        if (h == root || h == QStringLiteral("www.") + root ||
            h.endsWith(QStringLiteral(".") + root)) {
            return true;
        }
    }
    return false;
}

QUrl authenticatedUri(const QString& address)
{
    const auto token = AppSession::I().token().value_or(QString()).trimmed();
    QUrl url(address);
    if (token.isEmpty() || !isTrustedAuthHost(url.host())) {
        return url;
    }
    if (QUrlQuery(url).hasQueryItem(QStringLiteral("token"))) {
        return url;
    }
    return withTokenQuery(url, token);
}

QUrl withTokenQuery(QUrl url, const QString& token)
{
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("token"),
                       QString::fromLatin1(QUrl::toPercentEncoding(token)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

} // namespace ApplicationsLink
