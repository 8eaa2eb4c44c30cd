/*
 * Exposes a PaintedList to assistive technology as a tree: the list, then its optional header and
 * its cards, then the actions of each card. Card and action elements hold no card data; they keep
 * a guarded list pointer and keys, and look up the row again on every query, so they follow a row
 * that moves and turn invalid when its key goes. PaintedList registers them on first request and
 * keeps their ids, so that one key maps to one element. Presses go back into the list through
 * activate() and trigger(), and notifyFocus() reports the current card or action outward.
 */
#include "ui/painted_list_accessibility.h"

#include "ui/painted_list.h"

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

using namespace Qt::StringLiterals;

// Assistive technology: the list, each card, each action of a card.

class PaintedListAccessible : public QAccessibleWidget {
public:
    explicit PaintedListAccessible(PaintedList* list) : QAccessibleWidget(list, QAccessible::List)
    {
    }
    PaintedList* list() const { return static_cast<PaintedList*>(widget()); }
    int headerCount() const { return list()->header() ? 1 : 0; }
    // The header, when there is one, is child 0 and pushes the cards down by one: with a header,
    // row 2 is child 3. child() and indexOfChild() must apply the same shift.
    int childCount() const override { return headerCount() + list()->count(); }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
};

class PaintedRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaintedRowAccessible(PaintedList* list, QString key) : m_list(list), m_key(std::move(key)) {}

    // The key is resolved on each call because inserts and moves change row numbers. It gives -1
    // once the list is destroyed, has no model or no longer has the key.
    int row() const { return m_list && m_list->model() ? m_list->model()->rowOfKey(m_key) : -1; }
    bool isValid() const override { return row() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_list.data());
    }
    int childCount() const override
    {
        return isValid() ? int(m_list->layoutOf(row()).actions.size()) : 0;
    }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point and the action rectangles are both in screen coordinates, so no mapping is
        // needed here.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* action = child(i);
            if (action && action->rect().contains(x, y)) {
                return action;
            }
        }
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name) {
            return {};
        }
        return CardPainter::accessibleName(m_list->cardOf(row()));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        // rowRect() is relative to the viewport, while accessibility clients expect screen
        // coordinates; only the corner needs mapping.
        const QRect inView = m_list->rowRect(row());
        return QRect(m_list->viewport()->mapToGlobal(inView.topLeft()), inView.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // The same test the keyboard uses, so a row that is waiting or holds nothing but room is
        // not offered as focusable.
        state.focusable = m_list->isStop(row());
        state.selectable = state.focusable;
        const bool current = m_list->currentRow() == row();
        // When an action of the card has the focus, its own element reports it, so card and action
        // do not both claim it. The card stays selected meanwhile, and also when the list loses
        // the focus.
        state.focused = current && m_list->hasFocus() && m_list->currentAction() < 0;
        state.selected = current;
        // A card partly in view intersects the viewport and so counts as on screen.
        const QRect shown = m_list->bandRect(row());
        state.offscreen = !m_list->viewport()->rect().intersects(shown);
        // A row waiting for the pointer to leave is not drawn yet.
        state.invisible = m_list->waits(row());
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes, the action interface lies at another address
        // than the object's first base, and a void pointer cannot be adjusted by the receiver.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override
    {
        // Only a clickable card offers a press, the same condition activate() checks before it
        // emits.
        if (!isValid() || !m_list->cardOf(row()).clickable) {
            return {};
        }
        return {pressAction()};
    }
    void doAction(const QString& name) override
    {
        // The row is looked up again at the moment of the press. Nothing may follow activate()
        // here, since its signal can lead to the list being removed.
        if (name == pressAction() && isValid()) {
            m_list->activate(row());
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // Becomes null when the list is destroyed, so an element that a client still holds answers as
    // invalid instead of reaching into the list.
    QPointer<PaintedList> m_list;
    QString m_key;
};

class PaintedActionAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaintedActionAccessible(PaintedList* list, QString key, QString action)
        : m_list(list), m_key(std::move(key)), m_action(std::move(action))
    {
    }
    int row() const { return m_list && m_list->model() ? m_list->model()->rowOfKey(m_key) : -1; }
    // Finds the action by its key among those laid out on the card now. If a card's actions go
    // from "a", "b" to just "b", the element for "b" moves from index 1 to 0, and the one for "a"
    // gets -1. With duplicate keys the first match wins.
    int index() const
    {
        const int at = row();
        if (at < 0) {
            return -1;
        }
        const CardLayout& layout = m_list->layoutOf(at);
        const PaintedCard& card = m_list->cardOf(at);
        for (int i = 0; i < layout.actions.size(); ++i) {
            if (layout.spanOf(card, layout.actions[i]).key == m_action) {
                return i;
            }
        }
        return -1;
    }
    // Stricter than for a card: the element is also invalid when the card is still there but no
    // longer shows this action.
    bool isValid() const override { return index() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        const int at = index();
        if (at < 0 || (t != QAccessible::Name && t != QAccessible::Description)) {
            return {};
        }
        const CardLayout& layout = m_list->layoutOf(row());
        const CardSpan& span = layout.actionOf(m_list->cardOf(row()), at);
        // Being busy takes the place of the tooltip as the description; the name stays the same.
        if (t == QAccessible::Description && span.isBusy) {
            return u"busy"_s;
        }
        return t == QAccessible::Name ? span.actionName() : span.toolTip;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const int at = index();
        if (at < 0) {
            return {};
        }
        const CardLayout& layout = m_list->layoutOf(row());
        // The entries of layout.actions are indexes into layout.spans, not spans. The span's
        // rectangle is relative to the card and may have fractions; toAlignedRect() widens it to
        // whole pixels, so 10.4 to 20.2 becomes 11 pixels starting at 10.
        const QRect inCard = layout.spans[layout.actions[at]].rect.toAlignedRect();
        const QRect card = m_list->rowRect(row());
        return QRect(m_list->viewport()->mapToGlobal(card.topLeft() + inCard.topLeft()),
                     inCard.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const int at = index();
        if (at < 0) {
            state.invalid = true;
            return state;
        }
        const CardSpan& action = m_list->layoutOf(row()).actionOf(m_list->cardOf(row()), at);
        const bool enabled = action.enabled;
        // A busy action that is enabled stays focusable and keeps its press action; trigger()
        // ignores the press while it is busy.
        state.focusable = enabled;
        state.disabled = !enabled;
        state.busy = action.isBusy;
        state.focused =
            m_list->hasFocus() && m_list->currentRow() == row() && m_list->currentAction() == at;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override
    {
        if (!isValid() || state().disabled) {
            return {};
        }
        return {pressAction()};
    }
    void doAction(const QString& name) override
    {
        const int at = index();
        if (name == pressAction() && at >= 0) {
            m_list->trigger(row(), at);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QPointer<PaintedList> m_list;
    QString m_key;
    QString m_action;
};

// Registering hands the element to Qt's accessibility cache, and the id kept here leads back to
// it. Without the id each query would register another element for the same card. An absent key
// reads as 0, which Qt does not use as a valid id.
QAccessibleInterface* PaintedList::accessibleRow(const QString& key)
{
    QAccessible::Id id = m_rowIds.value(key);
    if (!id) {
        id = QAccessible::registerAccessibleInterface(new PaintedRowAccessible(this, key));
        m_rowIds.insert(key, id);
    }
    return QAccessible::accessibleInterface(id);
}

QAccessibleInterface* PaintedList::accessibleAction(const QString& key, const QString& action)
{
    // The separator keeps pairs apart that would otherwise join to the same text, such as "ab"
    // with "c" and "a" with "bc".
    const QString id = key + QChar(0x1f) + action;
    QAccessible::Id known = m_actionIds.value(id);
    if (!known) {
        known = QAccessible::registerAccessibleInterface(
            new PaintedActionAccessible(this, key, action));
        m_actionIds.insert(id, known);
    }
    return QAccessible::accessibleInterface(known);
}

QAccessibleInterface* PaintedListAccessible::child(int index) const
{
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    if (index < headerCount()) {
        return QAccessible::queryAccessibleInterface(list()->header());
    }
    // The bounds check above makes this a row from 0 to count() - 1: with a header and 3 cards,
    // index 3 is row 2 and index 4 is refused.
    const int row = index - headerCount();
    return list()->accessibleRow(list()->model()->keyAt(row));
}

int PaintedListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child) {
        return -1;
    }
    // headerCount() has to be tested first. Card elements have a null object(), so without a
    // header the comparison would be null with null and every card would be taken for child 0.
    if (headerCount() && child->object() == list()->header()) {
        return 0;
    }
    if (child->role() == QAccessible::ListItem) {
        const auto* row = static_cast<const PaintedRowAccessible*>(child);
        // A card of another list, or one whose key has left the model, is not a child and gives
        // -1.
        if (row->m_list == list() && row->row() >= 0) {
            return headerCount() + row->row();
        }
    }
    return -1;
}

QAccessibleInterface* PaintedListAccessible::childAt(int x, int y) const
{
    const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
    if (list()->header() && list()->header()->geometry().contains(at)) {
        return QAccessible::queryAccessibleInterface(list()->header());
    }
    // The action hit is dropped: this answers with the direct child, and a client descends to the
    // action through the card's own childAt().
    const auto [row, action] = list()->hit(at);
    return row >= 0 ? list()->accessibleRow(list()->model()->keyAt(row)) : nullptr;
}

QAccessibleInterface* PaintedListAccessible::focusChild() const
{
    PaintedList* view = list();
    // While the list itself lacks the focus, for instance when a control in the header has it, the
    // base class finds the focused child.
    if (!view->hasFocus() || view->currentRow() < 0) {
        return QAccessibleWidget::focusChild();
    }
    QAccessibleInterface* row = view->accessibleRow(view->model()->keyAt(view->currentRow()));
    if (view->currentAction() >= 0) {
        return row->child(view->currentAction());
    }
    return row;
}

QAccessibleInterface* PaintedRowAccessible::child(int index) const
{
    if (!isValid() || index < 0) {
        return nullptr;
    }
    const CardLayout& layout = m_list->layoutOf(row());
    if (index >= layout.actions.size()) {
        return nullptr;
    }
    // The index is turned into the action's key, so the element handed out stays with that action
    // when the card's actions change order.
    const QString action = layout.spanOf(m_list->cardOf(row()), layout.actions[index]).key;
    return m_list->accessibleAction(m_key, action);
}

int PaintedRowAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child || child->role() != QAccessible::Button) {
        return -1;
    }
    const auto* action = static_cast<const PaintedActionAccessible*>(child);
    return action->m_list == m_list && action->m_key == m_key ? action->index() : -1;
}

QAccessibleInterface* PaintedActionAccessible::parent() const
{
    // Goes through the registry, so the parent is the same element the list hands out for this
    // card.
    return m_list ? m_list->accessibleRow(m_key) : nullptr;
}

void PaintedList::notifyFocus()
{
    // Elements are created on demand, so nothing is built unless assistive technology is listening
    // and the list really has the focus. The range check covers a current row beyond the end of
    // the list.
    if (!QAccessible::isActive() || !isVisible() || !hasFocus() || m_current < 0 ||
        m_current >= count()) {
        return;
    }
    QAccessibleInterface* row = accessibleRow(m_model->keyAt(m_current));
    QAccessibleInterface* target = m_currentAction >= 0 ? row->child(m_currentAction) : row;
    // Null when the focused action is no longer among those laid out on the card; then nothing is
    // reported.
    if (target) {
        QAccessibleEvent event(target, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

QAccessibleInterface* PaintedListAccessibility::listInterface(PaintedList* list)
{
    return new PaintedListAccessible(list);
}
