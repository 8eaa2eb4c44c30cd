#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;

// A labelled filled field: a dark box with its caption inside above the input; box outline and
// caption turn orange while the input has the focus. Clicking anywhere in the box focuses the
// input. The caption is also the input's accessible name.
class FormField : public QFrame {
    Q_OBJECT
public:
    // A field with its own line edit.
    explicit FormField(const QString& label, QWidget* parent = nullptr);
    // A field around an input made elsewhere (a line edit, a text area, a combo box); the field
    // takes it.
    FormField(QWidget* input, const QString& label, QWidget* parent = nullptr);

    QWidget* input() const { return m_input; }
    // The line edit when the input is one, else nullptr.
    QLineEdit* lineEdit() const;
    QString label() const;
    void setLabel(const QString& label);

    static QColor focusColor();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void restyle();

    QWidget* m_input = nullptr;
    QLabel* m_caption = nullptr;
};
