#pragma once

#include "submit/submit_form.h"
#include "ui/bottom_sheet.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class Screen;
class SubmitController;

// The rows of one kind's agency sheet: the agencies the search leaves, with what each row shows.
// Rebuilt from the form on every change; the view paints it through AgencyRowDelegate, so a
// directory of thousands of agencies filters without building a widget per row.
class AgencyListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, SubtitleRole, BadgeRole, SelectedRole };

    explicit AgencyListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // The kind's agencies that the search text leaves, and their marks and role badges.
    void show(const SubmitForm::Agencies& agencies, const QString& kind, const QString& query);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        qsizetype at = 0; // in m_agencies
        QString badge;
        bool selected = false;
    };
    QList<Department> m_agencies; // shared with the form's list, not copied
    QList<Row> m_rows;
};

// Paints an agency row: name, subtitle, the fire role badge and the selection mark.
class AgencyRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the selection mark of a row drawn in rect sits.
    static QRect markRect(const QRect& rect);
};

// The agency picker of one kind: search, load state with "Retry", the list with marks and role
// badges, "Clear Selection". Every action goes through the controller and the sheet redraws
// from the form.
class AgencySheet : public BottomSheet {
    Q_OBJECT
public:
    AgencySheet(SubmitController* controller, Screen* screen, const QString& kind);

    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* doneButton() const { return m_done; }
    QWidget* loadingIndicator() const { return m_loading; }
    static QString titleFor(const QString& kind);

    // What a tap on a row or on its mark does (the view's clicks land here).
    void tapRow(int row);
    void tapMark(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    QCoro::Task<> retry();

    QPointer<SubmitController> m_controller;
    Screen* m_screen;
    QString m_kind;
    QLineEdit* m_search = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_retry = nullptr;
    QListView* m_list = nullptr;
    AgencyListModel* m_model = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_done = nullptr;
};

// The dispatch-centre picker: search, "All Dispatch Centers", then the centres with the
// counties they serve; choosing one applies it and closes the sheet.
class DispatchCenterSheet : public BottomSheet {
    Q_OBJECT
public:
    DispatchCenterSheet(SubmitController* controller, Screen* screen);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    // Chooses the row's centre ("" for all centres).
    void choose(int row);

private:
    void redraw();
    QCoro::Task<> chooseAndClose(QString name);

    QPointer<SubmitController> m_controller;
    Screen* m_screen;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QIcon m_tick;
    QIcon m_noTick;
};
