// The account area's readers of the backend's replies, and the start's reading of a stored or
// fetched user: the profile and its save's answer, the department and incident-type filters, the
// delivery preferences with their quiet hours, and the change log.
#include "account/account_profile.h"
#include "account/change_log.h"
#include "account/preference_filters.h"
#include "account/quiet_hours.h"
#include "backend/zel_user.h"
#include "fuzz_support.h"
#include "shell/boot_gate_logic.h"
#include "shell/member_dates.h"

namespace {
void readAll(const Json& object)
{
    const auto fields = ProfileFields::fromAnswer(object);
    (void)fields.toJson();
    (void)mergeSavedProfile(ZelUser{}, fields, object).toJson();

    const auto departments = DepartmentFilter::fromRecord(object);
    (void)DepartmentFilter::savePayload({QStringLiteral("Erie")}, departments);
    (void)DeptRow::matching(DeptRow::listFrom(listOf(object)), QStringLiteral("fd"));
    (void)IncidentTypeRow::listFrom(listOf(object));
    (void)IncidentTypeFilter::sortedIds(IncidentTypeFilter::fromRecord(object));

    const auto created = DeliveryPrefs::created(QStringLiteral("I agree."));
    const auto loaded = DeliveryPrefs::fromLoaded(object, created, QStringLiteral("I agree."));
    (void)loaded.mergedWithSaved(object, QStringLiteral("I agree.")).toJson();

    (void)ChangeLog::fromServer(listOf(object));

    if (const auto user = BootGateLogic::coerceUser(object)) {
        (void)MemberDates::parseDate(user->memberSince);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFuzzApp();
    readEveryRecord(fuzzText(data, size), readAll);
    return 0;
}
