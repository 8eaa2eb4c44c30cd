#pragma once

#include <QObject>

// Tells screens when the user comes back to the program: the window is active again after the
// application was inactive, hidden or minimised. The first activation at start-up is not a
// return.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    static AppLifecycle& instance();

    // Fed by the application's state changes; public so that tests can drive it.
    void handleStateChange(Qt::ApplicationState state);

Q_SIGNALS:
    void resumed();

private:
    AppLifecycle();
    bool m_wasActive = false;
    bool m_away = false;
};
