#pragma once

// Header-only, so that the shared test-support library stays free of Qt Widgets.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

// Finding and pressing things in widget trees, for widget tests.
namespace WidgetHelpers {

// How many pixels of a colour, give or take a shade, a picture holds inside a rectangle.
inline int pixelsOf(const QImage& image, const QColor& color, const QRect& area)
{
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) < 8 && std::abs(c.green() - color.green()) < 8 &&
                std::abs(c.blue() - color.blue()) < 8) {
                ++count;
            }
        }
    }
    return count;
}

// The accessible reading of a widget that is still there, or nullptr. Qt keeps the readings it
// made by address; one made for a widget while it was being destroyed outlives it, and a widget
// made later at the same address is handed that reading, which reads nothing: a test reads only
// a reading of this very widget.
inline QAccessibleInterface* readingOf(QWidget* widget)
{
    QAccessibleInterface* read = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return read && read->isValid() && read->object() == widget ? read : nullptr;
}

// A number for this object that no other object of the test gets, also one made later at the
// same address: what a test compares across turns of the event loop, where an address may be
// taken by a new widget once the old one is gone.
inline quint64 identity(QObject* object)
{
    struct Seen {
        QPointer<QObject> object;
        quint64 number = 0;
    };
    static QHash<QObject*, Seen> seen;
    static quint64 next = 0;
    if (!object) {
        return 0;
    }
    Seen& at = seen[object];
    if (!at.object) {
        at = Seen{object, ++next};
    }
    return at.number;
}

// The first visible button under root whose text or tooltip is `text`.
inline QAbstractButton* button(const QWidget* root, const QString& text)
{
    if (!root) {
        return nullptr;
    }
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(root->window())) {
            continue;
        }
        // What the button shows: a doubled '&' there shows as one, as a screen reader reads it.
        QAccessibleInterface* read = readingOf(b);
        if (b->text() == text || b->toolTip() == text ||
            (read && read->text(QAccessible::Name) == text)) {
            return b;
        }
    }
    return nullptr;
}

// The texts of the visible labels under root, in tree order.
inline QStringList labelTexts(const QWidget* root)
{
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root->window()) && !label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    return texts;
}

// The texts of the visible labels under root as a reader meets them: top to bottom, then left
// to right (icon glyphs left out). Lays out pending layouts first.
inline QStringList labelTextsInReadingOrder(QWidget* root)
{
    for (QWidget* w = root; w; w = w->parentWidget()) {
        if (w->layout()) {
            w->layout()->activate();
        }
    }
    QList<std::pair<QPoint, QString>> found;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root->window()) && !label->text().isEmpty() &&
            !label->inherits("IconLabel")) {
            found.append({label->mapTo(root, QPoint(0, 0)), label->text()});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    QStringList texts;
    for (const auto& item : found) {
        texts.append(item.second);
    }
    return texts;
}

// A left click at a point of a widget (its centre by default).
inline void click(QWidget* widget, QPoint at = QPoint(-1, -1))
{
    if (at == QPoint(-1, -1)) {
        at = widget->rect().center();
    }
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// A top-level window of a usable size, shown offscreen.
inline QWidget* makeWindow(int width = 900, int height = 700)
{
    const QPointer window = new QWidget;
    window->resize(width, height);
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    return window;
}

// Lets removed pages be deleted and the awaits they end resume (each step posts the next).
inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// A tooltip as the user meets it: the text it draws and its width.
struct ShownToolTip {
    QString text;
    int width = 0;
};

// Hovers the widget (at a point of it, its centre by default) until its tooltip shows, and reads
// the tooltip as drawn.
inline ShownToolTip showToolTip(QWidget* widget, std::optional<QPoint> where = std::nullopt)
{
    QToolTip::hideText();
    const QPoint at = where.value_or(widget->rect().center());
    QHelpEvent hover(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &hover);
    QLabel* tip = nullptr;
    (void)QTest::qWaitFor([&tip] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("QTipLabel") && w->isVisible()) {
                tip = qobject_cast<QLabel*>(w);
            }
        }
        return tip != nullptr;
    });
    if (!tip) {
        return {};
    }
    // The tip decides as a label with automatic text format does.
    QTextDocument drawn;
    if (Qt::mightBeRichText(tip->text())) {
        drawn.setHtml(tip->text());
    } else {
        drawn.setPlainText(tip->text());
    }
    ShownToolTip shown{drawn.toPlainText(), tip->width()};
    QToolTip::hideText();
    return shown;
}
} // namespace WidgetHelpers
