#pragma once

#include "ui/panel.h"

#include <QCoroTask>

class BusyIndicator;
class QLabel;
class QLineEdit;
class QToolButton;
class Screen;
class SubmitController;
class SwitchTile;

// One kind's button on the responding-agencies card: the kind, its typeahead field, a busy or
// expand mark, and the chosen names under it. Dimmed and inert without a county.
class AgencyKindButton : public QFrame {
    Q_OBJECT
public:
    AgencyKindButton(const QString& kind, SubmitController* controller, QWidget* parent = nullptr);

    void sync();
    QLineEdit* field() const { return m_field; }
    QToolButton* expandButton() const { return m_expand; }
    QLabel* summaryLabel() const { return m_summary; }
    QString kind() const { return m_kind; }

Q_SIGNALS:
    void openRequested(const QString& kind);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showSummary();

    QString m_kind;
    SubmitController* m_controller;
    QLineEdit* m_field = nullptr;
    BusyIndicator* m_busy = nullptr;
    QToolButton* m_expand = nullptr;
    QLabel* m_summary = nullptr;
    QString m_summaryText;
};

// The "Responding Agencies" block: the two scope switches, a button per kind and the summary of
// the chosen agencies by role and kind.
class SubmitAgenciesCard : public Panel {
    Q_OBJECT
public:
    SubmitAgenciesCard(SubmitController* controller, Screen* screen, QWidget* parent = nullptr);

    void sync();

    SwitchTile* otherCentersSwitch() const { return m_otherCenters; }
    SwitchTile* adjacentSwitch() const { return m_adjacent; }
    AgencyKindButton* button(const QString& kind) const;
    QLabel* summaryLabel() const { return m_summary; }

private:
    QCoro::Task<> openSheet(QString kind);

    SubmitController* m_controller;
    Screen* m_screen;
    SwitchTile* m_otherCenters = nullptr;
    SwitchTile* m_adjacent = nullptr;
    QList<AgencyKindButton*> m_buttons;
    QLabel* m_summary = nullptr;
};

// The "Dispatch Center" block: the centre's typeahead field, the picker, and a note on what the
// choice does.
class SubmitDispatchCenterCard : public Panel {
    Q_OBJECT
public:
    SubmitDispatchCenterCard(SubmitController* controller, Screen* screen,
                             QWidget* parent = nullptr);

    void sync();

    QWidget* pickerRow() const { return m_row; }
    QLineEdit* field() const { return m_field; }
    QToolButton* expandButton() const { return m_expand; }
    QLabel* noteLabel() const { return m_note; }

private:
    QCoro::Task<> openPicker();

    SubmitController* m_controller;
    Screen* m_screen;
    QWidget* m_row = nullptr;
    QLineEdit* m_field = nullptr;
    QToolButton* m_expand = nullptr;
    QLabel* m_note = nullptr;
};
