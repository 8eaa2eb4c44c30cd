#pragma once

#include "admin/admin_requests.h"
#include "admin/transcription_review_models.h"
#include "shell/app_services.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

class CardListView;
class ChoiceChipRow;
class QLabel;
class BusyIndicator;
class QToolButton;
class TranscriptionCard;
template <typename Row, typename Card> class CardList;

// One card: the item and whether its review is being saved.
struct TranscriptionCardRow {
    TranscriptionReviewItem item;
    bool saving = false;

    bool operator==(const TranscriptionCardRow&) const = default;
};

// Scanner transcriptions of the last two hours with what the backend matched in them; a
// dispatcher records a human review of each (corrected text, category, departments, the two
// yes/no answers, notes).
class TranscriptionReviewPage : public Screen {
    Q_OBJECT
public:
    explicit TranscriptionReviewPage(const AppServices& services, QWidget* parent = nullptr);

    QCoro::Task<> load();
    // Opens the review sheet of the item; its Save Review sends the review and closes the sheet
    // once it is saved.
    QCoro::Task<> showReviewSheet(TranscriptionReviewItem item);
    // Whether the review was saved; a refusal is left as the list's error.
    QCoro::Task<bool> saveReview(TranscriptionReviewItem item, Json review);

    bool isLoading() const { return m_loading; }
    const QList<TranscriptionReviewItem>& items() const { return m_items; }
    QString filter() const { return m_filter; }
    void setFilter(const QString& filter);
    bool isSaving(qint64 id) const { return m_savingIds.contains(id); }
    CardListView* listView() const { return m_list; }

private:
    void render();
    // Saves from the sheet: it stays open until the answer, closes once saved, and tells a
    // refusal beside what was entered.
    static QCoro::Task<> saveFromSheet(QPointer<TranscriptionReviewPage> page,
                                       TranscriptionReviewItem item, Json review,
                                       QPointer<QWidget> sheet, QPointer<QLabel> problem);

    AppServices m_services;
    bool m_loading = false;
    AdminRequests m_requests;
    QString m_filter = QStringLiteral("unreviewed");
    QList<TranscriptionReviewItem> m_items;
    QSet<qint64> m_savingIds;

    QToolButton* m_refresh = nullptr;
    CardListView* m_list = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_reviewed = nullptr;
    QLabel* m_open = nullptr;
    ChoiceChipRow* m_chips = nullptr;
    BusyIndicator* m_progress = nullptr;
    CardList<TranscriptionCardRow, TranscriptionCard>* m_cards = nullptr;
};
