/*
 * Turns the application's state changes into resumed(), through one shared object that remembers
 * an earlier activation and a later departure.
 */
#include "ui/app_lifecycle.h"

#include <QGuiApplication>

AppLifecycle& AppLifecycle::instance()
{
    static AppLifecycle lifecycle;
    return lifecycle;
}

AppLifecycle::AppLifecycle()
{
    // Connected only here, so instance() must first be called once the QGuiApplication exists.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &AppLifecycle::handleStateChange);
    }
}

void AppLifecycle::handleStateChange(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        // Worked out before both flags are overwritten below.
        const bool returning = m_wasActive && m_away;
        m_wasActive = true;
        m_away = false;
        if (returning) {
            Q_EMIT resumed();
        }
        return;
    }
    m_away = true;
}
