#pragma once

#include <QString>

class NelvoDeploymentStore;
struct NelvoDeployment;

// Addresses, mail links and texts of the deployment in use in a deployment store, derived on
// every read so that a change of deployment takes effect at once. The areas read the store of
// the world they were handed (`AppServices::config()`); the backend client and the stores below
// the areas read the process-wide one (`ofRunningApp()`).
class AppConfig {
public:
    explicit AppConfig(NelvoDeploymentStore& store) : m_store(&store) {}
    // The process-wide deployment store's: never called from an area (check-singletons.sh).
    static AppConfig ofRunningApp();

    QString apiBase() const;
    QString scannerBase() const;
    QString scannerApiKey() const;
    QString shortCode() const;
    QString supportEmail() const;
    QString legalName() const;
    QString marketingDescription() const;
    QString siteUrl() const;
    QString supportUrl() const;
    QString shopUrl() const;
    QString termsUrl() const;
    QString privacyUrl() const;
    QString portalUrl() const;
    QString recruitUrl() const;
    QString donateUrl() const;
    QString applicationsUrl() const;
    bool isDemoDeployment() const;
    bool supportsStoreFeatures() const { return !isDemoDeployment(); }
    bool usesCustomSplashPhotos() const { return !isDemoDeployment(); }
    QString splashCreditLine() const;
    QString splashOwnerLine() const;
    QString adInquirySubject() const;
    QString adInquiryUrl() const;
    QString reviewFeedbackSubject() const;
    QString reviewFeedbackUrl() const;

    // Turns a link text typed by an administrator into an address that can be opened.
    QString normalizeSiteUrl(const QString& text) const;

private:
    QString sitePage(const QString& path) const;
    QString mailLink(const QString& subject) const;
    NelvoDeployment current() const;

    NelvoDeploymentStore* m_store;
};
