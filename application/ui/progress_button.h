#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <functional>

class QTimer;

// The button of every request a screen sends (a save, a send, an approval): one press sends
// once. From the press until the answer (`setBusy(false)`) it shows a spinner before its label
// and takes no press, by pointer, key or assistive technology, yet it stays enabled: the focus
// stays on it through the wait and is there when the answer comes, and a screen reader hears it
// as busy. A second press within a double click of the first (a double click, Return or Space
// twice, a click then a key) is the same press, even when a fast answer has already come. While
// busy it keeps its size, so the layout does not jump, and its words while busy ("Submitting…",
// "Running...") take no width it has not kept: it never gives back the width of words it has
// shown, and keepRoomFor() reserves the width of words it will show.
class ProgressButton : public QPushButton {
    Q_OBJECT
public:
    explicit ProgressButton(const QString& text, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // What the button is called while it works: the words it showed when the press that set it
    // busy came (not its busy words, "Saving…"), else the words it showed as it turned busy; a
    // button drawn as an icon by its accessible name or tooltip.
    QString name() const;
    // A button that only reads (a report, a list): leaving while it works loses nothing, so its
    // request is not work a way out asks about. Every other one sends.
    void setReadsOnly(bool readsOnly) { m_readsOnly = readsOnly; }
    bool sends() const { return !m_readsOnly; }

    // Busy until the hold goes, on every way out of the work that holds it, and not at all once
    // the button is gone.
    class Hold {
    public:
        explicit Hold(ProgressButton* button);
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

    private:
        QPointer<ProgressButton> m_button;
    };
    [[nodiscard]] Hold holdBusy() { return Hold(this); }
    // Runs `work` (the request a press sends) with `button` busy from now until it ends, however
    // it ends: for a press whose handler cannot wait itself (a dialog's or a sheet's button,
    // which stays open until the answer).
    static QCoro::Task<> busyWhile(QPointer<ProgressButton> button,
                                   std::function<QCoro::Task<>()> work);
    QSize sizeHint() const override;
    // Keeps the width of `text` as well (the words it shows while busy), so that changing to them
    // moves nothing beside it.
    void keepRoomFor(const QString& text);

    // Whether `widget` is a button in the middle of its request, which no press may reach.
    static bool isBusyButton(const QWidget* widget);
    // Whether a key that presses `widget` would be the second half of one press. Counts the key
    // as a press when it is not.
    static bool refusesKeyPress(QWidget* widget);

Q_SIGNALS:
    // Before the screen is told its work changed (Screen::unsavedWorkChanged).
    void busyChanged(bool busy);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Spinner diameter and the gap after it, in pixels.
    qreal spinnerSize() const;
    qreal spinnerGap() const;
    bool withinLastPress() const;

    QTimer* m_spin = nullptr;
    QElapsedTimer m_lastPress;
    int m_angle = 0;
    bool m_busy = false;
    bool m_readsOnly = false;
    // The words of the last press while idle, and those the button is called by while busy.
    QString m_pressedAs;
    QString m_name;
    QStringList m_keptTexts;
    // The widest the button has asked to be: words shown before keep their room.
    mutable int m_widest = 0;
};
