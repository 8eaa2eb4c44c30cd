#pragma once

#include "submit/submit_form.h"

#include <QList>
#include <QString>
#include <QStringList>

// Pure rules of the submit form: block order, level gates, social switches, button states and
// the agency block's titles. No widget, no request.
namespace SubmitRules {

// ---- blocks ----
// Known identifiers once each in the given order (trimmed), the missing ones appended in the
// default order.
QStringList normalizeBlockOrder(const QStringList& order);
QString blockLabel(const QString& id);
// A drag reported as (from, to) in the layout editor: the row at `from` lands before the row
// that was at `to`.
QStringList moveBlock(QStringList order, int from, int to);

// ---- level gates (the session user's level and id, 1 and 0 without a user) ----
struct Gates {
    bool canToggleOndrel = false;
    bool canToggleX = false;
    bool canUseDrafts = false;
};
Gates gatesFor(int level, qint64 userId);

// ---- social switches ----
enum class SocialSwitch { IncludeSocialMedia, SocialOnly, VornOnly, Ondrel, QuarnX, VornX };
SubmitForm::Social applySocialSwitch(SubmitForm::Social social, SocialSwitch which, bool on);

struct SocialSwitchText {
    SocialSwitch which;
    QString title;
    QString subtitle;
};
// The switches a user of these gates sees, in order.
QList<SocialSwitchText> visibleSocialSwitches(const Gates& gates);
bool socialValue(const SubmitForm::Social& social, SocialSwitch which);

// ---- action buttons ----
struct ActionStates {
    QString submitLabel;
    bool submitEnabled = false;
    bool saveDraftShown = false;
    QString saveDraftLabel;
    bool saveDraftEnabled = false;
    bool deleteDraftShown = false;
    bool deleteDraftEnabled = false;
    bool resetEnabled = false;
    bool switchesEnabled = false;
};
ActionStates actionStates(const SubmitForm& form, int level, const Gates& gates);
// The Submit button's words while a submission is out, whatever it says before it.
QString submittingLabel();

// ---- agencies block ----
// kind: "fire", "police", anything else EMS; names of the selected agencies in selection order.
QString agencyBlockTitle(const QString& kind, int selectedCount, const QStringList& names);
QString agencyBlockSubtitle(const QStringList& names);

// ---- types ----
// Whether the chosen type is a working/structure fire that needs a confirmation.
bool needsFireConfirmation(const QList<IncidentType>& types, qint64 selectedTypeId);
// The name shown for the chosen type; empty when none matches or the name is blank.
QString selectedTypeName(const QList<IncidentType>& types, qint64 selectedTypeId);

} // namespace SubmitRules
