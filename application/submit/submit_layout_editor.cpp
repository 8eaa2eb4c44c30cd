/*
 * Runs the sheet that reorders the blocks of the submit form. The list on screen is only a view: a
 * drag or the defaults button changes m_working, and showOrder() then rebuilds the rows from it.
 * edit() opens the sheet and turns its result into an order or none.
 */
#include "submit/submit_layout_editor.h"

#include "submit/submit_rules.h"
#include "submit/submit_widgets.h"
#include "ui/labels.h"
#include "ui/reorderable_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SubmitLayoutEditor::SubmitLayoutEditor(QWidget* context, const QStringList& order)
    : BottomSheet(context, Height::share(0.65)), m_working(SubmitRules::normalizeBlockOrder(order))
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* title = textLabel(QStringLiteral("Submit Layout"), content, {});
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 16px;"));
    layout->addWidget(title);
    layout->addWidget(textLabel(
        QStringLiteral("Drag to reorder County, Dispatch Center, Departments, Incident Type, and "
                       "Location."),
        content, {}));
    m_list = new ReorderableList(content);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    m_defaults = new QPushButton(QStringLiteral("Defaults"), content);
    m_save = new QPushButton(QStringLiteral("Save Order"), content);
    buttons->addWidget(m_defaults);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    setContent(content);
    showOrder();

    connect(m_list, &ReorderableList::moved, this, &SubmitLayoutEditor::moved);
    // The defaults go into the working copy only; they still need the save button to reach the
    // caller.
    connect(m_defaults, &QPushButton::clicked, this, [this]() {
        m_working = SubmitForm::kDefaultBlockOrder;
        showOrder();
    });
    connect(m_save, &QPushButton::clicked, this,
            [this]() { finish(SubmitRules::normalizeBlockOrder(m_working)); });
}

// Moving down, the drop index is one more than the final row: the first of five rows ending at
// index 2 was dropped before index 3. Moving up from 3 to 1, both are 1.
void SubmitLayoutEditor::moved(int from, int to)
{
    // The list reports the row's final position; the order rule takes the position it was
    // dropped before.
    m_working = SubmitRules::moveBlock(m_working, from, from < to ? to + 1 : to);
    showOrder();
}

void SubmitLayoutEditor::showOrder()
{
    QList<std::pair<QString, QString>> rows;
    for (const auto& id : m_working) {
        rows.append({QStringLiteral("submit-block-") + id, SubmitRules::blockLabel(id)});
    }
    m_list->setRows(rows);
}

QCoro::Task<std::optional<QStringList>> SubmitLayoutEditor::edit(QWidget* context,
                                                                 QStringList order)
{
    auto* sheet = new SubmitLayoutEditor(context, order);
    const auto result = co_await sheet->exec();
    // Saving finishes with a list, so an invalid result means there is no order to store.
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    co_return result.toStringList();
}
