#pragma once

#include <QFrame>

class QVBoxLayout;

// The dark framed card that holds a form under its title.
class LoginCard : public QFrame {
    Q_OBJECT
public:
    explicit LoginCard(const QString& title, QWidget* parent = nullptr);
    QVBoxLayout* contentLayout() const { return m_content; }

private:
    QVBoxLayout* m_content = nullptr;
};
