#pragma once

#include "shell/app_services.h"
#include "ui/form_page.h"

#include <QCoroTask>
#include <QStringList>

class Banner;
class QPushButton;
class QStackedWidget;
class ReorderableList;

// "Tab Order": the tabs the current account can see, dragged into the order the tab shell
// uses. Every drop is stored at once; "Reset" brings back the default order.
class TabOrderSettingsPage : public FormPage {
    Q_OBJECT
public:
    explicit TabOrderSettingsPage(AppServices services, QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    // The keys shown, in the shown order.
    const QStringList& order() const { return m_order; }
    ReorderableList* list() const { return m_list; }
    QPushButton* resetButton() const { return m_reset; }

    // The keys of the tabs the current user can see.
    QStringList availableKeys() const;

    // A dropped row, as the list reports it: the row's old and new positions.
    void handleDrop(int fromRow, int toRow);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> load();
    QCoro::Task<void> reset();
    QCoro::Task<void> persist();
    void showRows();

    AppServices m_services;
    bool m_loading = true;
    QStringList m_order;
    QStackedWidget* m_stack = nullptr;
    ReorderableList* m_list = nullptr;
    Banner* m_error = nullptr;
    QPushButton* m_reset = nullptr;
};
