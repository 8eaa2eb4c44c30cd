/*
 * Loads the agencies of each kind for a county, derives the dispatch centres from them, and
 * applies the user's picks to the shared form in m_s. Typed text starts a timer; when typing
 * pauses, an autoselect makes sure a list is loaded, looks for the best match and selects it, much
 * as a tap would. A pick may fill in the county or centre and so start a reload. Every load takes
 * a number from a counter before its first request and compares it after waiting, so a reply
 * overtaken by a newer load is dropped. Code after a co_await tests its QPointer and m_s.alive()
 * before it touches the form, since the screen may have closed meanwhile.
 */
#include "submit/submit_agency_controller.h"

#include "backend/api.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "submit/agency_directory.h"
#include "submit/agency_selection.h"
#include "submit/submit_controller.h"

#include <QPointer>

using AgencyDirectory::normKey;
using JsonRead::trim;
namespace AD = AgencyDirectory;
namespace AS = AgencySelection;

namespace {

// Gives the slot of a kind in the per-kind counters and timers: fire 0, police 1. Whatever
// normalizes to neither of them shares slot 2, so the index stays within three slots.
int kindIndex(const QString& kind)
{
    const auto k = AD::normalizeKind(kind);
    return k == AD::kFire ? 0 : (k == AD::kPolice ? 1 : 2);
}

// When text() throws, the raw bytes are decoded as UTF-8 instead, with bad sequences replaced, so
// the reply can still be read together with its status.
QString bodyOf(const HttpResponse& reply)
{
    try {
        return reply.text();
    } catch (const AppError&) {
        return QString::fromUtf8(reply.body);
    }
}

// The directory endpoint is public: it gets no token, only the JSON accept header.
HttpRequest directoryRequest(const QueryParams& query, std::chrono::milliseconds deadline)
{
    HttpRequest request;
    request.url = QUrl(SubmitEndpoints::listAgenciesUrl());
    // StrictMode takes the query as already percent-encoded; the default tolerant mode would try
    // to repair it.
    request.url.setQuery(QString::fromLatin1(Api::encodeQuery(query)), QUrl::StrictMode);
    request.headers = {{"Accept", "application/json"}};
    request.timeout = deadline;
    return request;
}

} // namespace

SubmitAgencyController::SubmitAgencyController(SubmitState& state, SubmitController& hub)
    : m_s(state), m_hub(hub)
{
}

// Stops autoselects that wait for a typing pause. Loads already running go on, because their
// counters do not move here.
void SubmitAgencyController::cancelTimers()
{
    cancelAgencyTimers();
    m_dispatchCenterTypeaheadTimer.reset();
}

// Raising a kind's counter makes the running load fail its current() test, so it ends without
// writing its list, error or loading flag. The centre timer and centre counter are left alone.
void SubmitAgencyController::forgetKindLoads()
{
    cancelAgencyTimers();
    for (auto& seq : m_agencyLoadSeq) {
        ++seq;
    }
}

// Also raises the centre counter, so a running county or region-wide load stops before it writes
// the centre directory.
void SubmitAgencyController::forgetLoads()
{
    cancelTimers();
    ++m_centerLoadSeq;
    for (auto& seq : m_agencyLoadSeq) {
        ++seq;
    }
}

QStringList SubmitAgencyController::agencyCountyScope() const
{
    return AD::countyScope(m_s.form.county.name, m_s.form.agencies.includeAdjacentCounties);
}

