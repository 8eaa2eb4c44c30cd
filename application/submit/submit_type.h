#pragma once

#include "ui/panel.h"

#include <QCoroTask>
#include <QList>

class ElidedLabel;
class QLabel;
class QPushButton;
class QStackedWidget;
class Screen;
class SubmitController;

// The incident-type block: the selector that opens a searchable picker, and the quick dispatch
// buttons with their editor.
class SubmitTypeCard : public Panel {
    Q_OBJECT
public:
    SubmitTypeCard(SubmitController* controller, Screen* screen, QWidget* parent = nullptr);

    void sync();

    QPushButton* selector() const { return m_selector; }
    QLabel* loadingLabel() const { return m_loading; }
    QWidget* emptyCard() const { return m_empty; }
    QWidget* quickBox() const { return m_quickBox; }
    QList<QPushButton*> quickButtons() const { return m_quick; }
    QPushButton* editButton() const { return m_edit; }

private:
    QCoro::Task<> openTypePicker();
    QCoro::Task<> openQuickButtonsEditor();

    SubmitController* m_controller;
    Screen* m_screen;
    // Loading, none returned, a load that failed or the chosen type: one slot the height of the
    // tallest, so that the form below stays where it is whichever the answer brings.
    QStackedWidget* m_typeSlot = nullptr;
    QLabel* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_failed = nullptr;
    ElidedLabel* m_failure = nullptr;
    QPushButton* m_selector = nullptr;
    QWidget* m_quickBox = nullptr;
    QWidget* m_quickRow = nullptr;
    QPushButton* m_edit = nullptr;
    QList<QPushButton*> m_quick;
};
