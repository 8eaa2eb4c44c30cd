#pragma once

#include <QWidget>

class QVariantAnimation;

// The kit's "working on it" bar: a thin track with a chunk of the theme's accent sweeping across
// it, for work whose length is unknown. It animates only while it is shown: a hidden indicator (a
// page not on top, a state not current) costs no timer and no repaint.
//
// Sizes are in the font's em, so the bar follows the user's font size: by default 8 em by 0.4 em.
// A width of 0 makes it as wide as the place it is given.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    BusyIndicator(qreal widthEm, qreal thicknessEm, QWidget* parent = nullptr);

    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    qreal m_widthEm;
    qreal m_thicknessEm;
    QVariantAnimation* m_sweep = nullptr;
};
