#pragma once

#include "ui/panel.h"

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QToolButton;
class Screen;
class SubmitController;
class SwitchTile;

// The county block: a typeahead that completes to one of the region's counties, a picker, and
// the per-user "Auto-set county from address" switch. Inside the home state only.
class SubmitCountyCard : public Panel {
    Q_OBJECT
public:
    SubmitCountyCard(SubmitController* controller, Screen* screen, QWidget* parent = nullptr);

    void sync();

    QLineEdit* countyEdit() const { return m_edit; }
    QToolButton* pickerButton() const { return m_picker; }
    SwitchTile* autoCountySwitch() const { return m_auto; }
    QWidget* countyRow() const { return m_row; }

private:
    QCoro::Task<> openCountyPicker();

    SubmitController* m_controller;
    Screen* m_screen;
    QWidget* m_row = nullptr;
    QLabel* m_caption = nullptr;
    QLineEdit* m_edit = nullptr;
    QToolButton* m_picker = nullptr;
    SwitchTile* m_auto = nullptr;
};
