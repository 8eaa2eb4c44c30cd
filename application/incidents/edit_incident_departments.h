#pragma once

#include "ui/bottom_sheet.h"

#include <QPointer>

class EditIncidentPage;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SwitchTile;

// The edit screen's department chooser: a search, the adjacent-counties switch and one tick box
// per department of the screen's list. It reads and changes the screen's own choice, so that a
// reload finishing while it is open shows at once.
class EditDepartmentSheet : public BottomSheet {
    Q_OBJECT
public:
    explicit EditDepartmentSheet(EditIncidentPage* page);

    // Redraws from the screen's state.
    void refresh();

    QLineEdit* searchField() const { return m_search; }
    QLabel* heading() const { return m_heading; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* doneButton() const { return m_done; }
    SwitchTile* adjacentSwitch() const { return m_adjacent; }
    // The tick box of the department listed under this name, or nullptr.
    QCheckBox* tickBox(const QString& name) const;

private:
    void rebuildRows();

    QPointer<EditIncidentPage> m_page;
    QLabel* m_heading = nullptr;
    QPushButton* m_clear = nullptr;
    QLineEdit* m_search = nullptr;
    SwitchTile* m_adjacent = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QPushButton* m_done = nullptr;
};