// Asks for one kind county by county, merges the replies and reconciles the selection with the
// result. It returns the centre names seen, which may be partial after a failure or when a newer
// load took over. The arguments are taken by value because the coroutine outlives the call that
// started it.
QCoro::Task<QStringList> SubmitAgencyController::fetchAgenciesForKind(QString kind,
                                                                      QStringList counties)
{
    kind = AD::normalizeKind(kind);
    QStringList scope;
    for (const auto& c : counties) {
        if (const auto t = trim(c); !t.isEmpty()) {
            scope.append(t);
        }
    }
    // With nothing to ask for, the kind's list, error and loading flag stay untouched.
    if (!m_s.alive() || !m_s.form.isHomeState() || scope.isEmpty()) {
        co_return QStringList{};
    }
    QPointer<SubmitAgencyController> self(this);
    // A failure may end the load after the screen went; its text is read against the session.
    const AppSession& session = m_s.env.session;
    const int slot = kindIndex(kind);
    // Loads of one kind may overlap (a switch flipped while a county load runs): only the
    // latest one applies, so a slower reply for an older scope never replaces the list.
    const int seq = ++m_agencyLoadSeq[slot];
    // Tests self first, since m_s and the counter are reached through this. Example: a load
    // numbered 4 is waiting when a switch starts number 5; when the reply to 4 arrives, 5 == 4 is
    // false and it is dropped.
    const auto current = [this, self, slot, seq]() {
        return self && m_s.alive() && m_agencyLoadSeq[slot] == seq;
    };
    {
        auto& k = AS::kindOf(m_s.form.agencies, kind);
        k.loading = true;
        k.error.reset();
        m_s.notify(SubmitFacet::Agencies);
    }
    // Read once before the first request, so all counties of this load are asked with the same
    // filter even if the form changes while it waits.
    const auto filter = AS::agencyDispatchCenterFilter(m_s.form);
    AD::KindMerge merge;
    std::optional<QString> failed;
    try {
        for (const auto& county : scope) {
            const auto request =
                directoryRequest(AD::agencyQuery(kind, county, filter), m_s.deadlines.directory);
            const auto reply = co_await Api::send(request);
            // The loading flag is left set on purpose: the newer load owns it now and clears it
            // when it ends.
            if (!current()) {
                co_return merge.centersSeen;
            }
            // A county whose reply reports a failure is collected in the merge and the loop goes
            // on; an exception ends the loop for the remaining counties too.
            AD::mergeCounty(merge, AD::readCountyReply(county, reply.status, bodyOf(reply)));
        }
    } catch (const std::exception& e) {
        failed =
            QStringLiteral("Load failed: ") + SubmitState::withoutSecrets(session, displayText(e));
    }
    // An exception skips the test inside the loop, so it is repeated before the form is touched.
    if (!current()) {
        co_return merge.centersSeen;
    }
    auto& k = AS::kindOf(m_s.form.agencies, kind);
    k.loading = false;
    if (failed) {
        // A transient failure keeps the last list and what was chosen from it; the error is
        // shown with "Retry", and the next successful load reconciles the selection.
        k.error = failed;
    } else if (merge.failures.size() >= scope.size()) {
        // No county of the scope answered: nothing was learned, so the last list stays as it is
        // drawn, the rows where the user's pointer found them, with the failure and "Retry".
        k.error = AD::failureText(merge.failures);
    } else {
        // Reached when there are fewer failures than counties in scope. With 3 counties and 1
        // failure, the new list is applied and the failure is shown beside it.
        auto list = merge.departments;
        if (!merge.failures.isEmpty()) {
            // Agencies chosen from a county that did not answer this time stay chosen.
            for (const auto& old : k.agencies) {
                const bool listed =
                    std::any_of(list.cbegin(), list.cend(),
                                [&old](const Department& d) { return d.id == old.id; });
                // The listed test prevents a duplicate when another county returned the same
                // agency. Old agencies that were not chosen are dropped.
                if (!listed && k.selectedIds.contains(old.id)) {
                    list.append(old);
                }
            }
            // The kept agencies were appended at the end, so the list has to be put in order
            // again.
            std::stable_sort(list.begin(), list.end(), AD::departmentLess);
        } else {
            // Every county answered, so a chosen id missing from the list is really gone. values()
            // makes a copy, which allows removing from the set inside the loop.
            for (const auto& id : k.selectedIds.values()) {
                const bool listed = std::any_of(list.cbegin(), list.cend(),
                                                [&id](const Department& d) { return d.id == id; });
                if (!listed) {
                    k.selectedIds.remove(id);
                }
            }
        }
        k.agencies = list;
        k.error = AD::failureText(merge.failures);
    }
    // Comes after the selection may have lost ids, so that roles are checked against what is still
    // chosen.
    AS::pruneRoles(m_s.form.agencies);
    if (!failed) {
        // A loaded draft's codes that this list holds become chosen agencies again.
        m_hub.drafts().adoptKeptDraftAgencies();
    }
    m_s.notify(SubmitFacet::Agencies);
    co_return merge.centersSeen;
}

