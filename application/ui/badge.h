#pragma once

#include <QWidget>

// A count in a small red bubble; hidden at zero, "99+" above 99.
class Badge : public QWidget {
    Q_OBJECT
public:
    explicit Badge(QWidget* parent = nullptr);

    static QString textFor(int count);

    void setCount(int count);
    int count() const { return m_count; }
    QString text() const { return textFor(m_count); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count = 0;
};
