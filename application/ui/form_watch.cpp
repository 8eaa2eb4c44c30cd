/*
 * Compares what a form shows with remembered values and tells the screen when the outcome changes.
 * Each entry, a widget or a read function, holds two snapshots: the value last loaded and the
 * value in the request under way. Signals from the widgets lead to recheck(), which computes both
 * comparisons afresh and emits only when one of them flips. The send button's busyChanged fills
 * and clears the sent snapshots, so takeAsSaved() has to run before the button stops being busy;
 * after that it acts as takeAsLoaded().
 */
#include "ui/form_watch.h"

#include "ui/progress_button.h"
#include "ui/screen.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {
bool isField(const QWidget* w)
{
    // A button that cannot be checked holds no value, so a push button inside a watched card is
    // passed over.
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        return button->isCheckable();
    }
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}
} // namespace

FormWatch::FormWatch(Screen* screen, QString work)
    : QObject(screen), m_screen(screen), m_work(std::move(work))
{
}

// Text is trimmed, so " Ann " and "Ann" count as the same value. A spin box is compared by the
// text it displays, and a widget of another kind gives an invalid QVariant.
QVariant FormWatch::valueOf(const QWidget* field)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(field)) {
        return line->text().trimmed();
    }
    if (const auto* area = qobject_cast<const QPlainTextEdit*>(field)) {
        return area->toPlainText().trimmed();
    }
    if (const auto* rich = qobject_cast<const QTextEdit*>(field)) {
        return rich->toPlainText().trimmed();
    }
    if (const auto* box = qobject_cast<const QComboBox*>(field)) {
        return box->currentText();
    }
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(field)) {
        return spin->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(field)) {
        return button->isChecked();
    }
    return {};
}

void FormWatch::watch(QWidget* field)
{
    if (!field) {
        return;
    }
    if (isField(field)) {
        follow(field);
        return;
    }
    // Every field inside, but not the parts of one (a combo box's own line edit).
    QList<QWidget*> inside = field->findChildren<QWidget*>();
    for (QWidget* w : inside) {
        if (!isField(w)) {
            continue;
        }
        bool part = false;
        // Looks for a field between this widget and the container. The line edit of an editable
        // combo box meets the combo box on the way up and is skipped, since the combo box already
        // stands for it.
        for (QWidget* up = w->parentWidget(); up && up != field; up = up->parentWidget()) {
            part = part || isField(up);
        }
        if (!part) {
            follow(w);
        }
    }
}

void FormWatch::follow(QWidget* field)
{
    // A field watched twice, once by itself and once through its container, keeps its first entry
    // and loaded value and is not connected again.
    for (const Watched& known : std::as_const(m_fields)) {
        if (known.field == field) {
            return;
        }
    }
    m_fields.append({field, valueOf(field), {}});
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        connect(line, &QLineEdit::textChanged, this, &FormWatch::recheck);
    } else if (auto* area = qobject_cast<QPlainTextEdit*>(field)) {
        connect(area, &QPlainTextEdit::textChanged, this, &FormWatch::recheck);
    } else if (auto* rich = qobject_cast<QTextEdit*>(field)) {
        connect(rich, &QTextEdit::textChanged, this, &FormWatch::recheck);
    } else if (auto* box = qobject_cast<QComboBox*>(field)) {
        connect(box, &QComboBox::currentTextChanged, this, &FormWatch::recheck);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) {
        connect(spin, &QAbstractSpinBox::editingFinished, this, &FormWatch::recheck);
        // editingFinished comes only on Enter or when the focus leaves; the inner line edit also
        // reports each change of the text as it happens.
        if (QLineEdit* line = spin->findChild<QLineEdit*>()) {
            connect(line, &QLineEdit::textChanged, this, &FormWatch::recheck);
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(field)) {
        connect(button, &QAbstractButton::toggled, this, &FormWatch::recheck);
    }
    // Queued, so that the check runs from the event loop once the destruction is over. The entry's
    // pointer is null by then and the comparisons skip it.
    connect(field, &QObject::destroyed, this, &FormWatch::recheck, Qt::QueuedConnection);
}

void FormWatch::watchValue(std::function<QVariant()> read)
{
    QVariant now = read();
    m_values.append({std::move(read), std::move(now), {}});
}

void FormWatch::takeAsLoaded()
{
    for (Watched& known : m_fields) {
        if (known.field) {
            known.loaded = valueOf(known.field);
        }
    }
    for (Value& value : m_values) {
        value.loaded = value.read();
    }
    recheck();
}

