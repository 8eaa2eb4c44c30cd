#pragma once

#include "platform/async_result.h"

#include <QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class QAbstractButton;
class QPainter;

// A modal layer over the whole window: a dimmed scrim and one surface (a dialog card, a bottom
// sheet). It ends once, with a result; it also ends with dismissedWith(), by default an empty
// QVariant, its cancel, on Escape (once onWillDismiss agrees), and a dismissible one on a tap
// outside the surface. Destroying it (the window closing) ends it empty too.
// The layer deletes itself after it has ended.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    // Covers the window of `context`.
    explicit ModalOverlay(QWidget* context);
    ~ModalOverlay() override;

    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    // The layer opens by itself, not at a press of the user's (an answer arriving): until it has
    // been drawn, the letters that reach it were typed at the field the user saw, which keeps
    // them. A layer opened by a press has every key typed after that press.
    void setOpensByItself(bool byItself) { m_opensByItself = byItself; }
    bool isDismissible() const { return m_dismissible; }

    // Shows the layer and waits for its result. Do not touch the layer after awaiting it.
    QCoro::Task<QVariant> exec();
    // Shows the layer without waiting (the result is still delivered to `finished`).
    void open();
    // Ends the layer with the result.
    void finish(QVariant result = {});
    bool isFinished() const { return m_result.isDone(); }

    // The layer open over the window of `widget` (the topmost when several are), or nullptr.
    static ModalOverlay* openOver(const QWidget* widget);
    // Where the keyboard goes when the layer ends, instead of the control that had it when the
    // layer opened (that page has gone beneath it).
    void returnFocusTo(QWidget* widget) { m_previousFocus = widget; }

    // The surface inside the layer; subclasses fill it.
    QWidget* surface() const { return m_surface; }

    // What closing the layer now would lose, in one sentence naming it: text the user typed into
    // one of its fields (not one that only searches). Empty: nothing.
    QString typedWork() const;
    // Text typed into this field only searches or filters what the layer lists: it is nobody's
    // work, and the layer closes over it without asking.
    // The layer opens with the keyboard in it, so that words typed as the layer appears filter
    // its list, and Down in it goes on into that list.
    static void markAsSearch(QWidget* field);
    // A button that changes or clears at one press what the layer holds chosen (Clear,
    // Defaults): the layer never opens with the keyboard on it, where a typed space presses it.
    static void markAsChangingChoices(QAbstractButton* button);

    // Draws the window beneath once, dimmed, into a picture the layer then shows, so that a frame
    // of the surface does not paint the page under it again. Only the widgets given stay live:
    // they are drawn again on every frame of the layer, and the whole picture when one of them
    // moves, resizes, shows or hides. For a page that changes nothing else while the layer is open.
    void keepBackdrop(const QList<QWidget*>& live);

Q_SIGNALS:
    void finished(const QVariant& result);

protected:
    // Where the surface goes inside the layer's rectangle.
    virtual QRect surfaceGeometry(const QRect& area) const = 0;
    // Asked before Escape (or a tap beside the surface) ends the layer; false keeps it open. By
    // default, a layer holding typedWork() asks first, naming it.
    virtual QCoro::Task<bool> onWillDismiss();
    // The layer as typedWork() names it (a dialog's title); empty for an untitled one.
    virtual QString workName() const { return {}; }
    // What Escape, a tap beside the surface or a sheet dragged away end the layer with: nothing,
    // its cancel, by default. A layer whose choices count as they are made (a sheet of ticks)
    // ends with them, as its Done does.
    virtual QVariant dismissedWith() const { return {}; }
    // Ends the layer as Escape does once agreed.
    void finishDismissed() { finish(dismissedWith()); }
    void relayout();
    // Fills the rectangle in strips low enough that the raster engine fills them itself.
    static void fillInBands(QPainter& painter, const QRect& rect, const QColor& color);

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;

    // The control the keyboard starts on when the layer opens. By default its search field,
    // else its first Tab stop that a typed space neither flips (a switch, a tick) nor presses to
    // change what the layer holds chosen (`markAsChangingChoices`), else its first Tab stop.
    virtual QWidget* initialFocus() const;

private:
    void focusFirst();
    // For a layer that opens by itself: until it has been drawn, the letters that reach it go to
    // the field beneath that had the keys (see eventFilter).
    void passLettersOnUntilDrawn();
    bool passesOn(QObject* watched, QEvent* event) const;
    // Notes what each field shows as the layer opens: typed work is what differs from it.
    void noteOpenedText();
    // Escape: ends the layer empty once onWillDismiss agrees, dismissible or not.
    QCoro::Task<> dismiss();
    // Draws what lies beneath the layer inside `region` into the backdrop, dimmed.
    void drawBeneath(const QRegion& region);
    void paintBackdrop(QPainter& painter, const QRegion& region);

    struct Live {
        QPointer<QWidget> widget;
        QRect drawnAt; // where it was last drawn into the backdrop, in the layer; empty when hidden
    };

    QWidget* m_surface = nullptr;
    QPointer<QWidget> m_previousFocus;
    AsyncResult m_result;
    bool m_dismissible = true;
    bool m_askingToDismiss = false;
    bool m_keepBackdrop = false;
    QList<Live> m_live;
    QPixmap m_backdrop;
    bool m_backdropStale = true;
    bool m_opensByItself = false;
    bool m_lettersPassOn = false;
};
