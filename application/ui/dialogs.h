#pragma once

#include "ui/modal_overlay.h"

#include <QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <functional>

class QBoxLayout;
class Screen;
class QLabel;
class ProgressButton;
class QScrollArea;
class QVBoxLayout;

// A dialog card over the window: a title, an optional plain-text message, optional content
// (a form with state of its own) and a row of buttons at the end. Every button shows its whole
// text: the card widens for a row that needs it, and where the window is too narrow even for
// that, the buttons stand one above the other.
class Dialog : public ModalOverlay {
    Q_OBJECT
public:
    enum class ButtonRole { Normal, Primary, Text, Destructive };

    explicit Dialog(QWidget* context, const QString& title = {});

    void setTitle(const QString& title);
    void setMessage(const QString& message);
    // The dialog takes ownership of the content.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Scrolls the dialog's message and content so that `widget` (inside the content) shows: a
    // problem told below the fields of a dialog taller than the window.
    void showInView(QWidget* widget);

    // A button that ends the dialog with `result`.
    QPushButton* addButton(const QString& text, ButtonRole role, QVariant result);
    // A button that runs `onClick` and leaves the dialog open (validate, then `finish`).
    QPushButton* addButton(const QString& text, ButtonRole role, std::function<void()> onClick);
    // A button that sends: pressed, it runs `send` and stays busy, the dialog open, until `send`
    // ends (which finishes the dialog on success, or tells the failure inside it).
    ProgressButton* addSendingButton(const QString& text, ButtonRole role,
                                     std::function<QCoro::Task<>()> send);

    // The answer that keeps things as they are (Cancel, Stay, Back to Edit): the keyboard starts
    // on it when the dialog has no field. By default the first text button added, else the
    // first button.
    void setSafeButton(QPushButton* button) { m_safe = button; }

protected:
    QRect surfaceGeometry(const QRect& area) const override;
    // How wide the card is where the window allows it (it grows for a row of buttons that would
    // not fit, and never passes the window).
    virtual int preferredWidth() const;
    QWidget* initialFocus() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Its title, as the question about typed text names it.
    QString workName() const override;

private:
    void showBody();
    QPushButton* makeButton(const QString& text, ButtonRole role);
    QPushButton* placeButton(QPushButton* button, ButtonRole role);
    // The width of the buttons side by side, each as wide as its text needs.
    int buttonRowWidth() const;

    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QVBoxLayout* m_contentSlot = nullptr;
    // The message and the content, scrolled when the window is shorter than they are; a
    // content with a scroll pane of its own goes below, in the other slot.
    QScrollArea* m_body = nullptr;
    QVBoxLayout* m_ownScrollSlot = nullptr;
    bool m_contentScrolls = false;
    QWidget* m_content = nullptr;
    QBoxLayout* m_buttons = nullptr;
    QPointer<QPushButton> m_safe;
    bool m_safeChosen = false;
    // Where the card was drawn last, and in what area: while the area stays, the card keeps its
    // left edge, width and top.
    mutable QRect m_placed;
    mutable QRect m_placedIn;
};

namespace Dialogs {

struct Confirm {
    QString title = {};
    QString message = {};
    QString confirmText = QStringLiteral("OK");
    QString cancelText = QStringLiteral("Cancel");
    bool destructive = false;
    bool dismissible = true;
    // A question about work under way on `cause` (a save): each time that screen's work
    // changes, `causeEnded` is read, and once it holds (or the screen has gone) the question ends
    // as cancel, for the screen to tell how the work ended; until then `messageNow`, when given,
    // is the message as it reads now.
    Screen* cause = nullptr;
    std::function<bool()> causeEnded = {};
    std::function<QString()> messageNow = {};
    // The work of every screen of `cause`'s window is read, not only its own (the log-out
    // question names all of it).
    bool causeInWholeWindow = false;
    // Asked by itself, not at a press (ModalOverlay::setOpensByItself).
    bool opensByItself = false;
};

// True only for the confirm button; cancel, a tap outside and Escape give false. The title is
// drawn on one line, and neither it nor the message breaks a line but at a newline or turns
// direction: a question naming a server's record names it with
// PlainText::namedWithIdentity (platform/plain_text.h), its id beside it.
QCoro::Task<bool> confirm(QWidget* context, Confirm options);

// Whether typed text may be thrown away ("Discard" / "Keep Editing"); `message` says what goes.
// Asked by a dialog closed with Escape and by a page left with edits it has not saved.
QCoro::Task<bool> confirmDiscard(QWidget* context, QString message);

// A message with one button; ends when it is pressed (or the dialog is dismissed).
QCoro::Task<void> info(QWidget* context, QString title, QString message,
                       QString buttonText = QStringLiteral("OK"), bool dismissible = true);

} // namespace Dialogs