void FormWatch::takeAsSaved()
{
    if (!m_sending) {
        takeAsLoaded();
        return;
    }
    // The sent values become the loaded ones, not what the fields show now. If "A" was loaded, "B"
    // sent and "C" typed since, loaded becomes "B" and the form still counts as changed.
    for (Watched& known : m_fields) {
        known.loaded = known.sent;
    }
    for (Value& value : m_values) {
        value.loaded = value.sent;
    }
    recheck();
}

void FormWatch::takeAsLoaded(QWidget* field, const QVariant& value)
{
    for (Watched& known : m_fields) {
        if (known.field == field) {
            // Trimmed as valueOf() trims text fields; otherwise a stored value with a trailing
            // space would look like an edit straight away.
            known.loaded =
                value.typeId() == QMetaType::QString ? QVariant(value.toString().trimmed()) : value;
        }
    }
    recheck();
}

void FormWatch::sentBy(ProgressButton* button)
{
    if (m_sender) {
        disconnect(m_sender, &ProgressButton::busyChanged, this, nullptr);
    }
    m_sender = button;
    connect(button, &ProgressButton::busyChanged, this, &FormWatch::takeAsSent);
    // The button may already be busy when it is handed over, and busyChanged would not report
    // that.
    takeAsSent(button->isBusy());
}

void FormWatch::takeAsSent(bool sending)
{
    m_sending = sending;
    // Turning busy takes a snapshot of every live field; turning idle clears them, so no old
    // request is compared against later.
    for (Watched& known : m_fields) {
        known.sent = sending && known.field ? valueOf(known.field) : QVariant();
    }
    for (Value& value : m_values) {
        value.sent = sending ? value.read() : QVariant();
    }
    recheck();
}

const ProgressButton* FormWatch::savingButton() const
{
    // isVisibleTo() asks whether the button would show if the screen did, so a screen that is
    // itself hidden does not rule the save out.
    if (!m_sending || !m_sender || !m_sender->isBusy() || !m_sender->sends() || !m_screen ||
        !m_sender->isVisibleTo(m_screen)) {
        return nullptr;
    }
    return m_sender;
}

bool FormWatch::isChangedSinceSent() const
{
    if (!m_sending || !m_sender) {
        return isChanged();
    }
    for (const Watched& known : m_fields) {
        if (known.field && valueOf(known.field) != known.sent) {
            return true;
        }
    }
    for (const Value& value : m_values) {
        if (value.read() != value.sent) {
            return true;
        }
    }
    return false;
}

bool FormWatch::isChangedSinceSent(const QWidget* field) const
{
    if (!m_sending || !m_sender) {
        return false;
    }
    for (const Watched& known : m_fields) {
        if (known.field == field) {
            const QVariant shown = valueOf(field);
            // The second test covers a reload during the save: a field that shows the newly loaded
            // value differs from what was sent, yet holds no edit.
            return shown != known.sent && shown != known.loaded;
        }
    }
    return false;
}

void FormWatch::setWork(const QString& work)
{
    if (work == m_work) {
        return;
    }
    m_work = work;
    // The sentence matters to the screen only while there is work to name, so a form without
    // changes stays silent.
    if (m_changed && m_screen) {
        Q_EMIT m_screen->unsavedWorkChanged();
    }
}

bool FormWatch::isChanged() const
{
    for (const Watched& known : m_fields) {
        if (known.field && valueOf(known.field) != known.loaded) {
            return true;
        }
    }
    for (const Value& value : m_values) {
        if (value.read() != value.loaded) {
            return true;
        }
    }
    return false;
}

QString FormWatch::work() const
{
    return isChanged() ? m_work : QString();
}

QCoro::Task<bool> FormWatch::mayReplace(QString title, QString answer, bool byItself)
{
    if (!isChanged()) {
        co_return true;
    }
    // A local copy of the pointer, because this object is a child of the screen and m_screen would
    // go with it while the question is open. Nothing after the wait may touch a member.
    QPointer<Screen> screen = m_screen;
    if (!screen) {
        co_return true;
    }
    // The screen's own question about its work, not an override of Back's: a page that keeps
    // its edits on the way out (an outbox, a save on leave) still drops them when another
    // record takes the form.
    const bool drop = co_await screen->mayDropWork(std::move(title), std::move(answer), byItself);
    co_return drop&& screen;
}

void FormWatch::recheck()
{
    // An edit made while the form's save is out is unsaved work beside that save.
    const bool changed = isChanged();
    // Both answers are tracked, as one can flip alone. With "A" loaded and "B" being sent, typing
    // "C" leaves the form changed as before but makes it changed since the send.
    const bool sinceSent = isChangedSinceSent();
    if (changed == m_changed && sinceSent == m_changedSinceSent) {
        return;
    }
    m_changed = changed;
    m_changedSinceSent = sinceSent;
    if (m_screen) {
        Q_EMIT m_screen->unsavedWorkChanged();
    }
}
