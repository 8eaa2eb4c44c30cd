/*
 * Turns keystrokes in a line edit into an immediate signal and a delayed one, and runs a
 * suggestion list under it by mouse or keyboard. Typing restarts a single-shot timer, whose
 * timeout reports whatever text the edit then holds. Suggestions come from the owner through
 * setSuggestions; a click or Enter on one ends in choose, which fills the edit, empties the list
 * and only then signals. The widget's own copy of the suggestions stays in step with the list's
 * rows, so a row number indexes both.
 */
#include "ui/typeahead_field.h"

#include "ui/metrics.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

TypeaheadField::TypeaheadField(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Metrics::em(this, 0.2));
    m_edit = new QLineEdit(this);
    m_edit->installEventFilter(this);
    layout->addWidget(m_edit);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("typeaheadSuggestions"));
    m_list->setAttribute(Qt::WA_StyledBackground);
    m_list->setStyleSheet(QStringLiteral("#typeaheadSuggestions { background: %1; border: 1px "
                                         "solid rgba(255,255,255,40); border-radius: 0.4em; }"
                                         " #typeaheadSuggestions::item { padding: 0 0.6em; }")
                              .arg(Theme::cardFill().name()));
    // Keyboard focus stays in the edit, so typing goes on while the list is open and the event
    // filter keeps receiving the keys.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->hide();
    layout->addWidget(m_list);

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(defaultDebounce);
    connect(m_debounce, &QTimer::timeout, this, [this]() { Q_EMIT settled(m_edit->text()); });
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        Q_EMIT edited(text);
        // Starting a running timer begins its interval again: at 300 ms, keys at 0 and 200 ms give
        // one report at 500 ms.
        m_debounce->start();
    });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { choose(m_list->row(item)); });
}

void TypeaheadField::setDebounce(std::chrono::milliseconds delay)
{
    m_debounce->setInterval(delay);
}

void TypeaheadField::setPlaceholderText(const QString& text)
{
    m_edit->setPlaceholderText(text);
}

QString TypeaheadField::text() const
{
    return m_edit->text();
}

void TypeaheadField::setText(const QString& text)
{
    // A timer left running would report the new text as if the user had typed it.
    m_debounce->stop();
    // textEdited is only sent for user edits; blocking also keeps textChanged listeners quiet.
    const QSignalBlocker block(m_edit);
    m_edit->setText(text);
}

void TypeaheadField::setSuggestions(const QStringList& suggestions)
{
    m_suggestions = suggestions;
    m_list->clear();
    m_list->addItems(suggestions);
    // The height stops at six rows: 20 suggestions show six and the rest scroll.
    const int rows = int(qMin<qsizetype>(suggestions.size(), 6));
    const int rowHeight = Metrics::em(this, 1.9);
    for (int i = 0; i < m_list->count(); ++i) {
        m_list->item(i)->setSizeHint(QSize(0, rowHeight));
    }
    m_list->setFixedHeight(rows * rowHeight + Metrics::em(this, 0.4));
    m_list->setVisible(!suggestions.isEmpty());
}

void TypeaheadField::choose(int row)
{
    if (row < 0 || row >= m_suggestions.size()) {
        return;
    }
    // A copy, since setSuggestions below replaces the list it comes from.
    const QString text = m_suggestions.at(row);
    setText(text);
    setSuggestions({});
    Q_EMIT suggestionChosen(row, text);
}

bool TypeaheadField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress && m_list->isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int row = m_list->currentRow();
        switch (key->key()) {
        case Qt::Key_Down:
            // With no current row, row is -1, so the first Down selects row 0; on the last row it
            // stays there.
            m_list->setCurrentRow(qMin(row + 1, m_list->count() - 1));
            return true;
        case Qt::Key_Up:
            m_list->setCurrentRow(qMax(row - 1, 0));
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // With nothing highlighted, Enter goes on to the edit as usual.
            if (row >= 0) {
                choose(row);
                return true;
            }
            break;
        case Qt::Key_Escape:
            setSuggestions({});
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
