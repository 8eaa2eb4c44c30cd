/*
 * Answers what the app needs to know about the deployment in use: its addresses, names, contact
 * links and splash texts. The getters ask the store through current() on each call and cache
 * nothing, so a switch of deployment shows at the next call, while a value kept by a caller can go
 * stale. Links are then built from those values by sitePage, mailLink and normalizeSiteUrl. The
 * scanner key is the exception, as it comes from its own store call.
 */
#include "backend/app_config.h"

#include "backend/json_read.h"
#include "backend/nelvo_deployment_catalog.h"
#include "backend/nelvo_deployments.h"

#include <QUrl>

AppConfig AppConfig::ofRunningApp()
{
    return AppConfig(NelvoDeploymentStore::I());
}

NelvoDeployment AppConfig::current() const
{
    return m_store->current();
}

QString AppConfig::apiBase() const
{
    return current().apiBaseURLString;
}
QString AppConfig::scannerBase() const
{
    return current().scannerBaseURLString;
}
QString AppConfig::scannerApiKey() const
{
    // Opened on first use rather than at start.
    return m_store->openCurrentScannerKey();
}
QString AppConfig::shortCode() const
{
    return current().shortCode;
}
QString AppConfig::supportEmail() const
{
    return current().supportEmail;
}
QString AppConfig::legalName() const
{
    return current().organizationName;
}
QString AppConfig::marketingDescription() const
{
    return current().marketingDescription;
}
QString AppConfig::siteUrl() const
{
    return current().siteWWWURLString;
}
QString AppConfig::termsUrl() const
{
    return current().termsURLString;
}
QString AppConfig::privacyUrl() const
{
    return current().privacyURLString;
}
QString AppConfig::portalUrl() const
{
    return current().portalURLString;
}
QString AppConfig::recruitUrl() const
{
    return current().recruitURLString;
}
QString AppConfig::donateUrl() const
{
    return current().donateURLString;
}

QString AppConfig::applicationsUrl() const
{
    // Plain joining: apiBase is expected to have no slash at its end.
    return apiBase() + QStringLiteral("/dispatcher_applications_report.php?status=all");
}

bool AppConfig::isDemoDeployment() const
{
    return current().id == NelvoDeploymentStore::demoId;
}

QString AppConfig::sitePage(const QString& path) const
{
    const auto site = siteUrl();
    // With no site address the bare path comes back, which is not a full URL. Otherwise a path
    // starting with a slash replaces the site's whole path: a site ending in /home gives
    // /v2/shop.php, not /home/v2/shop.php.
    if (site.isEmpty()) {
        return path;
    }
    return QUrl(site).resolved(QUrl(path)).toString();
}

QString AppConfig::supportUrl() const
{
    return sitePage(QStringLiteral("/v2/support.php"));
}
QString AppConfig::shopUrl() const
{
    return sitePage(QStringLiteral("/v2/shop.php"));
}

QString AppConfig::splashCreditLine() const
{
    return usesCustomSplashPhotos() ? QStringLiteral("Digital Patches Courtesy of ONDREL")
                                    : QString();
}

QString AppConfig::splashOwnerLine() const
{
    // One copy is used throughout, so the id tested and the name shown belong to the same
    // deployment.
    const auto d = current();
    if (d.id == NelvoDeploymentStore::demoId) {
        return QStringLiteral("Built exclusively for Demo Purposes Only");
    }
    if (d.id == NelvoDeploymentStore::productionId) {
        return QStringLiteral("Built Exclusively for ") + nelvoCompanyFullName();
    }
    return QStringLiteral("Built Exclusively for ") + d.organizationName;
}

QString AppConfig::mailLink(const QString& subject) const
{
    QString encoded = subject;
    // Only spaces are encoded: "App Feedback" becomes "App%20Feedback". A subject must therefore
    // not contain &, # or %, which have a meaning of their own in a URL.
    encoded.replace(QLatin1Char(' '), QStringLiteral("%20"));
    return QStringLiteral("mailto:") + supportEmail() + QStringLiteral("?subject=") + encoded;
}

QString AppConfig::adInquirySubject() const
{
    return shortCode() + QStringLiteral(" Advertising Inquiry");
}
QString AppConfig::adInquiryUrl() const
{
    return mailLink(adInquirySubject());
}
QString AppConfig::reviewFeedbackSubject() const
{
    return shortCode() + QStringLiteral(" App Feedback");
}
QString AppConfig::reviewFeedbackUrl() const
{
    return mailLink(reviewFeedbackSubject());
}

QString AppConfig::normalizeSiteUrl(const QString& text) const
{
    QString t = JsonRead::trim(text);
    // Runs before the tests below, so the corrected file name reaches full addresses and bare
    // paths alike.
    t.replace(QStringLiteral("dispatcher-application.php"),
              QStringLiteral("dispatcher_application.php"));
    if (t.isEmpty()) {
        return t;
    }
    const auto l = t.toLower();
    if (l.contains(QStringLiteral("://"))) {
        return t;
    }
    if (l.startsWith(QStringLiteral("mailto:")) || l.startsWith(QStringLiteral("tel:")) ||
        l.startsWith(QStringLiteral("sms:"))) {
        return t;
    }
    // Must follow the mailto: test, or text that already has that prefix would be given a second
    // one. A space or slash rules out an address.
    if (t.contains(QLatin1Char('@')) && !t.contains(QLatin1Char(' ')) &&
        !t.contains(QLatin1Char('/'))) {
        return QStringLiteral("mailto:") + t;
    }
    if (!l.startsWith(QStringLiteral("www.")) && t.startsWith(QLatin1Char('/'))) {
        return siteUrl() + t;
    }
    // What remains is taken as a host name. A page on the site needs its leading slash, or its
    // first part would be read as the host.
    return QStringLiteral("https://") + t;
}
