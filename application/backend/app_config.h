#pragma once

#include <QString>

// Addresses, mail links and texts of the deployment in use, derived on every read so that a
// change of deployment takes effect at once.
class AppConfig {
public:
    static QString apiBase();
    static QString scannerBase();
    static QString scannerApiKey();
    static QString shortCode();
    static QString supportEmail();
    static QString legalName();
    static QString marketingDescription();
    static QString siteUrl();
    static QString supportUrl();
    static QString shopUrl();
    static QString termsUrl();
    static QString privacyUrl();
    static QString portalUrl();
    static QString recruitUrl();
    static QString donateUrl();
    static QString applicationsUrl();
    static bool isDemoDeployment();
    static bool supportsStoreFeatures() { return !isDemoDeployment(); }
    static bool usesCustomSplashPhotos() { return !isDemoDeployment(); }
    static QString splashCreditLine();
    static QString splashOwnerLine();
    static QString adInquirySubject();
    static QString adInquiryUrl();
    static QString reviewFeedbackSubject();
    static QString reviewFeedbackUrl();

    // Turns a link text typed by an administrator into an address that can be opened.
    static QString normalizeSiteUrl(const QString& text);

private:
    static QString sitePage(const QString& path);
    static QString mailLink(const QString& subject);
};
