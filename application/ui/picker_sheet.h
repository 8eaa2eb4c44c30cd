#pragma once

#include "ui/bottom_sheet.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QStringList>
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
    // One choice ends the sheet; with several, the done button does.
    bool multiSelect = false;
    QString searchHint = QStringLiteral("Search…");
    QString closeText = QStringLiteral("Close");
    QString doneText = QStringLiteral("Done");
    double heightFraction = 0.85;
};

// A bottom sheet with a title, a close button, a search field and a list of choices with ticks
// on the selected ones. The search keeps the items whose label, in lower case, contains the
// trimmed lower-case search text.
class PickerSheet : public BottomSheet {
    Q_OBJECT
public:
    PickerSheet(QWidget* context, PickerOptions options);

    // The chosen keys in item order, or nullopt when the sheet was closed without a choice.
    static QCoro::Task<std::optional<QStringList>> pick(QWidget* context, PickerOptions options);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    // The keys of the items the search leaves, in order.
    QStringList visibleKeys() const;

private:
    void applyFilter();
    void itemActivated(QListWidgetItem* item);
    void refreshTicks();
    void selectionSettled();
    QStringList chosenInOrder() const;

    PickerOptions m_options;
    QSet<QString> m_chosen;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QList<int> m_selectedRows;
    bool m_selectionPending = false;
};
