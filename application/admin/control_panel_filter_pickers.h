#pragma once

// The notification filter pickers of the user editor: the row that opens one, and the sheet
// in which departments or incident types are ticked.
#include "ui/bottom_sheet.h"

#include <QCoroTask>
#include <QFrame>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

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

// Ticks over a list of options with a search field. In type mode an "ALL" row comes first and
// excludes every other type. "Done" gives the ticked set; any other way out gives none.
class MultiSelectSheet : public BottomSheet {
    Q_OBJECT
public:
    MultiSelectSheet(QWidget* context, bool typeMode, const QStringList& selected,
                     const QStringList& options, const QString& title);

    static QCoro::Task<std::optional<QStringList>>
    pick(QWidget* context, bool typeMode, QStringList selected, QStringList options, QString title);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    QPushButton* doneButton() const { return m_done; }
    const QStringList& working() const { return m_working; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refill();

    bool m_typeMode;
    QStringList m_options;
    QStringList m_working;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_done = nullptr;
};
