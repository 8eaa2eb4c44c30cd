// Every record read from a reply, from any document a server could send: the records, the lists
// and answers of the account's requests, the agency list's rows, an update's social posting, and
// the promotion panels' texts and links as each screen takes them from the ad banner's reply.
#include "backend/account_replies.h"
#include "backend/admin_models.h"
#include "backend/api_support.h"
#include "backend/important_notices.h"
#include "backend/incident_replies.h"
#include "backend/json_read.h"
#include "backend/nelvo_deployments.h"
#include "backend/promo_slot.h"
#include "backend/system_settings_store.h"
#include "backend/welcome_content.h"
#include "backend/zel_incident.h"
#include "backend/zel_user.h"
#include "fuzz_support.h"
#include "platform/errors.h"

namespace {
void readAll(const Json& object)
{
    const auto user = ZelUser::fromJson(object);
    (void)ZelUser::fromJson(user.toJson());
    const auto incident = ZelIncident::fromJson(object);
    (void)incident.toUpdateJson();
    (void)IncidentReplies::socialPosted(object);
    (void)IncidentReplies::socialError(object);
    (void)WelcomeContent::fromJson(object);
    (void)ImportantNotice::fromJson(object);
    (void)ImportantNotice::listFromReply(object);
    Json rows = object;
    (void)Api::Support::takeObjects(rows, "agencies");
    Json saved = object;
    AccountReplies::keepProfileFields(saved);
    try {
        (void)AccountReplies::changelogEntries(object);
    } catch (const AppError&) {
        // The reader's own refusal of a reply without a list of entries.
    }
    (void)AdminUserRow::fromJson(object);
    (void)NelvoDeployment::fromJson(object);
    (void)SystemSettingsSnapshot::fromJson(object);
    if (const auto banner = PromoSlot::bannerOfReply(object, QStringLiteral("login"))) {
        (void)PromoSlot::defaults().withSignInReply(*banner);
    }
    const auto standard = PromoSlot::defaults();
    for (const auto& slot : {standard.withSignInReply(object), standard.withWelcomeReply(object),
                             standard.withFeedReply(object)}) {
        (void)slot.showsRecruit();
        (void)slot.showsDonate(PromoSlot::Offer::LinkOnly);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFuzzApp();
    readEveryRecord(fuzzText(data, size), readAll);
    return 0;
}
