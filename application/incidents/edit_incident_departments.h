#pragma once

#include "incidents/edit_incident_model.h"
#include "ui/bottom_sheet.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>

class EditIncidentPage;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class SwitchTile;

// The departments the sheet's search leaves, each a checkable row. A change of the list or of
// the search resets it; a change of the ticks only touches the rows whose tick changed, so that a
// tick redraws one row however many departments the county and its neighbours have.
class EditDepartmentModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, SubtitleRole };

    explicit EditDepartmentModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void show(const QList<EditDept>& departments, const QSet<QString>& selected,
              const QString& query);
    // What a tick or untick of a row asks for; the ticks shown change with the next show().
    void setOnTicked(std::function<void(const QString& id, bool ticked)> onTicked)
    {
        m_onTicked = std::move(onTicked);
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<EditDept> m_departments; // shared with the screen's list, not copied
    QString m_query;
    QList<qsizetype> m_rows; // positions in m_departments that the search leaves
    QSet<QString> m_selected;
    std::function<void(const QString&, bool)> m_onTicked;
};

// Paints a department row: the tick box, the name, the county and code below it, and a thin
// line above every row but the first. A click anywhere on the row ticks it (the sheet gives the
// list its keys).
class EditDepartmentDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// The edit screen's department chooser: a search, the adjacent-counties switch and a list of
// the screen's departments with a tick box each. It reads and changes the screen's own choice,
// so that a reload finishing while it is open shows at once.
class EditDepartmentSheet : public BottomSheet {
    Q_OBJECT
public:
    explicit EditDepartmentSheet(EditIncidentPage* page);

    // Redraws from the screen's state.
    void refresh();

    QLineEdit* searchField() const { return m_search; }
    QLabel* heading() const { return m_heading; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* doneButton() const { return m_done; }
    SwitchTile* adjacentSwitch() const { return m_adjacent; }
    QListView* list() const { return m_list; }

private:
    void redrawRows();

    QPointer<EditIncidentPage> m_page;
    QLabel* m_heading = nullptr;
    QPushButton* m_clear = nullptr;
    QLineEdit* m_search = nullptr;
    SwitchTile* m_adjacent = nullptr;
    QListView* m_list = nullptr;
    EditDepartmentModel* m_model = nullptr;
    QPushButton* m_done = nullptr;
};
