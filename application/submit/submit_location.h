#pragma once

#include "ui/panel.h"

#include <QCoroTask>

class FormField;
class QLabel;
class QLineEdit;
class QToolButton;
class Screen;
class SubmitController;

// The location block: street, city (typed or picked from the backend's suggestions) and state.
class SubmitLocationCard : public Panel {
    Q_OBJECT
public:
    SubmitLocationCard(SubmitController* controller, Screen* screen, QWidget* parent = nullptr);

    // Puts the form's values into the fields without running their change handlers.
    void sync();
    // Shows "State required" under a blank state; false when it is blank.
    bool validate();

    QLineEdit* streetEdit() const { return m_street; }
    QLineEdit* cityEdit() const { return m_city; }
    QLineEdit* stateEdit() const { return m_state; }
    QToolButton* cityPickerButton() const { return m_cityPicker; }

private:
    QCoro::Task<> openCityPicker();

    SubmitController* m_controller;
    Screen* m_screen;
    QLineEdit* m_street = nullptr;
    QLineEdit* m_city = nullptr;
    QLineEdit* m_state = nullptr;
    QToolButton* m_cityPicker = nullptr;
    QLabel* m_stateError = nullptr;
};
