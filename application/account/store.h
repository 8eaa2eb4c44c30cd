#pragma once

#include "shell/app_services.h"
#include "ui/screen.h"

class QPushButton;

// The "Store" tab: the store cannot be embedded here, so it opens in the browser.
class StorePage : public Screen {
    Q_OBJECT
public:
    explicit StorePage(AppServices services, QWidget* parent = nullptr);

    // Fixed at its first use for the rest of the run.
    QString storeUrl() const;
    QPushButton* openButton() const { return m_open; }

private:
    void openExternally();

    AppServices m_services;
    QPushButton* m_open = nullptr;
};