// Loads the kinds one after another for one county scope, then rebuilds the centre directory from
// what they returned. The chosen centre is dropped only if all three kinds loaded without an error
// and none named it.
QCoro::Task<> SubmitAgencyController::fetchAllAgenciesForCountyName(QString county)
{
    if (!m_s.alive() || !m_s.form.isHomeState() || trim(county).isEmpty()) {
        co_return;
    }
    QPointer<SubmitAgencyController> self(this);
    // Fixed before the first wait, so all kinds are asked for the same counties even if the switch
    // flips during the load.
    const auto scope = AD::countyScope(county, m_s.form.agencies.includeAdjacentCounties);
    // The region-wide directory load uses the same counter, so starting here also keeps that load
    // from writing its result.
    const int seq = ++m_centerLoadSeq;
    auto& center = m_s.form.dispatchCenter;
    center.directory.clear();
    center.counties.clear();
    if (trim(center.name).isEmpty()) {
        center.query.clear();
    }
    m_s.notify(SubmitFacet::DispatchCenter);
    QStringList seen;
    for (const auto& kind : AD::kKinds) {
        seen += co_await fetchAgenciesForKind(kind, scope);
        if (!self || !m_s.alive()) {
            co_return;
        }
    }
    // A newer centre load has started; it will write the directory, and this one must not
    // overwrite it.
    if (seq != m_centerLoadSeq) {
        co_return;
    }
    const auto& a = m_s.form.agencies;
    center.counties = AD::centerCounties({&a.fire.agencies, &a.police.agencies, &a.ems.agencies});
    center.directory = AD::normalizeDispatchCenterList(seen);
    // A list that could not be read in full says nothing about the chosen centre: it stays
    // (a draft's centre is not lost to a failed load), the kinds show their errors.
    const bool complete = !a.fire.error && !a.police.error && !a.ems.error;
    const auto chosen = normKey(center.name);
    // Names are compared by normKey, so a difference it evens out does not lose the choice.
    // none_of is true for an empty directory, so a complete load that found no centre clears the
    // choice as well.
    if (complete && !chosen.isEmpty() &&
        std::none_of(center.directory.cbegin(), center.directory.cend(),
                     [&chosen](const QString& n) { return normKey(n) == chosen; })) {
        // Must run before the name is cleared below, or there would be nothing left to keep for
        // the draft.
        if (m_s.form.draft.loadedId) {
            // A loaded draft's centre the county does not name is no choice of the form, but
            // the draft keeps it, as it keeps agencies the lists lack.
            m_s.form.draft.kept.dispatchCenter = trim(center.name);
        }
        center.name.clear();
        center.typeaheadValue.clear();
    }
    m_s.notify(SubmitFacet::DispatchCenter | SubmitFacet::Agencies | SubmitFacet::Draft);
}

// Fills the region-wide list of centres, used when no county is chosen. It returns at once if both
// the names and their counties are already there; having only one of them causes a new load.
QCoro::Task<> SubmitAgencyController::ensureDispatchCenterDirectoryLoaded()
{
    const auto& center = m_s.form.dispatchCenter;
    if (!m_s.alive() || !m_s.form.isHomeState() ||
        (!center.directory.isEmpty() && !center.counties.isEmpty())) {
        co_return;
    }
    QPointer<SubmitAgencyController> self(this);
    const AppSession& session = m_s.env.session;
    const int seq = ++m_centerLoadSeq;
    // Collects across the kinds, so a centre found under several of them ends up under one key.
    QMap<QString, QPair<QString, QStringList>> byKey;
    for (const auto& kind : AD::kKinds) {
        // The try is inside the loop so that one failing kind does not stop the rest.
        try {
            const auto request =
                directoryRequest(AD::directoryQuery(kind), m_s.deadlines.directory);
            const auto reply = co_await Api::send(request);
            if (!self || !m_s.alive()) {
                co_return;
            }
            AD::addDirectoryReply(byKey, reply.status, bodyOf(reply));
        } catch (const std::exception& e) {
            // A kind that cannot be read adds no centre; the others still count.
            qInfo("[submit centers] %s",
                  qUtf8Printable(SubmitState::withoutSecrets(session, fullText(e))));
            // The exception jumped over the check after co_await, and the next pass reads m_s
            // again.
            if (!self || !m_s.alive()) {
                co_return;
            }
        }
    }
    // A county chosen meanwhile has its own centres; the region-wide list must not replace them.
    if (seq != m_centerLoadSeq) {
        co_return;
    }
    const auto dir = AD::finishDirectory(byKey);
    m_s.form.dispatchCenter.directory = dir.names;
    m_s.form.dispatchCenter.counties = dir.counties;
    m_s.notify(SubmitFacet::DispatchCenter);
}

