/*
 * Gives each test function a cleared backend and a fresh environment bound to it.
 */
#include "support/backend_test_case.h"

#include "backend/api.h"

void BackendTestCase::init()
{
    m_backend.reset();
    m_env = std::make_unique<TestEnv>(&m_backend);
}

void BackendTestCase::cleanup()
{
    Api::setTimeoutScaleForTest(1.0);
    m_env.reset();
}
