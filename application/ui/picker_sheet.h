#pragma once

#include "ui/bottom_sheet.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

struct PickerItem {
    QString key = {};
    QString label = {};
    QString subtitle = {};
};

struct PickerOptions {
    QString title = {};
    QList<PickerItem> items = {};
    QStringList selectedKeys = {};
    // One choice ends the sheet; with several, each tick counts as it is made, and every way
    // out (Done, Escape, a tap beside the sheet, a drag away) ends it with the ticks.
    bool multiSelect = false;
    // With several: what a tick of the row `key` makes of the keys ticked (by default it ticks
    // or unticks that row alone), so that a row may exclude the others ("ALL").
    std::function<QStringList(QStringList ticked, const QString& key)> tick = {};
    QString searchHint = QStringLiteral("Search…");
    QString closeText = QStringLiteral("Close");
    QString doneText = QStringLiteral("Done");
    double heightFraction = 0.85;
};

// A bottom sheet with a title, a close button (a done button where several are ticked), a search
// field and a list of choices with ticks on the selected ones. The search keeps the items whose
// label, in lower case, contains the trimmed lower-case search text, every row alike. The keys
// are the kit's (ListKeys): Down from the search into the rows left, Space and Return tick or
// choose; a tick that comes or goes is told to assistive technology.
class PickerSheet : public BottomSheet {
    Q_OBJECT
public:
    PickerSheet(QWidget* context, PickerOptions options);

    // The chosen keys in item order (then any chosen key no item has, as given), or nullopt when
    // a sheet of one choice was closed without it.
    static QCoro::Task<std::optional<QStringList>> pick(QWidget* context, PickerOptions options);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    // The keys of the items the search leaves, in order.
    QStringList visibleKeys() const;

protected:
    QVariant dismissedWith() const override;

private:
    void applyFilter();
    void itemActivated(QListWidgetItem* item);
    void refreshTicks();
    void selectionSettled();
    QStringList chosenInOrder() const;

    PickerOptions m_options;
    // Ticked in the order given, then as ticked.
    QStringList m_chosen;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QList<int> m_selectedRows;
    bool m_selectionPending = false;
};
