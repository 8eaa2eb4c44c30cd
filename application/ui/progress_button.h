#pragma once

#include <QPushButton>

class QTimer;

// A button that shows a spinner before its label while its work runs ("Saving…"). While busy
// it takes no clicks and keeps its size, so the layout does not jump.
class ProgressButton : public QPushButton {
    Q_OBJECT
public:
    explicit ProgressButton(const QString& text, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Spinner diameter and the gap after it, in pixels.
    qreal spinnerSize() const;
    qreal spinnerGap() const;

    QTimer* m_spin = nullptr;
    int m_angle = 0;
    bool m_busy = false;
    bool m_wasEnabled = true;
};
