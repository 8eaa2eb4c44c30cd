/*
 * Lays out a form as two centred columns in one body widget: a scroll area with the sections,
 * which takes the spare height, and below it a row for the actions. Both columns get the same
 * width cap and side margin, so their edges line up. The section list ends in a stretch item from
 * the constructor on, and the methods that add to the column insert just before that item.
 */
#include "ui/form_page.h"

#include "ui/banner.h"
#include "ui/centred_column.h"
#include "ui/metrics.h"
#include "ui/panel.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

FormPage::FormPage(const QString& title, QWidget* parent, Shape shape) : Screen(parent)
{
    setTitle(title);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const CentredColumn sections =
        makeCentredColumn(this, shape.maxWidthEm, shape.marginEm, shape.spacingEm);
    m_column = sections.column;
    m_sections = sections.list;
    m_scroll = new QScrollArea(body);
    m_scroll->setAccessibleName(title);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    sections.page->setAutoFillBackground(false);
    m_scroll->setWidget(sections.page);
    // Sections stay at the top when they are shorter than the page.
    m_sections->addStretch(1);
    if (shape.steadyBesideScrollBar) {
        keepClearOfScrollBar(m_scroll, sections);
    }
    layout->addWidget(m_scroll, 1);

    // The actions share the column's width and centre, below the scrolling part.
    const CentredColumn actions = makeCentredColumn(this, shape.maxWidthEm, shape.marginEm, 0.6);
    actions.page->setParent(body);
    const int side = Metrics::em(this, shape.marginEm);
    actions.page->layout()->setContentsMargins(side, Metrics::em(this, 0.5), side, side);
    m_actionRow = actions.column;
    m_actions = new QHBoxLayout;
    m_actions->setContentsMargins(0, 0, 0, 0);
    m_actions->setSpacing(Metrics::em(this, 0.6));
    // This leading stretch pushes the actions to the end of the row; addAction() appends after it.
    m_actions->addStretch(1);
    actions.list->addLayout(m_actions);
    m_actionColumn = actions.list;
    actions.page->hide(); // until it has an action
    m_actionRow->setObjectName(QStringLiteral("formActions"));
    layout->addWidget(actions.page);
    setBody(body);
}

Panel* FormPage::addSection(const QString& title)
{
    auto* panel = new Panel(title);
    addWidget(panel);
    return panel;
}

void FormPage::addWidget(QWidget* widget)
{
    // Before the stretch that keeps the sections at the top.
    m_sections->insertWidget(m_sections->count() - 1, widget);
}

void FormPage::addFill(QWidget* widget)
{
    // The stretch item stays last but gives up its factor, so the new widget, with factor 1, takes
    // the spare height. With two sections the count is 3 and the widget goes in at index 2.
    const int end = m_sections->count() - 1;
    m_sections->setStretch(end, 0);
    m_sections->insertWidget(end, widget, 1);
}

void FormPage::addAction(QWidget* action)
{
    m_actions->addWidget(action);
    // The constructor hid the page around the row, not the row itself, so it is the parent that
    // has to be shown.
    m_actionRow->parentWidget()->show();
}

void FormPage::addActionMessages(std::initializer_list<Banner*> banners)
{
    auto* above = new QVBoxLayout;
    above->setContentsMargins(0, 0, 0, 0);
    // Index 0 puts the messages above the buttons.
    m_actionColumn->insertLayout(0, above);
    Banner::addSharingRoom(above, banners);
    m_actionRow->parentWidget()->show();
}
