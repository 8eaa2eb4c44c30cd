// The Submit area's readers of the backend's replies and of what it keeps in the preference file:
// incident types and quick buttons, the directory's agency rows and a county's reply, the city
// suggestions, audio suggestions, a submission's answer, and a server draft read back into the
// form and saved again.
#include "fuzz_support.h"
#include "submit/address_rules.h"
#include "submit/agency_directory.h"
#include "submit/quick_buttons.h"
#include "submit/submit_audio_rules.h"
#include "submit/submit_drafts.h"
#include "submit/submit_form.h"
#include "submit/submit_payload.h"
#include "submit/submit_rules.h"

namespace {
void readDraft(const Json& draft)
{
    const auto restored = SubmitDrafts::read(draft);
    // Every gate open, so that each switch a draft holds reaches the form.
    const SubmitRules::Gates gates{true, true, true};
    SubmitForm form;
    (void)SubmitDrafts::apply(form, 7, SubmitDrafts::rightsFor(draft, 5, 7), restored, gates,
                              QStringLiteral("PA"));
    SubmitDrafts::adoptKeptAgencies(form);
    (void)SubmitDrafts::unresolvedNotes(form);
    (void)SubmitDrafts::keptDispatchCenter(form);
    (void)SubmitDrafts::buildPayload(form, gates, std::nullopt);
}

void readAll(const Json& object)
{
    (void)QuickButtons::normalize({QuickDispatchButtonConfig::fromJson(object),
                                   QuickDispatchButtonConfig::fromServerMap(object, 3)});
    const auto types = incidentTypesFromReply(object);
    (void)QuickButtons::defaultsFromTypes(types);
    (void)Department::fromJson(object);
    for (const auto& suggestion : SubmitAudio::parseSuggestions(object)) {
        (void)suggestion.displayTitle();
        (void)suggestion.displaySubtitle();
        (void)suggestion.openUrlString();
    }
    for (const auto& summary : SubmitDrafts::summariesFromReply(object)) {
        (void)summary.displayTitle();
        (void)summary.displayAddress();
        (void)summary.ownerDisplay();
    }
    (void)SubmitDrafts::findUnansweredSave(SubmitDrafts::summariesFromReply(object), object, 7);
    readDraft(object);

    const auto success = SubmitPayload::readSuccess(object);
    (void)SubmitPayload::submittedText(success, SubmitForm::Social{});
    const auto conflict = SubmitPayload::readConflict(object);
    (void)SubmitPayload::addressDialogText(conflict.text, conflict.recommendation);
    (void)SubmitPayload::readRecommendation(conflict.recommendation);
    (void)SubmitPayload::readRecommendation(object);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFuzzApp();
    const QString text = fuzzText(data, size);
    // The quick buttons are kept in the preference file as a JSON text of their own.
    (void)QuickButtons::decodeLocal(text);
    (void)SubmitPayload::errorMessage(409, JsonRead::parse(text), text);
    AgencyDirectory::KindMerge merge;
    for (const int status : {200, 500}) {
        AgencyDirectory::mergeCounty(
            merge, AgencyDirectory::readCountyReply(QStringLiteral("Erie"), status, text));
        (void)AddressRules::citySuggestionsFromReply(status, JsonRead::parse(text));
    }
    readEveryRecord(text, readAll);
    return 0;
}
