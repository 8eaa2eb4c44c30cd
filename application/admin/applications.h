#pragma once

// The dispatcher applications report, opened in the external browser, and the placeholder of
// the invitation review.
#include "shell/app_services.h"
#include "ui/screen.h"

class ApplicationsPage : public Screen {
    Q_OBJECT
public:
    explicit ApplicationsPage(const AppServices& services, QWidget* parent = nullptr);
    // Opens the report; throws when the browser did not open.
    void openExternally();

private:
    AppServices m_services;
};

class FacebookInviteReviewPage : public Screen {
    Q_OBJECT
public:
    explicit FacebookInviteReviewPage(QWidget* parent = nullptr);
};
