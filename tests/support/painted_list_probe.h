#pragma once

// Header-only, so that the shared test-support library stays free of Qt Widgets.
#include "support/widget_helpers.h"
#include "ui/painted_list.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <utility>

// Reads a PaintedList as it is drawn (the texts each card lays out, its actions and where they
// are) and works it as a user does: clicks on the drawn actions and cards, keys on the list.
class PaintedListProbe {
public:
    explicit PaintedListProbe(PaintedList* list) : m_list(list) {}

    PaintedList* list() const { return m_list; }
    int count() const { return m_list ? m_list->count() : 0; }
    QStringList keys() const
    {
        QStringList out;
        for (int row = 0; row < count(); ++row) {
            out.append(m_list->model()->keyAt(row));
        }
        return out;
    }
    int rowOf(const QString& key) const { return m_list->model()->rowOfKey(key); }

    // The texts the card draws, in reading order, as laid out at the list's width.
    QStringList texts(int row) const
    {
        if (row < 0 || row >= count()) {
            return {};
        }
        return CardPainter::texts(m_list->cardOf(row), m_list->layoutOf(row));
    }
    QStringList texts(const QString& key) const { return texts(rowOf(key)); }
    // The lines each text span of the card draws, in reading order, as laid out.
    QList<QStringList> textLines(int row) const
    {
        QList<QStringList> out;
        if (row < 0 || row >= count()) {
            return out;
        }
        const CardLayout& layout = m_list->layoutOf(row);
        for (const LaidSpan& span : layout.spans) {
            if (span.kind == CardSpan::Kind::Text) {
                out.append(span.lines);
            }
        }
        return out;
    }
    // The names of the card's action buttons, in reading order.
    QStringList actions(int row) const
    {
        QStringList out;
        if (row < 0 || row >= count()) {
            return out;
        }
        const CardLayout& layout = m_list->layoutOf(row);
        for (int index : layout.actions) {
            out.append(layout.spanOf(m_list->cardOf(row), index).actionName());
        }
        return out;
    }
    QStringList actions(const QString& key) const { return actions(rowOf(key)); }
    // The labels the card's text buttons draw, in reading order.
    QStringList buttons(int row) const
    {
        QStringList out;
        if (row < 0 || row >= count()) {
            return out;
        }
        const CardLayout& layout = m_list->layoutOf(row);
        for (int index : layout.actions) {
            if (layout.spanOf(m_list->cardOf(row), index).labelled) {
                out.append(layout.spans[index].shown);
            }
        }
        return out;
    }
    QStringList buttons(const QString& key) const { return buttons(rowOf(key)); }

