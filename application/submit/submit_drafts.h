#pragma once

#include "backend/json_read.h"
#include "submit/submit_form.h"
#include "submit/submit_rules.h"

#include <QString>
#include <QStringList>
#include <optional>

// Server drafts of the submit form without a window: the payload a save sends, the reading of a
// stored draft back into the form, the rights on a loaded draft, and the rows of the drafts list.
namespace SubmitDrafts {

// ---- lenient readers of stored drafts ----
// A flag, or the texts "1"/"true"/"yes" and "0"/"false"/"no" in any case; none otherwise.
std::optional<bool> boolAny(const Json* value);
// A number, or a text that reads as one; none otherwise.
std::optional<double> doubleAny(const Json* value);
// The value's text, trimmed; "" for none.
QString strAny(const Json* value);
// A whole decimal number read from the value's trimmed text; 0 otherwise.
qint64 intAny(const Json* value);

// ---- saving ----
// The county and agency keys of a draft: what the form has chosen, followed by what a loaded
// draft held that the form could not match, unchanged. Empty outside the home state.
Json agencyKeys(const SubmitForm& form);

// The whole draft payload, in the order the server stores it. The caller passes the level gates
// of the session user and the chosen call's resolved audio address.
Json buildPayload(const SubmitForm& form, const SubmitRules::Gates& gates,
                  const std::optional<QString>& resolvedAudioUrl);

// What the user picks on the form, as the draft payload holds it: the type, the county, the
// dispatch centre, the agencies and their roles (with the entries a loaded draft keeps), the
// social switches and the attached call. Neither the typed words, which their fields hold, nor
// the map point, which follows the address by itself.
Json picks(const SubmitForm& form, const SubmitRules::Gates& gates);

// The type id a save sends: the chosen one, else the one a loaded draft held.
qint64 typeIdToSave(const SubmitForm& form);

// ---- loading ----
struct Rights {
    bool canEdit = true;
    bool canSubmit = true;
};
// The stored rights, else what the session level and the owner allow.
Rights rightsFor(const Json& draft, int sessionLevel, qint64 screenUserId);

// A stored draft as the form takes it.
struct Restored {
    qint64 typeId = 0;
    QString street;
    QString city;
    QString state;
    QString details;
    QString countyName;
    QString countyFips;
    QString dispatchCenter;
    std::optional<double> lat;
    std::optional<double> lon;
    SubmitForm::Social social;
    std::optional<ScannerCall> call;
    SubmitForm::KeptFromDraft agencies; // every agency entry of the draft, none matched yet
};
// `draft` is the reply's "draft" object; its "payload" when that is an object, else the draft
// itself, holds the form.
Restored read(const Json& draft);

// Puts a read draft into the form: fields, rights, call, social switches (as far as the gates
// allow), map point; every agency entry starts kept and unmatched. Returns whether the draft
// carried a map point.
bool apply(SubmitForm& form, qint64 draftId, const Rights& rights, const Restored& restored,
           const SubmitRules::Gates& gates, const QString& homeStateCode);

// Selects the kept agency codes that match a department of the loaded lists, in the draft's
// order, with the draft's fire roles; what matches nothing stays kept.
void adoptKeptAgencies(SubmitForm& form);

// The warning lines about kept entries, empty when nothing is unresolved.
QStringList unresolvedNotes(const SubmitForm& form);
// The draft's dispatch centre that the county's lists did not name, while the form has chosen
// none; empty otherwise.
QString keptDispatchCenter(const SubmitForm& form);
// What a submission leaves out of the kept entries (the record carries only what the form
// resolved), as the question put to the dispatcher; empty when nothing is left out.
QString leftOutOfSubmission(const SubmitForm& form);
// Forgets the kept entries (the dispatcher chose to drop them).
void dropKept(SubmitForm& form);

// ---- the drafts list ----
struct IncidentDraftSummary {
    qint64 id = 0;
    qint64 userId = 0;
    QString title;
    QString incidentType;
    QString street;
    QString city;
    QString state;
    QString zipcode;
    QString updatedAt;
    QString ownerUsername;
    QString ownerRealname;
    bool canEdit = false;
    bool canSubmit = false;

    static IncidentDraftSummary fromJson(const Json& object);
    QString displayTitle() const;
    QString displayAddress() const;
    QString ownerDisplay() const;
    bool operator==(const IncidentDraftSummary&) const = default;
};
// The objects of a list reply's "drafts" array, in order; anything else gives no rows.
QList<IncidentDraftSummary> summariesFromReply(const Json& reply);
// The draft that an unanswered save of `payload` by the user made, if the list holds one: the
// newest of the user's drafts at the payload's address.
std::optional<qint64> findUnansweredSave(const QList<IncidentDraftSummary>& drafts,
                                         const Json& payload, qint64 userId);

} // namespace SubmitDrafts
