#pragma once

#include "ui/screen.h"

class Panel;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

// The page of a form (settings, an editor, a sign-up step): a column of sections, centred and
// capped to a readable width, that scrolls when it is taller than the page, over a row of
// actions that stays at the bottom in view.
//
//   auto* page = new FormPage(tr("Notification preferences"));
//   page->addSection(tr("Quiet hours"))->bodyLayout()->addWidget(...);
//   page->addAction(saveButton);
class FormPage : public Screen {
    Q_OBJECT
public:
    explicit FormPage(const QString& title = {}, QWidget* parent = nullptr, qreal maxWidthEm = 40);

    // A titled section at the end of the column.
    Panel* addSection(const QString& title);
    // Any widget at the end of the column (a banner, a hint).
    void addWidget(QWidget* widget);
    // Adds a control to the action row; actions line up at its end, in the order added.
    void addAction(QWidget* action);

    QWidget* column() const { return m_column; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* actionRow() const { return m_actionRow; }

private:
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_sections = nullptr;
    QWidget* m_actionRow = nullptr;
    QHBoxLayout* m_actions = nullptr;
};