    // Where a drawn text or action is in the viewport, the card scrolled into view first.
    QRect spanRect(int row, const QString& textOrAction) const
    {
        m_list->scrollToRow(row);
        QCoreApplication::processEvents();
        const CardLayout& layout = m_list->layoutOf(row);
        const PaintedCard& card = m_list->cardOf(row);
        for (int i = 0; i < layout.spans.size(); ++i) {
            const CardSpan& span = layout.spanOf(card, i);
            if (span.text == textOrAction || layout.spans[i].shown == textOrAction ||
                (span.kind == CardSpan::Kind::Action && span.actionName() == textOrAction)) {
                return layout.spans[i].rect.toAlignedRect().translated(
                    m_list->rowRect(row).topLeft());
            }
        }
        return {};
    }
    // The name of the card drawn at this point of the viewport, as the pointer finds it there
    // (empty: no card), without scrolling.
    QString nameAt(QPoint viewportPos) const
    {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_list);
        const QPoint global = m_list->viewport()->mapToGlobal(viewportPos);
        QAccessibleInterface* card = list ? list->childAt(global.x(), global.y()) : nullptr;
        return card && card->role() == QAccessible::ListItem ? card->text(QAccessible::Name)
                                                             : QString();
    }
    // The keys of the cards drawn, in their order: a row waiting for the pointer to leave is
    // not drawn, and assistive technology reads it as not shown.
    QStringList drawnKeys() const
    {
        QStringList out;
        for (int row = 0; row < count(); ++row) {
            QAccessibleInterface* card = cardInterface(row);
            if (card && !card->state().invisible) {
                out.append(m_list->model()->keyAt(row));
            }
        }
        return out;
    }
    // The sign that rows wait: the button drawn over the list, or null while none shows.
    QPushButton* arrivalSign() const
    {
        auto* sign = m_list->findChild<QPushButton*>(QStringLiteral("arrivals"));
        return sign && sign->isVisible() ? sign : nullptr;
    }
    // What the sign draws and the name assistive technology reads for it; empty while none.
    QString arrivalSignText() const
    {
        QPushButton* sign = arrivalSign();
        return sign ? sign->text() : QString();
    }
    QString arrivalSignName() const
    {
        QPushButton* sign = arrivalSign();
        QAccessibleInterface* reading =
            sign ? QAccessible::queryAccessibleInterface(sign) : nullptr;
        return reading ? reading->text(QAccessible::Name) : QString();
    }
    QRect cardRect(int row) const
    {
        m_list->scrollToRow(row);
        QCoreApplication::processEvents();
        return m_list->rowRect(row);
    }

    // Clicks the action drawn with this name on the card; false when the card has none.
    bool click(int row, const QString& action) const
    {
        const QRect at = spanRect(row, action);
        if (at.isEmpty()) {
            return false;
        }
        QTest::mouseMove(m_list->viewport(), at.center());
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
        return true;
    }
    bool click(const QString& key, const QString& action) const
    {
        return click(rowOf(key), action);
    }
    // Clicks the card itself, at its top left corner inside the rounded edge.
    void clickCard(int row) const
    {
        const QRect at = cardRect(row);
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          at.topLeft() + QPoint(at.height() > 8 ? 6 : 1, at.height() / 2));
    }

    // A key pressed on the list, which takes the focus first.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        m_list->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(m_list, key, modifiers);
    }

    // What assistive technology reads: the card's name and its actions' names.
    QString accessibleName(int row) const
    {
        QAccessibleInterface* card = cardInterface(row);
        return card ? card->text(QAccessible::Name) : QString();
    }
    QStringList accessibleActions(int row) const
    {
        QStringList out;
        if (QAccessibleInterface* card = cardInterface(row)) {
            for (int i = 0; i < card->childCount(); ++i) {
                out.append(card->child(i)->text(QAccessible::Name));
            }
        }
        return out;
    }
    // The card's action with this name as assistive technology reaches it, or null.
    QAccessibleInterface* actionInterface(int row, const QString& name) const
    {
        if (QAccessibleInterface* card = cardInterface(row)) {
            for (int i = 0; i < card->childCount(); ++i) {
                if (card->child(i)->text(QAccessible::Name) == name) {
                    return card->child(i);
                }
            }
        }
        return nullptr;
    }
    // Whether the action can be used, as assistive technology is told (a disabled one is not).
    bool isAvailable(int row, const QString& name) const
    {
        QAccessibleInterface* action = actionInterface(row, name);
        return action && !action->state().disabled;
    }
    QAccessibleInterface* cardInterface(int row) const
    {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_list);
        if (!list) {
            return nullptr;
        }
        const int header = m_list->header() ? 1 : 0;
        return list->child(header + row);
    }

    // The pointer rests on a drawn text or action: the tooltip's text as the user reads it
    // (markup shown as written, not applied) and the tip's width; empty when none shows.
    std::pair<QString, int> toolTip(int row, const QString& textOrAction) const
    {
        const QRect at = spanRect(row, textOrAction);
        const auto shown = WidgetHelpers::showToolTip(m_list->viewport(), at.center());
        return {shown.text, shown.width};
    }

    // The pixels of the viewport where a span is drawn.
    QImage grabSpan(int row, const QString& text) const
    {
        const QRect at = spanRect(row, text);
        return m_list->viewport()->grab(at).toImage();
    }

private:
    PaintedList* m_list;
};
