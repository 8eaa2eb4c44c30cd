#pragma once

#include "ui/screen.h"

#include <initializer_list>

class Banner;
class Panel;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

// The measures of a form page, in ems of its font.
struct FormPageShape {
    qreal maxWidthEm = 40;
    // Around the column, and between the column's sections.
    qreal marginEm = 1.0;
    qreal spacingEm = 1.0;
    // Keeps the column where it is whether or not the scroll bar shows (see
    // keepClearOfScrollBar), for the pages that open short and may grow past the window.
    bool steadyBesideScrollBar = false;
};

// The page of a form (settings, an editor, a sign-up step): a column of sections, centred and
// capped to a readable width, that scrolls when it is taller than the page, over a row of
// actions that stays at the bottom in view.
//
//   auto* page = new FormPage(tr("Notification preferences"));
//   page->addSection(tr("Quiet hours"))->bodyLayout()->addWidget(...);
//   page->addAction(saveButton);
//
// A page with a narrower or airier form says so through its shape:
//   FormPage(title, parent, {.maxWidthEm = 34, .marginEm = 1.2});
class FormPage : public Screen {
    Q_OBJECT
public:
    using Shape = FormPageShape;

    explicit FormPage(const QString& title = {}, QWidget* parent = nullptr, Shape shape = {});

    // A titled section at the end of the column.
    Panel* addSection(const QString& title);
    // Any widget at the end of the column (a banner, a hint).
    void addWidget(QWidget* widget);
    // A widget at the end of the column that takes the height the sections leave, such as a
    // list that scrolls itself; the column then fills the page instead of keeping to the top.
    void addFill(QWidget* widget);
    // Adds a control to the action row; actions line up at its end, in the order added.
    void addAction(QWidget* action);
    // The messages of the actions (a save's outcome), in one room kept above the action row:
    // in view however far the column is scrolled, and moving nothing as they come and go.
    void addActionMessages(std::initializer_list<Banner*> banners);

    QWidget* column() const { return m_column; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* actionRow() const { return m_actionRow; }

private:
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_sections = nullptr;
    QWidget* m_actionRow = nullptr;
    QVBoxLayout* m_actionColumn = nullptr;
    QHBoxLayout* m_actions = nullptr;
};
