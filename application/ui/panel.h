#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// A titled card: a header row with the title in bold taking the free width and actions at its
// end, then the body.
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(const QString& title = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void addHeaderAction(QWidget* action);
    QVBoxLayout* bodyLayout() const { return m_body; }
    QLabel* titleLabel() const { return m_title; }

private:
    QLabel* m_title = nullptr;
    QHBoxLayout* m_header = nullptr;
    QVBoxLayout* m_body = nullptr;
};
