#pragma once

#include "backend/nelvo_deployments.h"
#include "platform/preference_store.h"

#include <QTemporaryDir>
#include <memory>

class FakeBackend;

// A test's own world: a preference store in a temporary folder, a credential key of its own,
// and a deployment store whose catalogue points at the fake backend ("http://127.0.0.1:<port>/v2").
// Installs them as the process-wide instances for its lifetime.
class TestEnv {
public:
    explicit TestEnv(const FakeBackend* backend = nullptr);
    ~TestEnv();

    PreferenceStore& prefs() { return *m_prefs; }
    NelvoDeploymentStore& deployments() { return *m_deployments; }
    QString dir() const { return m_dir.path(); }
    QString apiBase() const { return m_apiBase; }

    // The production-like test deployment ("quarnalerts", selected by default) pointing at
    // the fake backend, plus a demo entry.
    static QList<NelvoDeployment> catalogFor(const QString& origin);

private:
    QTemporaryDir m_dir;
    QString m_apiBase;
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<NelvoDeploymentStore> m_deployments;
};
