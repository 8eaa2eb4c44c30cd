/*
 * Decides whether an address may carry the session token and adds it if so. authenticatedUri
 * compares the address's host with roots taken from the current deployment, and only then calls
 * withTokenQuery; otherwise the address goes back without an added token. The roots are worked out
 * anew on each check, so a change of deployment counts from the next call.
 */
#include "admin/applications_link.h"

#include "backend/nelvo_deployments.h"

#include <QUrlQuery>

namespace ApplicationsLink {

QStringList trustedAuthHostRoots(const NelvoDeploymentStore& deployments)
{
    const auto deployment = deployments.current();
    QStringList roots;
    for (const auto& address : {deployment.apiBaseURLString, deployment.scannerBaseURLString,
                                deployment.siteWWWURLString, deployment.portalURLString}) {
        // An address without a scheme parses with no host and is skipped.
        auto host = QUrl(address).host().trimmed().toLower();
        if (host.isEmpty()) {
            continue;
        }
        if (host.startsWith(QStringLiteral("www."))) {
            host = host.mid(4);
        }
        // The second emptiness check matters: an empty root would make the suffix test in
        // isTrustedAuthHost accept a host ending in a dot.
        if (!host.isEmpty() && !roots.contains(host)) {
            roots << host;
        }
    }
    return roots;
}

bool isTrustedAuthHost(const QString& host, const NelvoDeploymentStore& deployments)
{
    const auto h = host.trimmed().toLower();
    if (h.isEmpty()) {
        return false;
    }
    for (const auto& root : trustedAuthHostRoots(deployments)) {
        // The dot before the root keeps look-alikes out: for root "a.b", "x.a.b" passes and "xa.b"
        // does not.
        if (h == root || h == QStringLiteral("www.") + root ||
            h.endsWith(QStringLiteral(".") + root)) {
            return true;
        }
    }
    return false;
}

QUrl authenticatedUri(const QString& address, const QString& sessionToken,
                      const NelvoDeploymentStore& deployments)
{
    const auto token = sessionToken.trimmed();
    QUrl url(address);
    if (token.isEmpty() || !isTrustedAuthHost(url.host(), deployments)) {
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
    // Encoded beforehand because QUrlQuery leaves a "+" as it is, which many servers read as a
    // space; "a+b" goes out as "a%2Bb".
    query.addQueryItem(QStringLiteral("token"),
                       QString::fromLatin1(QUrl::toPercentEncoding(token)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

} // namespace ApplicationsLink
