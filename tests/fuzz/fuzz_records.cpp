// Every record read from a reply, from any document a server could send.
#include "backend/admin_models.h"
#include "backend/important_notices.h"
#include "backend/json_read.h"
#include "backend/nelvo_deployments.h"
#include "backend/system_settings_store.h"
#include "backend/welcome_content.h"
#include "backend/zel_incident.h"
#include "backend/zel_user.h"
#include "fuzz_support.h"

namespace {
void readAll(const Json& object)
{
    const auto user = ZelUser::fromJson(object);
    (void)ZelUser::fromJson(user.toJson());
    const auto incident = ZelIncident::fromJson(object);
    (void)incident.toUpdateJson();
    (void)WelcomeContent::fromJson(object);
    (void)ImportantNotice::fromJson(object);
    (void)AdminUserRow::fromJson(object);
    (void)NelvoDeployment::fromJson(object);
    (void)SystemSettingsSnapshot::fromJson(object);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFuzzApp();
    readEveryRecord(fuzzText(data, size), readAll);
    return 0;
}
