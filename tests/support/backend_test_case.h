#pragma once

// The fixture of the tests that reach the fake backend through the backend client: each test
// function starts with a backend that holds no script or request of the one before, and a world
// of its own (preferences, deployments) pointed at it.
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <QObject>
#include <memory>

class BackendTestCase : public QObject {
    Q_OBJECT

protected:
    FakeBackend m_backend;
    std::unique_ptr<TestEnv> m_env;

protected Q_SLOTS:
    // A test class with more to set up or put back declares its own, which calls these.
    void init();
    // The time-out scale a test may have changed goes back to the program's own as well.
    void cleanup();
};
