#pragma once

#include "backend/zel_user.h"
#include "shell/app_services.h"
#include "submit/submit_drafts.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QFrame>
#include <optional>

class CardListView;
class QLabel;
class QStackedWidget;
class QToolButton;

// One row of the drafts list: its title with a delete button, its address and its chips. A tap
// anywhere else opens the draft.
class DraftCard : public QFrame {
    Q_OBJECT
public:
    struct Row {
        QString key;
        SubmitDrafts::IncidentDraftSummary draft;
        bool operator==(const Row&) const = default;
    };
    explicit DraftCard(const Row& row, QWidget* parent = nullptr);
    void setRow(const Row& row);

    QLabel* titleLabel() const { return m_title; }
    QLabel* addressLabel() const { return m_address; }
    QToolButton* deleteButton() const { return m_delete; }
    // The chips' texts, in order.
    QStringList chipTexts() const;

Q_SIGNALS:
    void openRequested();
    void deleteRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideTitle();

    QString m_fullTitle;
    QLabel* m_title = nullptr;
    QLabel* m_address = nullptr;
    QToolButton* m_delete = nullptr;
    QWidget* m_chips = nullptr;
};

// The Drafts tab: the server drafts of the signed-in user, opened in a new submit screen,
// deleted one by one or (levels 4 and 5) all at once.
class DraftsPage : public Screen {
    Q_OBJECT
public:
    DraftsPage(AppServices services, ZelUser user, QWidget* parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> confirmDelete(SubmitDrafts::IncidentDraftSummary draft);
    QCoro::Task<> confirmDeleteAll();

    CardListView* listView() const { return m_view; }
    QToolButton* deleteAllButton() const { return m_deleteAll; }
    QToolButton* refreshButton() const { return m_refresh; }
    bool isLoading() const { return m_loading; }
    const QList<DraftCard::Row>& rows() const { return m_rows; }

private:
    void openDraft(const SubmitDrafts::IncidentDraftSummary& draft);
    void setDrafts(const QList<SubmitDrafts::IncidentDraftSummary>& drafts);
    void refresh();

    AppServices m_services;
    ZelUser m_user;
    bool m_loading = true;
    bool m_busy = false;
    std::optional<QString> m_error;
    QList<DraftCard::Row> m_rows;
    QStackedWidget* m_stack = nullptr;
    CardListView* m_view = nullptr;
    QObject* m_cards = nullptr;
    QToolButton* m_deleteAll = nullptr;
    QToolButton* m_refresh = nullptr;
};
