#pragma once

#include <QColor>
#include <QWidget>

// A short label in a rounded pill: the text in a colour on a faint tint of it.
class Pill : public QWidget {
    Q_OBJECT
public:
    explicit Pill(const QString& text, const QColor& color, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
};