// Loads a kind only when its list is empty and no load is running. If one is running it returns
// without waiting for it, so the caller may still find an empty list.
QCoro::Task<> SubmitAgencyController::ensureAgencyListLoaded(QString kind)
{
    const auto& k = AS::kindOf(m_s.form.agencies, kind);
    if (m_s.form.isHomeState() && !trim(m_s.form.county.name).isEmpty() && k.agencies.isEmpty() &&
        !k.loading) {
        co_await fetchAgenciesForKind(kind, agencyCountyScope());
    }
}

// The flag is set before the load, which builds its filter from the form. The selection is not
// cleared here; the load itself removes ids that a complete new list lacks.
QCoro::Task<> SubmitAgencyController::setIncludeOtherDispatchCenters(bool on)
{
    m_s.notePick();
    m_s.form.agencies.includeOtherDispatchCenters = on;
    m_s.notify(SubmitFacet::Agencies | SubmitFacet::DispatchCenter);
    co_await fetchAllAgenciesForCountyName(m_s.form.county.name);
}

// Here the whole selection is cleared first, because the set of counties itself changes. Without a
// county the load returns at once and just the flag and the cleared selection remain.
QCoro::Task<> SubmitAgencyController::setIncludeAdjacentCounties(bool on)
{
    m_s.notePick();
    m_s.form.agencies.includeAdjacentCounties = on;
    AS::clearAllSelections(m_s.form.agencies);
    m_s.notify(SubmitFacet::Agencies);
    co_await fetchAllAgenciesForCountyName(m_s.form.county.name);
}

// ---- selection ----

void SubmitAgencyController::setAgencyFieldText(const QString& kind, const QString& text)
{
    // Starts no autoselect timer, so code can write a chosen agency's name into the field without
    // setting off another selection.
    AS::kindOf(m_s.form.agencies, kind).typeaheadValue = trim(text);
}

// Selects the id and puts the agency's name in the field; an id missing from the list leaves the
// field as it was. It does not notify, so each caller does that after its own changes.
void SubmitAgencyController::selectAgencyFromUi(const QString& kind, const QString& id)
{
    m_s.notePick();
    AS::select(m_s.form.agencies, kind, id);
    const auto& list = AS::kindOf(m_s.form.agencies, kind).agencies;
    for (const auto& d : list) {
        if (d.id == id) {
            setAgencyFieldText(kind, d.name);
            break;
        }
    }
}

// Tapping a row never deselects: a chosen fire agency switches its role, and a chosen agency of
// another kind stays as it is. Deselecting is left to tapAgencyMark.
QCoro::Task<> SubmitAgencyController::tapAgencyRow(QString kind, QString id)
{
    m_s.notePick();
    const auto& k = AS::kindOf(m_s.form.agencies, kind);
    if (k.selectedIds.contains(id)) {
        if (AD::normalizeKind(kind) != AD::kFire) {
            co_return;
        }
        AS::toggleRole(m_s.form.agencies, id);
    } else {
        selectAgencyFromUi(kind, id);
    }
    m_s.notify(SubmitFacet::Agencies);
    co_await syncCountyDispatchFromSelectedAgencies();
}

QCoro::Task<> SubmitAgencyController::tapAgencyMark(QString kind, QString id)
{
    m_s.notePick();
    auto& k = AS::kindOf(m_s.form.agencies, kind);
    if (k.selectedIds.contains(id)) {
        AS::deselect(m_s.form.agencies, kind, id);
        // The field no longer names an agency that is not chosen.
        for (const auto& d : k.agencies) {
            // Text that names something else, such as an agency picked later, is kept.
            if (d.id == id && trim(k.typeaheadValue) == trim(d.name)) {
                setAgencyFieldText(kind, {});
            }
        }
    } else {
        selectAgencyFromUi(kind, id);
    }
    m_s.notify(SubmitFacet::Agencies);
    co_await syncCountyDispatchFromSelectedAgencies();
}

