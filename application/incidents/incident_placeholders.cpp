/*
 * Fills the body of the edit screen with one centred message and puts the incident's number in the
 * title; the id is kept for the caller, and nothing is loaded or saved.
 */
#include "incidents/incident_placeholders.h"

#include "incidents/incident_widgets.h"
#include "ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
QWidget* note(const QString& text)
{
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    QLabel* label = IncidentWidgets::textLabel(text, Theme::textSecondary(), body);
    label->setAlignment(Qt::AlignCenter);
    // The label takes the whole height, so its centred text sits mid-page.
    layout->addWidget(label, 1);
    return body;
}
} // namespace

EditIncidentPage::EditIncidentPage(qint64 incidentId, QWidget* parent)
    : Screen(parent), m_incidentId(incidentId)
{
    setTitle(u"Edit Incident #"_s + QString::number(incidentId));
    setBody(note(u"Editing incidents is not available in this version."_s));
}
