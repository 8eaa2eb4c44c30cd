/*
 * Lets the user tick incident types and saves the ticked ids to the account. A load fetches the
 * account's record and the list of types together; applyRecord() turns them into m_selection and
 * m_types, and showTypes() matches the cards to that list. A click changes m_selection through
 * toggle() or setAllTypes(), and rebuild() then redraws the ticks from it. sendRecord() sends a
 * copy of the selection, which becomes m_savedSelection once the save is applied.
 */
#include "account/incident_type_preferences.h"

#include "account/account_widgets.h"
#include "backend/api_account.h"
#include "backend/api_reference.h"
#include "ui/kit_accessibility.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QVBoxLayout>

IncidentTypePreferencesPage::IncidentTypePreferencesPage(AppServices services, QWidget* parent)
    : FilterPreferencePage(
          "types", QStringLiteral("Incident Types"),
          QStringLiteral("Filter by incident type. Selecting none means ALL incident types."),
          QStringLiteral("All Incident Types"), std::move(services), parent)
{
    connect(allRow(), &QAbstractButton::clicked, this, [this] { setAllTypes(); });
    // rebuild() is virtual, so it is called here, where this class's override runs; the base
    // constructor could not reach it.
    rebuild();
    loadRecord();
}

QString IncidentTypePreferencesPage::leaveFailurePrefix() const
{
    return QStringLiteral("Incident types not saved: ");
}

QCoro::Task<QList<Json>> IncidentTypePreferencesPage::fetchRecord(QString token)
{
    const Json record = co_await Api::prefsIncidentTypesGet(token);
    const QList<Json> types = co_await Api::fetchIncidentTypesRaw(token);
    QList<Json> replies{record};
    replies.append(types);
    co_return replies;
}

void IncidentTypePreferencesPage::applyRecord(const QList<Json>& replies)
{
    // The account's record first, then the listed types.
    m_types = IncidentTypeRow::listFrom(replies.mid(1));
    m_selection = IncidentTypeFilter::fromRecord(replies.value(0));
    if (!m_loaded) {
        m_savedSelection = m_selection;
    }
    showTypes();
}

QCoro::Task<PreferencePage::Apply> IncidentTypePreferencesPage::sendRecord(QString token)
{
    // Copied before the wait, so that m_savedSelection later receives exactly what was sent.
    const QSet<qint64> sent = m_selection;
    co_await Api::prefsIncidentTypesSet(IncidentTypeFilter::sortedIds(sent), token);
    co_return [this, sent] { m_savedSelection = sent; };
}

void IncidentTypePreferencesPage::toggle(qint64 id)
{
    if (m_saving) {
        return;
    }
    // remove() returns false when the id was not in the set, so one call both unticks a ticked
    // type and detects an unticked one.
    if (!m_selection.remove(id)) {
        m_selection.insert(id);
    }
    rebuild();
}

void IncidentTypePreferencesPage::setAllTypes()
{
    if (m_saving || !m_loaded) {
        return;
    }
    m_selection.clear();
    rebuild();
}

void IncidentTypePreferencesPage::showTypes()
{
    // A type keeps its card; cards of types no longer listed go, new ones are added, and the
    // cards follow the list's order.
    QHash<qint64, LinkRow*> cards;
    for (const IncidentTypeRow& type : std::as_const(m_types)) {
        // take() leaves in the old hash just the types no longer listed: with cards 1, 2, 3 and a
        // new list 3, 1, card 2 remains for qDeleteAll().
        LinkRow* card = m_cardById.take(type.id);
        if (!card) {
            card = new LinkRow(std::nullopt, type.name, type.category, Icon::RadioUnchecked,
                               rowsParent());
            const qint64 id = type.id;
            connect(card, &QAbstractButton::clicked, this, [this, id] { toggle(id); });
        }
        // addWidget() appends, so taking a kept card out first moves it to its new place.
        rowsLayout()->removeWidget(card);
        rowsLayout()->addWidget(card);
        cards.insert(type.id, card);
    }
    qDeleteAll(m_cardById);
    m_cardById = std::move(cards);
}

void IncidentTypePreferencesPage::rebuild()
{
    rebuildCommon(!m_saving);
    for (auto it = m_cardById.cbegin(); it != m_cardById.cend(); ++it) {
        const bool on = m_selection.contains(it.key());
        it.value()->setEnabled(!m_saving);
        it.value()->setTrailingIcon(on ? Icon::CheckCircle : Icon::RadioUnchecked,
                                    on ? Theme::success() : Theme::textSecondary());
        KitAccessibility::setSelected(it.value(), on);
    }
}
