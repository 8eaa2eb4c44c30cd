#pragma once

#include "ui/screen.h"

// The sign-in screen: shown while nobody is signed in; after a successful sign-in it replaces
// its own route with the tab shell, so that nothing leads back to it.
class LoginScreen : public Screen {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* parent = nullptr);
    ~LoginScreen() override;
};
