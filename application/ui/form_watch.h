#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

class ProgressButton;
class Screen;

// The fields of a form a screen sends (a settings page, a record's editor, a message composer),
// held against the values they were loaded with, or against empty before any load. While what
// they show differs, the form is work the screen would lose: its Screen::unsavedWork() names it
// in the form's own words, so that Back, Escape, Alt+Left, Reset, closing the window and logging
// out ask before it goes. A screen has as many as it has forms; each belongs to its screen.
//
//   m_form = new FormWatch(this, tr("The System settings have changes that are not saved."));
//   m_form->watch(fieldsCard);       // every field inside
//   ... after the load and after a save:
//   m_form->takeAsLoaded();
//
// Whatever puts something else in the form's place (another record chosen, a new one begun, the
// record read again) asks first, as leaving does, naming what would take the form's place:
//   if (!co_await m_form->mayReplace(tr("Refresh with work not saved?"), tr("Refresh")))
//       co_return;   // Stay: the form and its record as they are
//
// The button that sends the form (its Save) is given with sentBy(): while its request is out,
// the form's changes are on their way, and the screen names that save once, as under way, by
// the button's name; only what was changed after the press is still unsaved work of the form.
class FormWatch : public QObject {
    Q_OBJECT
public:
    // `work`: the sentence naming what would be lost while the form differs from what was loaded.
    FormWatch(Screen* screen, QString work);

    // Watches a field (a line or text edit, a combo box, a spin or time box, a checkable button),
    // or every such field inside a widget, starting from what it shows now.
    void watch(QWidget* field);
    // A value of the form that no field shows (a choice made in a picker): read on every check;
    // call recheck() when it may have changed.
    void watchValue(std::function<QVariant()> read);

    // What the form shows now is what was loaded or saved.
    void takeAsLoaded();
    // One field's value as loaded; what the user typed into the others stays their work.
    void takeAsLoaded(QWidget* field, const QVariant& value);
    // The form's save under way has succeeded: what it sent is saved, and what was changed after
    // the press stays the form's work. With no save under way, takeAsLoaded().
    void takeAsSaved();

    // The button whose press sends what the form shows. While it is busy, what the form showed
    // as it turned busy is the request under way.
    void sentBy(ProgressButton* button);
    // The form's save under way: its button, busy, shown and sending; null while there is none.
    const ProgressButton* savingButton() const;
    // Whether the form shows anything its save under way does not send (changed after the
    // press); with no save under way, isChanged().
    bool isChangedSinceSent() const;
    // Whether this field was changed after the press of the form's save under way: it shows other
    // than what that save sends and than what the form was last loaded with (the screen may load
    // the form again while the save is out). Once the save answers, what it shows is still the
    // form's work. False with no save under way.
    bool isChangedSinceSent(const QWidget* field) const;

    void setWork(const QString& work);
    // Whether the form shows anything it was not loaded with.
    bool isChanged() const;
    // The work sentence while the form has changed, else empty.
    QString work() const;
    // Reads the form again and tells the screen when its work has come or gone.
    void recheck();
    // Whether what the form shows may be replaced: at once when it shows what was loaded, else
    // after a question on its screen naming the form's work as Back's does, with Stay focused:
    // `title` asks it ("Load Draft #7 over work not saved?"), `answer` is the action that would
    // replace the form ("Load Draft #7"), never "Leave": the user stays on the screen either
    // way. `byItself`: what would replace the form has arrived by itself (a draft that was
    // loading), not at a press, and the question comes in the middle of the user's typing
    // (ModalOverlay::setOpensByItself). False keeps the form as it is, and the caller leaves
    // everything that shows which record is in it (a list's chosen row) as it was.
    QCoro::Task<bool> mayReplace(QString title, QString answer, bool byItself = false);

    // What a field shows, as the form compares it: text without the spaces around it, a box's
    // choice, a switch's state.
    static QVariant valueOf(const QWidget* field);

private:
    void follow(QWidget* field);
    void takeAsSent(bool sending);

    struct Watched {
        QPointer<QWidget> field;
        QVariant loaded;
        // What the save under way sends.
        QVariant sent;
    };
    struct Value {
        std::function<QVariant()> read;
        QVariant loaded;
        QVariant sent;
    };
    QPointer<Screen> m_screen;
    QString m_work;
    QList<Watched> m_fields;
    QList<Value> m_values;
    QPointer<ProgressButton> m_sender;
    bool m_sending = false;
    bool m_changed = false;
    bool m_changedSinceSent = false;
};
