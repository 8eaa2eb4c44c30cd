#pragma once

#include <QFrame>
#include <QPointer>
#include <chrono>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// A short message at the bottom of the window that goes away by itself. A new snack bar
// replaces the one showing. Nothing is shown when the context widget is gone.
class SnackBar : public QFrame {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{3000};
    static constexpr std::chrono::milliseconds longDuration{4000};

    struct Action {
        QString label;
        std::function<void()> onPressed;
    };

    static QPointer<SnackBar> show(QWidget* context, const QString& text,
                                   std::chrono::milliseconds duration = defaultDuration,
                                   Action action = {});
    // The snack bar showing in the window of `context`, if any.
    static SnackBar* current(const QWidget* context);
    // Where the outcome of work goes once the screen that started it is gone: a long snack bar
    // over whatever the window of `context` shows then. Taken while the screen is shown; the
    // callable may run after the screen is deleted, and shows nothing once the window is gone.
    static std::function<void(const QString&)> overWindowOf(QWidget* context);

    QString text() const;
    std::chrono::milliseconds duration() const { return m_duration; }
    QPushButton* actionButton() const { return m_action; }
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& text, std::chrono::milliseconds duration,
             Action action);
    void place();

    QLabel* m_label = nullptr;
    QPushButton* m_action = nullptr;
    QTimer* m_timer = nullptr;
    std::chrono::milliseconds m_duration;
};

// A small message floating over the bottom of the window; it takes no clicks and fades by
// itself.
class Toast : public QFrame {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{2000};

    static QPointer<Toast> show(QWidget* context, const QString& text,
                                std::chrono::milliseconds duration = defaultDuration);
    QString text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Toast(QWidget* window, const QString& text, std::chrono::milliseconds duration);
    void place();

    QLabel* m_label = nullptr;
};
