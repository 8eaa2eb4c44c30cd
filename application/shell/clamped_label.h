#pragma once

#include <QWidget>

// Word-wrapped text cut after a number of lines with an ellipsis.
class ClampedLabel : public QWidget {
    Q_OBJECT
public:
    ClampedLabel(int maxLines, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList lines(int width) const;

    QString m_text;
    int m_maxLines;
};
