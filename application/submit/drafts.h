#pragma once

#include "backend/zel_user.h"
#include "shell/app_services.h"
#include "submit/submit_drafts.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <optional>

class PaintedList;
class QLabel;
class QStackedWidget;
class QToolButton;
class Banner;
template <typename Row> class PaintedRows;

// One card of the drafts list: its title with a delete action, its address and its chips. A
// click or Enter anywhere else on the card opens the draft.
struct DraftRow {
    QString key;
    SubmitDrafts::IncidentDraftSummary draft;
    bool operator==(const DraftRow&) const = default;
};

// The Drafts tab: the server drafts of the signed-in user, opened in a new submit screen,
// deleted one by one or (levels 4 and 5) all at once. The list is painted: a long one costs what
// the window shows.
class DraftsPage : public Screen {
    Q_OBJECT
public:
    DraftsPage(AppServices services, ZelUser user, QWidget* parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> confirmDelete(SubmitDrafts::IncidentDraftSummary draft);
    QCoro::Task<> confirmDeleteAll();

    PaintedList* listView() const { return m_view; }
    QToolButton* deleteAllButton() const { return m_deleteAll; }
    QToolButton* refreshButton() const { return m_refresh; }
    bool isLoading() const { return m_loading; }
    const QList<DraftRow>& rows() const { return m_rows; }
    // The action a card's delete button reports.
    static const QString deleteAction;

protected:
    // Coming back to the list (from another tab, or from a draft opened and saved) reads it
    // again: a draft saved meanwhile shows its new time without a manual refresh.
    void showEvent(QShowEvent* event) override;

private:
    void openDraft(const SubmitDrafts::IncidentDraftSummary& draft);
    void setDrafts(const QList<SubmitDrafts::IncidentDraftSummary>& drafts);
    void refresh();

    AppServices m_services;
    ZelUser m_user;
    bool m_loading = true;
    bool m_shownBefore = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    // The last load failed: the drafts shown are not the list as the server has it.
    bool m_loadFailed = false;
    QList<DraftRow> m_rows;
    QStackedWidget* m_stack = nullptr;
    PaintedList* m_view = nullptr;
    PaintedRows<DraftRow>* m_cards = nullptr;
    Banner* m_errorBanner = nullptr;
    QLabel* m_empty = nullptr;
    QToolButton* m_deleteAll = nullptr;
    QToolButton* m_refresh = nullptr;
};
