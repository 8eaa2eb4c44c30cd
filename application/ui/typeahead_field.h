#pragma once

#include <QStringList>
#include <QWidget>
#include <chrono>

class QLineEdit;
class QListWidget;
class QTimer;

// A text field that reports what the user typed once typing pauses, and shows suggestions
// below itself. `setText` changes the text without reporting it, so code that fills the field
// does not start a search.
class TypeaheadField : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDebounce{300};

    explicit TypeaheadField(QWidget* parent = nullptr);

    void setDebounce(std::chrono::milliseconds delay);
    void setPlaceholderText(const QString& text);
    QString text() const;
    // Programmatic: no `edited`, no `settled`, and a pending report is dropped.
    void setText(const QString& text);
    void setSuggestions(const QStringList& suggestions);
    QStringList suggestions() const { return m_suggestions; }
    QLineEdit* lineEdit() const { return m_edit; }
    QListWidget* suggestionList() const { return m_list; }

Q_SIGNALS:
    // Every user edit, at once.
    void edited(const QString& text);
    // The user's text after typing has paused.
    void settled(const QString& text);
    // A suggestion was chosen; the field already shows it.
    void suggestionChosen(int index, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(int row);

    QLineEdit* m_edit = nullptr;
    QListWidget* m_list = nullptr;
    QTimer* m_debounce = nullptr;
    QStringList m_suggestions;
};
