#pragma once

#include "ui/labels.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <functional>

class QWidget;

// Small pieces shared by the incident screens. Every text a server sent is shown as plain text.
namespace IncidentWidgets {
QColor orangeAccent();
QColor redAccent();
QColor amberAccent();
// Shows an incident's text, or a dimmed dash standing for a text the incident does not have
// (so the dash does not read as the text itself).
void setIncidentText(QLabel* label, const QString& text);
// A small rounded label in a colour on a faint tint of it.
QWidget* pill(const QString& text, const QColor& color, QWidget* parent);
} // namespace IncidentWidgets

// A frame that runs an action when it is clicked where no button of its own took the click.
// While it has an action it is a Tab stop: Return, Enter and Space run the action as a click
// does, and Up and Down move to the clickable frame before or after it among its siblings (the
// rows of a list or a sheet).
class ClickableFrame : public QFrame {
    Q_OBJECT
public:
    explicit ClickableFrame(QWidget* parent = nullptr);
    void setOnClick(std::function<void()> onClick);
    bool isClickable() const { return bool(m_onClick); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void run();
    bool focusSibling(bool next);

    std::function<void()> m_onClick;
    bool m_pressed = false;
};
