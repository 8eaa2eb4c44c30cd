#pragma once

#include "backend/json_read.h"
#include "submit/submit_form.h"
#include "submit/submit_rules.h"

#include <QString>
#include <exception>
#include <optional>

// Building the submission record and reading the replies to it. Pure: the caller hands in what
// the session says at send time.
namespace SubmitPayload {

struct SendContext {
    qint64 dispatcherId = 0;
    int level = 1;      // the session user's level when the record is built
    qint64 userId = 0;  // the session user's id, for the level gates
    bool force = false; // after "Submit Anyway"
    bool noAudioAcknowledged = false;
    bool addressVerificationDeclined = false;
    // What the scanner client makes of the selected call's audio address, if anything.
    std::optional<QString> resolvedAudioUrl;
};

Json buildRecord(const SubmitForm& form, const SendContext& context);

// The county and agency keys, present only inside the home state. The submission record and
// the draft payload both take them from here.
Json agencyKeys(const SubmitForm& form);
// The address and the details, trimmed, as the submission record and the draft payload both
// begin.
void putAddressAndText(Json& out, const SubmitForm& form);
// The social posting flags the user's level gates allow: "post_to_facebook" always, each other
// only when it is on. The submission record and the draft payload both take them from here.
void putSocialFlags(Json& out, const SubmitForm::Social& social, const SubmitRules::Gates& gates);

struct Success {
    QString nic;
    qint64 incidentId = 0;
    bool pendingApproval = false;
    QList<Json> audioSuggestions;
    QString warning;
    QString info;
};
// Defaults when the body is not a JSON object.
Success readSuccess(const std::optional<Json>& decoded);

struct Conflict {
    QString text = QStringLiteral("Possible duplicate incident.");
    QString info;
    bool addressVerification = false;
    Json recommendation = Json::object();
};
Conflict readConflict(const std::optional<Json>& decoded);

// The message of a refused submission.
QString errorMessage(int status, const std::optional<Json>& decoded, const QString& body);

// The submitted dialog's text.
QString submittedText(const Success& reply, const SubmitForm::Social& social);

// ---- a request whose answer is missing ----
// Whether a failed request may still have reached the server: only a connection that was never
// made, or a request refused before it was opened, proves that nothing arrived. A success status
// with an answer that cannot be read did reach it.
bool mayHaveReachedServer(const std::exception& error);
// The submission got no answer: it may have been published, and resending could duplicate it.
QString unknownOutcomeText(const QString& reason);
// The submission failed before its record went out.
QString notSentText(const QString& reason);
// The dispatcher left the screen before its record went out.
QString screenClosedBeforeSendText();
// A question of the server (duplicate, address) that nobody was left to answer.
QString unansweredConflictText(const QString& conflictText);
// Shown where the user is once the screen is gone: the submitted dialog's text.
QString submittedElsewhereText(const QString& submittedText);
QString audioNotAttachedText();
// A draft save without an answer: the server may hold it already.
QString draftMayBeSavedText(const QString& reason);

// The location dialog's text.
QString addressDialogText(const QString& text, const Json& recommendation);

// The fields an address recommendation fills.
struct Recommendation {
    QString street;
    QString city;
    QString state;
    QString zip;
    std::optional<double> lat;
    std::optional<double> lon;
};
Recommendation readRecommendation(const Json& recommendation);

} // namespace SubmitPayload
