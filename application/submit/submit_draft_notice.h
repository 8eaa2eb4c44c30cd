#pragma once

#include <QFrame>

class QLabel;
class QPushButton;
class SubmitController;

// The warning about what a loaded draft holds that the form cannot show as a choice (agencies
// outside the loaded lists, a type the loaded list lacks). Those entries are saved back with the
// draft; "Drop" forgets them.
class SubmitDraftNotice : public QFrame {
    Q_OBJECT
public:
    explicit SubmitDraftNotice(SubmitController* controller, QWidget* parent = nullptr);
    void sync();
    QLabel* textLabel() const { return m_text; }
    QPushButton* dropButton() const { return m_drop; }

private:
    SubmitController* m_controller;
    QLabel* m_text = nullptr;
    QPushButton* m_drop = nullptr;
};
