#pragma once

// The notification filter pickers of the user editor: the row that opens one. Departments and
// incident types are ticked in the kit's picker sheet.
#include <QFrame>
#include <QString>
#include <functional>

class QLabel;

// A tappable box: an icon, a bold label, a dimmer summary and a chevron. Inert while it has no
// action; with one it is a Tab stop that Return and Space press.
class PickerRow : public QFrame {
    Q_OBJECT
public:
    PickerRow(const QString& label, QWidget* parent = nullptr);
    void setSummary(const QString& summary);
    QString summary() const;
    void setAction(std::function<void()> action);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void run();

    QLabel* m_summary = nullptr;
    std::function<void()> m_action;
};
