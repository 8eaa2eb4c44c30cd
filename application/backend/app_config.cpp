#include "backend/app_config.h"

#include "backend/json_read.h"
#include "backend/nelvo_deployment_catalog.h"
#include "backend/nelvo_deployments.h"

#include <QUrl>

namespace {
NelvoDeployment cur()
{
    return NelvoDeploymentStore::I().current();
}
} // namespace

QString AppConfig::apiBase()
{
    return cur().apiBaseURLString;
}
QString AppConfig::scannerBase()
{
    return cur().scannerBaseURLString;
}
QString AppConfig::scannerApiKey()
{
    // Opened on first use rather than at start.
    return NelvoDeploymentStore::I().currentScannerKey();
}
QString AppConfig::shortCode()
{
    return cur().shortCode;
}
QString AppConfig::supportEmail()
{
    return cur().supportEmail;
}
QString AppConfig::legalName()
{
    return cur().organizationName;
}
QString AppConfig::marketingDescription()
{
    return cur().marketingDescription;
}
QString AppConfig::siteUrl()
{
    return cur().siteWWWURLString;
}
QString AppConfig::termsUrl()
{
    return cur().termsURLString;
}
QString AppConfig::privacyUrl()
{
    return cur().privacyURLString;
}
QString AppConfig::portalUrl()
{
    return cur().portalURLString;
}
QString AppConfig::recruitUrl()
{
    return cur().recruitURLString;
}
QString AppConfig::donateUrl()
{
    return cur().donateURLString;
}

QString AppConfig::applicationsUrl()
{
    return apiBase() + QStringLiteral("/dispatcher_applications_report.php?status=all");
}

bool AppConfig::isDemoDeployment()
{
    return cur().id == NelvoDeploymentStore::demoId;
}

QString AppConfig::sitePage(const QString& path)
{
    const auto site = siteUrl();
    if (site.isEmpty()) {
        return path;
    }
    return QUrl(site).resolved(QUrl(path)).toString();
}

QString AppConfig::supportUrl()
{
    return sitePage(QStringLiteral("/v2/support.php"));
}
QString AppConfig::shopUrl()
{
    return sitePage(QStringLiteral("/v2/shop.php"));
}

QString AppConfig::splashCreditLine()
{
    return usesCustomSplashPhotos() ? QStringLiteral("Digital Patches Courtesy of ONDREL")
                                    : QString();
}

QString AppConfig::splashOwnerLine()
{
    const auto d = cur();
    if (d.id == NelvoDeploymentStore::demoId) {
        return QStringLiteral("Built exclusively for Demo Purposes Only");
    }
    if (d.id == NelvoDeploymentStore::productionId) {
        return QStringLiteral("Built Exclusively for ") + nelvoCompanyFullName();
    }
    return QStringLiteral("Built Exclusively for ") + d.organizationName;
}

QString AppConfig::mailLink(const QString& subject)
{
    QString encoded = subject;
    encoded.replace(QLatin1Char(' '), QStringLiteral("%20"));
    return QStringLiteral("mailto:") + supportEmail() + QStringLiteral("?subject=") + encoded;
}

QString AppConfig::adInquirySubject()
{
    return shortCode() + QStringLiteral(" Advertising Inquiry");
}
QString AppConfig::adInquiryUrl()
{
    return mailLink(adInquirySubject());
}
QString AppConfig::reviewFeedbackSubject()
{
    return shortCode() + QStringLiteral(" App Feedback");
}
QString AppConfig::reviewFeedbackUrl()
{
    return mailLink(reviewFeedbackSubject());
}

QString AppConfig::normalizeSiteUrl(const QString& text)
{
    QString t = JsonRead::trim(text);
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
    if (t.contains(QLatin1Char('@')) && !t.contains(QLatin1Char(' ')) &&
        !t.contains(QLatin1Char('/'))) {
        return QStringLiteral("mailto:") + t;
    }
    if (!l.startsWith(QStringLiteral("www.")) && t.startsWith(QLatin1Char('/'))) {
        return siteUrl() + t;
    }
    return QStringLiteral("https://") + t;
}
