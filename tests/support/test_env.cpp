/*
 * Builds separate preferences, credentials and deployments for a test and registers them globally.
 * The constructor goes from key file to preference store to deployment store, because the last is
 * given a pointer to the preferences; the destructor unregisters in reverse. As the registrations
 * are global, a second environment made meanwhile would replace the first.
 */
#include "support/test_env.h"

#include "platform/credential_protector.h"
#include "support/fake_backend.h"

QList<NelvoDeployment> TestEnv::catalogFor(const QString& origin)
{
    NelvoDeployment demo;
    demo.id = QStringLiteral("nelvo-demo");
    demo.organizationName = QStringLiteral("NELVO Demo Environment");
    demo.shortCode = QStringLiteral("DEMO");
    demo.supportEmail = QStringLiteral("admin@example.net");
    demo.siteWWWURLString = origin;
    demo.apiBaseURLString = origin + QStringLiteral("/demo/v2");
    demo.scannerBaseURLString = origin + QStringLiteral("/scanner");
    demo.scannerAPIKey = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");

    // Starts as a copy of the demo entry, so the support address, site and scanner settings are
    // shared and only the fields set below differ.
    NelvoDeployment prod = demo;
    prod.id = QStringLiteral("quarnalerts");
    prod.organizationName = QStringLiteral("Example Alerting LLC");
    prod.shortCode = QStringLiteral("QUARN");
    prod.autoSelectByDefault = true;
    prod.apiBaseURLString = origin + QStringLiteral("/v2");
    return {demo, prod};
}

TestEnv::TestEnv(const FakeBackend* backend)
{
    CredentialProtector::setKeyFileForTest(m_dir.filePath(QStringLiteral("credential.key")));
    m_prefs = std::make_unique<PreferenceStore>(m_dir.filePath(QStringLiteral("preferences.json")));
    PreferenceStore::setInstanceForTest(m_prefs.get());
    const auto origin = backend ? backend->origin() : QStringLiteral("http://127.0.0.1:9");
    m_apiBase = origin + QStringLiteral("/v2");
    m_deployments = std::make_unique<NelvoDeploymentStore>(catalogFor(origin), m_prefs.get());
    // Select the production entry as a finished start-up would, without touching the network.
    m_deployments->applySelection(QStringLiteral("quarnalerts"), {QStringLiteral("quarnalerts")});
    NelvoDeploymentStore::setInstanceForTest(m_deployments.get());
}

TestEnv::~TestEnv()
{
    // The stores were registered by plain pointer, so the pointers are cleared while the members
    // still exist.
    NelvoDeploymentStore::setInstanceForTest(nullptr);
    PreferenceStore::setInstanceForTest(nullptr);
    CredentialProtector::setKeyFileForTest(QString());
}
