#include "account/incident_type_preferences.h"

#include "account/account_widgets.h"
#include "backend/api_account.h"
#include "backend/api_reference.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QVBoxLayout>

IncidentTypePreferencesPage::IncidentTypePreferencesPage(QWidget* parent)
    : FilterPreferencePage(
          "types", QStringLiteral("Incident Types"),
          QStringLiteral("Filter by incident type. Selecting none means ALL incident types."),
          QStringLiteral("All Incident Types"), parent)
{
    connect(allRow(), &QAbstractButton::clicked, this, [this] { setAllTypes(); });
    rebuild();
    launch(
        this, [this] { return loadRecord(); }, taskTag("load").constData());
}

QString IncidentTypePreferencesPage::leaveFailurePrefix() const
{
    return QStringLiteral("Incident types not saved: ");
}

QCoro::Task<PreferencePage::Apply> IncidentTypePreferencesPage::fetchRecord(QString token)
{
    const Json record = co_await Api::prefsIncidentTypesGet(token);
    const QSet<qint64> selection = IncidentTypeFilter::fromRecord(record);
    const QList<Json> raw = co_await Api::fetchIncidentTypesRaw(token);
    co_return [this, selection, raw] {
        m_types = IncidentTypeRow::listFrom(raw);
        m_selection = selection;
        if (!m_loaded) {
            m_savedSelection = m_selection;
        }
        showTypes();
    };
}

QCoro::Task<PreferencePage::Apply> IncidentTypePreferencesPage::sendRecord(QString token)
{
    const QSet<qint64> sent = m_selection;
    co_await Api::prefsIncidentTypesSet(IncidentTypeFilter::sortedIds(sent), token);
    co_return [this, sent] { m_savedSelection = sent; };
}

void IncidentTypePreferencesPage::toggle(qint64 id)
{
    if (m_saving) {
        return;
    }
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
    for (LinkRow* card : std::as_const(m_cardById)) {
        delete card;
    }
    m_cardById.clear();
    for (const IncidentTypeRow& type : std::as_const(m_types)) {
        auto* card =
            new LinkRow(std::nullopt, type.name, type.category, Icon::RadioUnchecked, rowsParent());
        const qint64 id = type.id;
        connect(card, &QAbstractButton::clicked, this, [this, id] { toggle(id); });
        rowsLayout()->addWidget(card);
        m_cardById.insert(id, card);
    }
}

void IncidentTypePreferencesPage::rebuild()
{
    rebuildCommon(!m_saving);
    for (auto it = m_cardById.cbegin(); it != m_cardById.cend(); ++it) {
        const bool on = m_selection.contains(it.key());
        it.value()->setEnabled(!m_saving);
        it.value()->setTrailingIcon(on ? Icon::CheckCircle : Icon::RadioUnchecked,
                                    on ? Theme::success() : Theme::textSecondary());
    }
}
