#pragma once

#include "account/preference_filters.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <optional>

class FilterBanner;
class LinkRow;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// "Incident Types": the incident types that alert the user; none chosen means all of them.
// Saved with "Save" (then closed), "Clear All", or in the background when leaving with changes.
class IncidentTypePreferencesPage : public Screen {
    Q_OBJECT
public:
    explicit IncidentTypePreferencesPage(QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    const QSet<qint64>& selection() const { return m_selection; }
    const QList<IncidentTypeRow>& types() const { return m_types; }
    bool selectionChanged() const;

    void toggle(qint64 id);
    // Empties the selection on the screen only.
    void setAllTypes();
    QCoro::Task<void> clearAll();
    QCoro::Task<void> save(bool popOnSuccess = false);
    QCoro::Task<bool> onWillPop() override;

private:
    QCoro::Task<void> load();
    // The save of the leave rule: runs on after the screen is gone and reports a failure over
    // whatever screen is shown then.
    QCoro::Task<void> saveOnLeave();
    void rebuild();
    void showTypes();
    void refreshMarks();

    bool m_loading = true;
    bool m_saving = false;
    // Saving is offered only over a filter that was read from the account: a screen that never
    // loaded would send an empty set, which the server takes as "all types".
    bool m_snapshotTaken = false;
    std::optional<QString> m_error;
    std::optional<QString> m_message;
    QList<IncidentTypeRow> m_types;
    QSet<qint64> m_selection;
    QSet<qint64> m_savedSelection;

    QStackedWidget* m_stack = nullptr;
    QPushButton* m_clearAll = nullptr;
    QPushButton* m_save = nullptr;
    FilterBanner* m_messageBanner = nullptr;
    FilterBanner* m_errorBanner = nullptr;
    LinkRow* m_allRow = nullptr;
    QVBoxLayout* m_cards = nullptr;
    QHash<qint64, LinkRow*> m_cardById;
};
