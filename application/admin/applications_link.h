#pragma once

// Where the applications report opens and whether it may carry the session token: only the
// deployment's own hosts (and their sub-domains) ever receive it.
#include <QString>
#include <QStringList>
#include <QUrl>

class NelvoDeploymentStore;

namespace ApplicationsLink {

// The hosts of the API base, the scanner base, the site and the portal of the deployment in
// use: lower case, without a leading "www.", without repeats.
QStringList trustedAuthHostRoots(const NelvoDeploymentStore& deployments);
bool isTrustedAuthHost(const QString& host, const NelvoDeploymentStore& deployments);
// The address with the session token (trimmed; none when empty) added as "token" when the host
// is trusted and the address carries no token of its own.
QUrl authenticatedUri(const QString& address, const QString& token,
                      const NelvoDeploymentStore& deployments);
// The address with `token` added as its "token" query item, percent-encoded.
QUrl withTokenQuery(QUrl url, const QString& token);

} // namespace ApplicationsLink
