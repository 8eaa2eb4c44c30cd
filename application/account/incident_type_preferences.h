/*
 * Declares the page that edits a set of incident type ids. The overrides give the base page the
 * parts particular to this filter: fetching, applying and sending the record, and comparing or
 * clearing the selection.
 */
#pragma once

#include "account/preference_filters.h"
#include "account/preference_page.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <optional>

class LinkRow;

// "Incident Types": the incident types that alert the user; none chosen means all of them.
class IncidentTypePreferencesPage : public FilterPreferencePage {
    Q_OBJECT
public:
    explicit IncidentTypePreferencesPage(AppServices services, QWidget* parent = nullptr);

    const QSet<qint64>& selection() const { return m_selection; }
    const QList<IncidentTypeRow>& types() const { return m_types; }

    void toggle(qint64 id);
    // Empties the selection on the screen only.
    void setAllTypes();

private:
    QCoro::Task<QList<Json>> fetchRecord(QString token) override;
    void applyRecord(const QList<Json>& replies) override;
    QCoro::Task<Apply> sendRecord(QString token) override;
    QString leaveFailurePrefix() const override;
    bool selectionEqualsSaved() const override { return m_selection == m_savedSelection; }
    int selectedCount() const override { return int(m_selection.size()); }
    void clearSelection() override { m_selection.clear(); }
    void rebuild() override;
    void showTypes();

    QList<IncidentTypeRow> m_types;
    QSet<qint64> m_selection;
    // The selection as first loaded, or as last applied from a save; selectionEqualsSaved()
    // compares against it.
    QSet<qint64> m_savedSelection;
    // Keyed by type id; showTypes() keeps it in step with m_types.
    QHash<qint64, LinkRow*> m_cardById;
};
