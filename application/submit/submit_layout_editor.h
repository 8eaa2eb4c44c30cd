#pragma once

#include "ui/bottom_sheet.h"

#include <QCoroTask>
#include <QStringList>
#include <optional>

class QPushButton;
class ReorderableList;

// The sheet in which the dispatcher drags the five form blocks into an order of their own.
// Works on a copy: only "Save Order" gives the new order back.
class SubmitLayoutEditor : public BottomSheet {
    Q_OBJECT
public:
    SubmitLayoutEditor(QWidget* context, const QStringList& order);

    // The normalised order to store, or none when the sheet was closed otherwise.
    static QCoro::Task<std::optional<QStringList>> edit(QWidget* context, QStringList order);

    ReorderableList* list() const { return m_list; }
    QPushButton* defaultsButton() const { return m_defaults; }
    QPushButton* saveButton() const { return m_save; }
    QStringList workingOrder() const { return m_working; }
    // A row moved by the list from one position to its final one.
    void moved(int from, int to);

private:
    void showOrder();

    QStringList m_working;
    ReorderableList* m_list = nullptr;
    QPushButton* m_defaults = nullptr;
    QPushButton* m_save = nullptr;
};