// If other kinds still have chosen agencies, the sync below may fill an empty county or centre
// from them; with none left it returns at once.
QCoro::Task<> SubmitAgencyController::clearAgencySelection(QString kind)
{
    m_s.notePick();
    AS::clearKind(m_s.form.agencies, kind);
    setAgencyFieldText(kind, {});
    m_s.notify(SubmitFacet::Agencies);
    co_await syncCountyDispatchFromSelectedAgencies();
}

// Fills an empty county and centre from the first chosen agency and, for a single pick, turns on
// the switch for other centres. It reloads the lists only if something changed.
QCoro::Task<> SubmitAgencyController::syncCountyDispatchFromSelectedAgencies()
{
    auto& a = m_s.form.agencies;
    if (!m_s.alive() || !m_s.form.isHomeState() || !a.anySelected()) {
        co_return;
    }
    const auto first = AS::firstSelectedForDefaults(a);
    if (!first) {
        co_return;
    }
    // Example: one fire agency and none of the others gives 1 + 0 + 0 == 1, which counts while the
    // switch is off. Once the switch is on this is false, so the same single pick does not cause a
    // reload each time.
    const bool oneSelected =
        a.fire.selectedIds.size() + a.police.selectedIds.size() + a.ems.selectedIds.size() == 1 &&
        !a.includeOtherDispatchCenters;
    const bool countyEmpty = trim(m_s.form.county.name).isEmpty();
    const bool centerEmpty = trim(m_s.form.dispatchCenter.name).isEmpty();
    if (!oneSelected && !countyEmpty && !centerEmpty) {
        co_return;
    }
    bool changed = false;
    const auto county = trim(first->county);
    // "ALL" is no particular county and cannot fill the field.
    if (countyEmpty && !county.isEmpty() && county.toUpper() != u"ALL") {
        m_s.form.county.name = first->county;
        m_s.form.county.typeaheadValue = county;
        // The code belonged to the previous county value; the agency supplies just a name.
        m_s.form.county.fips.clear();
        a.includeOtherDispatchCenters = false;
        a.includeAdjacentCounties = false;
        changed = true;
    }
    const auto center = trim(first->dispatchCenter);
    if (centerEmpty && !center.isEmpty() && normKey(center) != u"ALL") {
        m_s.form.dispatchCenter.name = first->dispatchCenter;
        m_s.form.dispatchCenter.typeaheadValue = center;
        changed = true;
    }
    // Must come after the county step, which turns both switches off. A single pick made without a
    // county thus ends with other centres on and adjacent counties off.
    if (oneSelected) {
        a.includeOtherDispatchCenters = true;
        changed = true;
    }
    if (!changed) {
        co_return;
    }
    m_s.notify(SubmitFacet::County | SubmitFacet::DispatchCenter | SubmitFacet::Agencies);
    QPointer<SubmitAgencyController> self(this);
    if (!trim(m_s.form.county.name).isEmpty()) {
        co_await fetchAllAgenciesForCountyName(m_s.form.county.name);
        if (!self || !m_s.alive()) {
            co_return;
        }
    }
    // Runs after the reload, when county and centre are settled.
    m_hub.location().scheduleCityTypeaheadAutoselect();
}

// ---- typeaheads ----

void SubmitAgencyController::setAgencyQuery(const QString& kind, const QString& query)
{
    AS::kindOf(m_s.form.agencies, kind).query = query;
}

void SubmitAgencyController::setAgencyTypeaheadText(const QString& kind, const QString& text)
{
    // Kept exactly as typed, without trimming, so that a space typed between two words is not
    // taken away.
    AS::kindOf(m_s.form.agencies, kind).typeaheadValue = text;
    scheduleAgencyTypeaheadAutoselect(kind);
}

// A timer that was never made or has been reset counts as not pending.
bool SubmitAgencyController::agencyAutoselectPending(const QString& kind) const
{
    const auto& timer = m_agencyTypeaheadTimers[kindIndex(kind)];
    return timer && timer->isActive();
}

