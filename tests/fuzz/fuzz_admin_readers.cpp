// The administration area's readers of the backend's replies: the approval queue's records, the
// review lock's replies, the transcription reviews, the agency directory's rows as the editor and
// search read them, the audit log's cards and the filter report.
#include "admin/agency_rows.h"
#include "admin/approval_models.h"
#include "admin/audit_change_log_summary.h"
#include "admin/filter_report_models.h"
#include "admin/transcription_review_models.h"
#include "fuzz_support.h"

namespace {
void readAll(const Json& object)
{
    (void)PendingApprovalIncident::fromJson(object);
    (void)PendingPhotoApproval::fromJson(object).uploaderDisplay();
    for (const auto& candidate : PendingAudioApproval::fromJson(object).candidates) {
        (void)candidate.displayLabel();
    }
    (void)approvalList<PendingApprovalIncident>(object, "incidents");
    (void)ReviewLockReply::fromJson(object);
    (void)TranscriptionReviewItem::fromJson(object);
    (void)TranscriptionReviewRules::itemsFromReply(object);

    const auto row = AgencyRows::normalize(object);
    (void)AgencyRows::readId(object);
    (void)AgencyRows::matches(AgencyRows::searchText(row),
                              AgencyRows::searchQuery(QStringLiteral("fd")));
    (void)AgencyRows::dialogProblem(row);
    (void)AgencyRows::prepareSave(AgencyRows::editorRow(row, QStringLiteral("Erie")),
                                  QStringLiteral("Erie"), true);
    (void)AgencyRows::filtered(listOf(object), QStringLiteral("lake"));

    (void)AuditChangeLog::entryView(object);
    (void)FilterReport::reportView(object);
    const auto choices = FilterReport::recentChoices(listOf(object));
    (void)FilterReport::keepSelection(7, choices);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFuzzApp();
    readEveryRecord(fuzzText(data, size), readAll);
    return 0;
}
