#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;

// The sign-in form's field: a filled dark box with its label inside, above the text; the
// outline and the label turn orange while the field has the focus.
class FilledField : public QFrame {
    Q_OBJECT
public:
    FilledField(QLineEdit* edit, const QString& label, QWidget* parent = nullptr);

    QLineEdit* edit() const { return m_edit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void restyle();

    QLineEdit* m_edit;
    QLabel* m_caption = nullptr;
};