void SubmitAgencyController::cancelAgencyTimers()
{
    for (auto& timer : m_agencyTypeaheadTimers) {
        timer.reset();
    }
}

// Without a county there is no list to match against, so no timer starts.
void SubmitAgencyController::scheduleAgencyTypeaheadAutoselect(const QString& kind)
{
    if (!m_s.form.isHomeState() || trim(m_s.form.county.name).isEmpty()) {
        return;
    }
    // The lambda holds its own copy of the kind, because the reference parameter is gone by the
    // time the timer fires.
    const auto k = AD::normalizeKind(kind);
    m_s.settleWhenTypingPauses(m_agencyTypeaheadTimers[kindIndex(k)], this, [this, k]() {
        Detached::run(runAgencyAutoselect(k), "[submit agencies]");
    });
}

QCoro::Task<> SubmitAgencyController::runAgencyAutoselect(QString kind)
{
    QPointer<SubmitAgencyController> self(this);
    co_await ensureAgencyListLoaded(kind);
    if (!self || !m_s.alive()) {
        co_return;
    }
    const auto& k = AS::kindOf(m_s.form.agencies, kind);
    // Matches the text as it stands after the load, so anything typed while waiting counts.
    const auto best = AD::bestAgencyMatch(k.agencies, k.typeaheadValue);
    if (!best) {
        co_return;
    }
    // The agency is already chosen: the field gets its full name, and the selection, county and
    // centre stay as they are.
    if (k.selectedIds.contains(best->id)) {
        setAgencyFieldText(kind, best->name);
        m_s.notify(SubmitFacet::Agencies);
        co_return;
    }
    selectAgencyFromUi(kind, best->id);
    m_s.notify(SubmitFacet::Agencies);
    co_await syncCountyDispatchFromSelectedAgencies();
}

// Returns whether the sheet may still open. A failed load also gives true, since its error is
// stored with the kind and can be shown there.
QCoro::Task<bool> SubmitAgencyController::prepareAgencySheet(QString kind)
{
    if (!m_s.alive() || !m_s.form.isHomeState() || trim(m_s.form.county.name).isEmpty()) {
        co_return false;
    }
    QPointer<SubmitAgencyController> self(this);
    auto& k = AS::kindOf(m_s.form.agencies, kind);
    // A search left from the last opening would hide rows.
    k.query.clear();
    if (k.agencies.isEmpty() && !k.loading) {
        co_await fetchAgenciesForKind(kind, agencyCountyScope());
    }
    co_return self&& m_s.alive();
}

// The centres a pick chooses among: the chosen county's agencies once, or without a county the
// whole directory.
QCoro::Task<> SubmitAgencyController::loadDispatchCenterChoices()
{
    if (!trim(m_s.form.county.name).isEmpty()) {
        // An empty directory counts as not loaded, so a county that yielded no centres is asked
        // again next time.
        if (m_s.form.dispatchCenter.directory.isEmpty()) {
            co_await fetchAllAgenciesForCountyName(m_s.form.county.name);
        }
    } else {
        co_await ensureDispatchCenterDirectoryLoaded();
    }
}

// Sets the field back to the chosen centre, discarding half-typed text, and returns false if the
// form is not in its home state or the screen went away during the load.
QCoro::Task<bool> SubmitAgencyController::prepareDispatchCenterPicker()
{
    if (!m_s.alive() || !m_s.form.isHomeState()) {
        co_return false;
    }
    QPointer<SubmitAgencyController> self(this);
    co_await loadDispatchCenterChoices();
    if (!self || !m_s.alive()) {
        co_return false;
    }
    m_s.form.dispatchCenter.query.clear();
    m_s.form.dispatchCenter.typeaheadValue = trim(m_s.form.dispatchCenter.name);
    m_s.notify(SubmitFacet::DispatchCenter);
    co_return true;
}

void SubmitAgencyController::setDispatchCenterQuery(const QString& query)
{
    m_s.form.dispatchCenter.query = query;
}

void SubmitAgencyController::setDispatchCenterTypeaheadText(const QString& text)
{
    m_s.form.dispatchCenter.typeaheadValue = text;
    scheduleDispatchCenterTypeaheadAutoselect();
}

