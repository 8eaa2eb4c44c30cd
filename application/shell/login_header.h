#pragma once

#include <QWidget>

class QLabel;

// The app icon with the deployment's name, the look's title and the weather line.
class LoginHeader : public QWidget {
    Q_OBJECT
public:
    explicit LoginHeader(QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& subtitle, const QString& weatherLine);
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* weatherLabel() const { return m_weather; }

private:
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_weather = nullptr;
};
