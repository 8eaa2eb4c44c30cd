#pragma once

#include <QPushButton>

class QTimer;

// A button that turns into a spinner while its work runs. While busy it takes no clicks and
// keeps its size, so the layout does not jump.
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
    QTimer* m_spin = nullptr;
    int m_angle = 0;
    bool m_busy = false;
    bool m_wasEnabled = true;
};