bool SubmitAgencyController::dispatchCenterAutoselectPending() const
{
    return m_dispatchCenterTypeaheadTimer && m_dispatchCenterTypeaheadTimer->isActive();
}

// Needs no county, unlike the agency fields: loadDispatchCenterChoices falls back to the
// region-wide directory.
void SubmitAgencyController::scheduleDispatchCenterTypeaheadAutoselect()
{
    if (!m_s.form.isHomeState()) {
        return;
    }
    m_s.settleWhenTypingPauses(m_dispatchCenterTypeaheadTimer, this, [this]() {
        Detached::run(runDispatchCenterAutoselect(), "[submit centers]");
    });
}

QCoro::Task<> SubmitAgencyController::runDispatchCenterAutoselect()
{
    QPointer<SubmitAgencyController> self(this);
    co_await loadDispatchCenterChoices();
    if (!self || !m_s.alive()) {
        co_return;
    }
    const auto best = AD::bestDispatchCenterMatch(m_s.form.dispatchCenter.directory,
                                                  m_s.form.dispatchCenter.typeaheadValue);
    if (best) {
        co_await applyDispatchCenterSelection(*best);
    }
}

// The map is keyed by normKey; a centre it does not hold gives an empty list.
QStringList SubmitAgencyController::countiesForDispatchCenter(const QString& name) const
{
    return m_s.form.dispatchCenter.counties.value(normKey(name));
}

// Makes a centre the form's choice, moves the county to one the centre serves if needed, clears
// the chosen agencies and reloads. An empty name clears the choice.
QCoro::Task<> SubmitAgencyController::applyDispatchCenterSelection(QString name)
{
    if (!m_s.alive()) {
        co_return;
    }
    m_s.notePick();
    const bool same = normKey(m_s.form.dispatchCenter.name) == normKey(name);
    const auto chosen = trim(name);
    m_s.form.dispatchCenter.typeaheadValue = chosen;
    // Picking the same centre again tidies the field but keeps the agencies; without this return
    // they would be cleared and reloaded.
    if (same) {
        m_s.notify(SubmitFacet::DispatchCenter);
        m_hub.location().scheduleCityTypeaheadAutoselect();
        co_return;
    }
    const auto preferred =
        chosen.isEmpty() ? QString()
                         : AD::preferredCountyForDispatchCenter(countiesForDispatchCenter(chosen),
                                                                m_s.form.county.name);
    // Compared without regard to case: preferred "POLK" against "Polk" is no change, while "Lake"
    // is. An empty preference, as for a cleared centre, leaves the county alone.
    const bool countyChanges =
        !preferred.isEmpty() && preferred.toUpper() != trim(m_s.form.county.name).toUpper();
    m_s.form.dispatchCenter.name = chosen;
    // A real choice replaces the centre kept for a draft; clearing the field leaves the kept one.
    if (!chosen.isEmpty()) {
        m_s.form.draft.kept.dispatchCenter.clear();
    }
    auto& a = m_s.form.agencies;
    AS::clearAllSelections(a);
    for (const auto& kind : AD::kKinds) {
        setAgencyFieldText(kind, {});
    }
    // A waiting autoselect would otherwise run on the emptied fields while the lists are being
    // replaced.
    cancelAgencyTimers();
    if (countyChanges) {
        m_s.form.county.name = preferred;
        m_s.form.county.fips.clear();
        m_s.form.county.typeaheadValue = preferred;
        a.includeOtherDispatchCenters = false;
        a.includeAdjacentCounties = false;
    }
    m_s.notify(SubmitFacet::County | SubmitFacet::DispatchCenter | SubmitFacet::Agencies |
               SubmitFacet::Draft);
    m_hub.location().scheduleCityTypeaheadAutoselect();
    // The reload is needed even when the county stays, because the lists are filtered by the form,
    // which now has another centre. Without a county the region-wide directory is enough, and if
    // already loaded it is not fetched again.
    if (countyChanges || !trim(m_s.form.county.name).isEmpty()) {
        co_await fetchAllAgenciesForCountyName(m_s.form.county.name);
    } else {
        co_await ensureDispatchCenterDirectoryLoaded();
    }
}
