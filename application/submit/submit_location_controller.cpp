/*
 * Changes the address, county and map parts of the form and asks for redraws through the shared
 * state. A typed or picked address goes through onAddressChanged(), which normalises the state,
 * sets aside or restores the county and agency choices, and plans the delayed work. City and
 * county texts are matched to known names after a typing pause; a new county empties the agencies
 * and starts their load. The coroutines check after a wait that the controller still exists before
 * they touch the form.
 */
#include "submit/submit_location_controller.h"

#include "backend/api.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/home_state.h"
#include "region/region_counties.h"
#include "submit/address_rules.h"
#include "submit/submit_controller.h"
#include "submit/submit_gps.h"

#include <QPointer>

using JsonRead::trim;

namespace {
// A tap sets zoom 14 and a GPS fix 15, against the form's starting zoom of 12.
constexpr double kTapZoom = 14.0;
constexpr double kFixZoom = 15.0;
} // namespace

SubmitLocationController::SubmitLocationController(SubmitState& state, SubmitController& hub)
    : m_s(state), m_hub(hub)
{
}

// Dropping a timer cancels work that has not started. A request already sent runs on and depends
// on the checks after its wait.
void SubmitLocationController::cancelTimers()
{
    m_cityTypeaheadTimer.reset();
    m_countyTypeaheadTimer.reset();
    m_countyLookupTimer.reset();
    m_mapUpdateTimer.reset();
}

// ---- address ----

void SubmitLocationController::setStreet(const QString& text)
{
    m_s.form.location.street = text;
    onAddressChanged();
    m_s.notify(SubmitFacet::Location | SubmitFacet::County | SubmitFacet::DispatchCenter |
               SubmitFacet::Agencies);
}

void SubmitLocationController::setCity(const QString& text)
{
    m_s.form.location.city = text;
    onAddressChanged();
    // Must follow onAddressChanged(): outside the home state that call drops the city timer, and
    // an autoselect planned earlier would be lost with it.
    scheduleCityTypeaheadAutoselect();
    m_s.notify(SubmitFacet::Location | SubmitFacet::County | SubmitFacet::DispatchCenter |
               SubmitFacet::Agencies);
}

void SubmitLocationController::setState(const QString& text)
{
    m_s.form.location.state = text;
    onAddressChanged();
    // The state is part of the city query, so a new state asks for the same city text again. The
    // street is not part of it, and setStreet() has no such step.
    scheduleCityTypeaheadAutoselect();
    m_s.notify(SubmitFacet::Location | SubmitFacet::County | SubmitFacet::DispatchCenter |
               SubmitFacet::Agencies);
}

// The state is normalised first because the home-state test that follows reads it. No redraw is
// sent from here; the callers name the facets.
void SubmitLocationController::onAddressChanged()
{
    m_s.form.location.state = AddressRules::normalizeState(m_s.form.location.state);
    handleStateChange();
    scheduleCountyLookupFromAddress();
    scheduleMapUpdate();
}

void SubmitLocationController::handleStateChange()
{
    auto& f = m_s.form;
    if (f.isHomeState()) {
        // Held values are put back once and then dropped, so later edits within the home state
        // leave the live choices alone.
        if (m_heldHomeValues) {
            f.county = m_heldHomeValues->county;
            f.dispatchCenter = m_heldHomeValues->dispatchCenter;
            f.agencies = m_heldHomeValues->agencies;
            m_heldHomeValues.reset();
        }
        scheduleCountyLookupFromAddress();
        return;
    }
    // One stray keystroke in the state field must not cost the dispatcher every county and
    // agency choice: they wait here until the state is the home state again.
    if (!m_heldHomeValues) {
        // Taken only on the first step away from the home state. A second edit out there finds the
        // form already emptied, and holding that would overwrite the real choices.
        m_heldHomeValues = HomeStateValues{f.county, f.dispatchCenter, f.agencies};
        // The loads under way are dropped below; what comes back must not wait for them.
        for (auto* kind : {&m_heldHomeValues->agencies.fire, &m_heldHomeValues->agencies.police,
                           &m_heldHomeValues->agencies.ems}) {
            kind->loading = false;
        }
    }
    clearCountyAndAgency();
}

void SubmitLocationController::clearCountyAndAgency()
{
    auto& f = m_s.form;
    const bool autoCounty = f.county.autoFromAddress;
    f.county = {};
    // The automatic county switch is a setting of the user, not part of the county choice, so it
    // outlives the clearing.
    f.county.autoFromAddress = autoCounty;
    f.dispatchCenter = {};
    f.agencies = {};
    f.location.citySuggestions.clear();
    f.location.cityQuery.clear();
    // A pending match is dropped as well, or it could fill in a city or county picked for the
    // address that was just left.
    m_cityTypeaheadTimer.reset();
    m_countyTypeaheadTimer.reset();
    // A load still under way belongs to the county that is gone.
    m_hub.agencies().forgetLoads();
}

// Serves both the picker and the autoselect. It plans no further autoselect, so a matched city
// cannot set off another round of matching. A blank name changes nothing.
void SubmitLocationController::applyCitySelection(const QString& city)
{
    const auto t = trim(city);
    if (t.isEmpty()) {
        return;
    }
    m_s.form.location.cityQuery = t;
    m_s.form.location.city = t;
    onAddressChanged();
    m_s.notify(SubmitFacet::Location);
}

void SubmitLocationController::setCitySuggestions(const QStringList& cities)
{
    m_s.form.location.citySuggestions = cities;
    m_s.notify(SubmitFacet::Location);
}

void SubmitLocationController::setCityQuery(const QString& query)
{
    m_s.form.location.cityQuery = query;
}

// Covers the typing pause, not the request that follows it.
bool SubmitLocationController::cityAutoselectPending() const
{
    return m_cityTypeaheadTimer && m_cityTypeaheadTimer->isActive();
}

// The form is read before the wait, so the reply belongs to the county, centre and state as they
// were at the call.
QCoro::Task<QStringList> SubmitLocationController::fetchCitySuggestions(int limit, QString query)
{
    const auto& f = m_s.form;
    AddressRules::CityQuery q;
    q.limit = limit;
    q.q = query;
    q.county = f.county.name;
    q.dispatchCenter = f.dispatchCenter.name;
    q.state = f.state();
    HttpRequest request;
    request.url = QUrl(SubmitEndpoints::citySuggestionsUrl());
    request.url.setQuery(QString::fromLatin1(Api::encodeQuery(AddressRules::cityQueryParams(q))),
                         QUrl::StrictMode);
    request.headers = Api::authHeaders(m_s.token());
    request.timeout = m_s.deadlines.cities;
    const auto reply = co_await Api::send(request);
    const auto decoded = SubmitEndpoints::decodeReply(reply);
    // A success status without readable JSON is an error: a 200 with an HTML page throws here. A
    // 502 with the same page goes on to the reply reader, which gets the status too.
    if (reply.status >= 200 && reply.status <= 299 && !decoded) {
        throw AppError(QStringLiteral("City suggestions returned non-JSON."));
    }
    co_return AddressRules::citySuggestionsFromReply(reply.status, decoded);
}

void SubmitLocationController::scheduleCityTypeaheadAutoselect()
{
    // The text is captured now, so that runCityAutoselect() can tell after the request whether the
    // dispatcher has typed on.
    const auto typed = trim(m_s.form.location.city);
    m_s.settleWhenTypingPauses(m_cityTypeaheadTimer, this, [this, typed]() {
        Detached::run(runCityAutoselect(typed), "[submit city]");
    });
}

QCoro::Task<> SubmitLocationController::runCityAutoselect(QString typed)
{
    QPointer<SubmitLocationController> self(this);
    const auto cities = co_await fetchCitySuggestions(80, typed);
    // self is tested first because m_s is reached through this object, which may be gone after the
    // wait.
    if (!self || !m_s.alive()) {
        co_return;
    }
    setCitySuggestions(cities);
    const auto current = trim(m_s.form.location.city);
    // The suggestions are stored either way, but no city is chosen for fewer than two characters
    // or when the field has moved on. If "Al" was asked for and the field now says "Alb", the
    // match is skipped.
    if (typed.size() < 2 || current.compare(typed, Qt::CaseInsensitive) != 0) {
        co_return;
    }
    const auto best = AddressRules::bestMatch(m_s.form.location.citySuggestions, typed);
    // A match that differs only in letter case leaves the typed text as it is.
    if (best && best->compare(current, Qt::CaseInsensitive) != 0) {
        applyCitySelection(*best);
    }
}

// ---- county ----

void SubmitLocationController::setCountyTypeaheadText(const QString& text)
{
    m_s.form.county.typeaheadValue = text;
    scheduleCountyTypeaheadAutoselect();
}

bool SubmitLocationController::countyAutoselectPending() const
{
    return m_countyTypeaheadTimer && m_countyTypeaheadTimer->isActive();
}

void SubmitLocationController::scheduleCountyTypeaheadAutoselect()
{
    if (!m_s.form.isHomeState()) {
        return;
    }
    // Unlike the city, the county text is read when the timer fires. The county list needs no
    // request, so there is no wait during which the text could change.
    m_s.settleWhenTypingPauses(m_countyTypeaheadTimer, this, [this]() {
        const auto best =
            AddressRules::bestMatch(RegionCounties::all(), m_s.form.county.typeaheadValue);
        if (best && m_s.alive()) {
            setCountyManual(*best);
        }
    });
}

void SubmitLocationController::setCountyManual(const QString& name)
{
    const auto t = trim(name);
    if (t.isEmpty()) {
        return;
    }
    m_s.notePick();
    auto& f = m_s.form;
    f.county.typeaheadValue = t;
    // Naming the same county again, in any letter case, only refreshes the typed text. Going on
    // would throw away the chosen centre and agencies.
    if (t.compare(trim(f.county.name), Qt::CaseInsensitive) == 0) {
        m_s.notify(SubmitFacet::County);
        return;
    }
    f.county.name = t;
    // The old code belongs to the previous county, and only a name is known here.
    f.county.fips.clear();
    f.county.query.clear();
    f.dispatchCenter = {};
    // Fire roles survive the change of county; selections, loaded lists and the two include
    // switches start afresh.
    const auto roles = f.agencies.fireRoles;
    f.agencies = {};
    f.agencies.fireRoles = roles;
    auto& agencies = m_hub.agencies();
    // Old loads are forgotten before the new one starts at the end of this method; the other way
    // round, the new load could be forgotten with them.
    agencies.forgetKindLoads();
    m_s.notify(SubmitFacet::County | SubmitFacet::DispatchCenter | SubmitFacet::Agencies);
    scheduleCityTypeaheadAutoselect();
    Detached::run(agencies.fetchAllAgenciesForCountyName(t), "[submit agencies]");
}

void SubmitLocationController::setAutoCountyFromAddress(bool on)
{
    m_s.form.county.autoFromAddress = on;
    m_s.notify(SubmitFacet::County);
    m_s.write(SubmitPrefs::autoCounty(m_s.user.id), on);
    // There is no address lookup service on this platform: turning the switch on fills nothing.
}

void SubmitLocationController::scheduleCountyLookupFromAddress()
{
    const auto& f = m_s.form;
    if (!f.isHomeState() || !f.county.autoFromAddress || trim(f.location.city).isEmpty() ||
        f.state().isEmpty()) {
        return;
    }
    // Without an address lookup service the delayed lookup ends without a result; the timer
    // stays so that a lookup plugged in later runs at the same pace.
    m_countyLookupTimer = m_s.after(kCountyLookupDelay, this, []() {});
}

// ---- map ----

void SubmitLocationController::setMapPointFromTap(double lat, double lon)
{
    if (!m_s.alive()) {
        return;
    }
    m_s.form.map.lat = lat;
    m_s.form.map.lon = lon;
    m_s.form.map.zoom = kTapZoom;
    m_s.notify(SubmitFacet::Map);
    // Moving the view is asked for by its own signal, once the new point and zoom are in the form.
    Q_EMIT m_s.mapCameraMoveRequested();
}

QCoro::Task<> SubmitLocationController::useGps()
{
    QPointer<SubmitLocationController> self(this);
    // One search at a time: a second press would end in a second message about the same search.
    if (m_s.form.map.locating) {
        co_return;
    }
    // The button says it is searching from the press until the search ends, however long the
    // source takes to answer or to give up.
    m_s.form.map.locating = true;
    m_s.notify(SubmitFacet::Map);
    // For the ends without a position. The successful end clears the flag itself, so that one
    // redraw shows both the new point and the finished search.
    const auto searched = [this, self]() {
        if (self && m_s.alive()) {
            m_s.form.map.locating = false;
            m_s.notify(SubmitFacet::Map);
        }
    };
    try {
        // Held for the whole request, so that the screen may go meanwhile.
        const auto geolocator = m_s.env.geolocator;
        if (!geolocator || !geolocator->isLocationServiceEnabled()) {
            m_s.fail(QStringLiteral("Location services are disabled."));
            searched();
            co_return;
        }
        auto permission = geolocator->checkPermission();
        // Only a plain denial leads to a request; deniedForever goes straight to the message.
        if (permission == LocationPermission::denied) {
            permission = co_await SubmitGps::requestPermission(geolocator);
            if (!self || !m_s.alive()) {
                co_return;
            }
        }
        if (permission == LocationPermission::denied ||
            permission == LocationPermission::deniedForever) {
            m_s.fail(QStringLiteral("Location permission denied."));
            searched();
            co_return;
        }
        // A missing fix throws instead of returning, so the point and zoom change only when there
        // is a position.
        const auto fix = co_await SubmitGps::currentPosition(geolocator);
        if (!self || !m_s.alive()) {
            co_return;
        }
        m_s.form.map.locating = false;
        m_s.form.map.lat = fix.latitude;
        m_s.form.map.lon = fix.longitude;
        m_s.form.map.zoom = kFixZoom;
        m_s.notify(SubmitFacet::Map);
        Q_EMIT m_s.mapCameraMoveRequested();
    } catch (const std::exception& e) {
        if (self) {
            // Why, and until the dispatcher has read it.
            m_s.fail(QStringLiteral("GPS failed: ") + displayText(e));
            searched();
        }
    }
}

void SubmitLocationController::scheduleMapUpdate(bool initial)
{
    // The initial call goes through without a city; later ones need one.
    if (!m_s.alive() || (!initial && trim(m_s.form.location.city).isEmpty())) {
        return;
    }
    m_mapUpdateTimer.reset();
    m_mapUpdateTimer =
        m_s.after(initial ? kMapPreviewFirstDelay : kMapPreviewDelay, this, [this]() {
            if (m_s.alive()) {
                (void)geocodeForMapPreview();
            }
        });
}

bool SubmitLocationController::mapUpdatePending() const
{
    return m_mapUpdateTimer && m_mapUpdateTimer->isActive();
}

QCoro::Task<> SubmitLocationController::geocodeForMapPreview()
{
    // This platform has no address lookup service: every query ends without a position, so the
    // map and the point stay where they are.
    co_return;
}

QCoro::Task<> SubmitLocationController::locate()
{
    QPointer<SubmitLocationController> self(this);
    if (trim(m_s.form.location.city).isEmpty()) {
        m_s.toast(QStringLiteral("Enter a city to locate, or set the point on the map."));
        co_return;
    }
    // The lookup returns nothing, so an unchanged point is the sign that it found none. Exact
    // comparison works because an untouched value stays identical.
    const auto before = std::pair(m_s.form.map.lat, m_s.form.map.lon);
    co_await geocodeForMapPreview();
    if (self && m_s.alive() && before == std::pair(m_s.form.map.lat, m_s.form.map.lon)) {
        m_s.toast(QStringLiteral("No position found for this address: there is no address lookup. "
                                 "Set the point on the map."));
    }
}

// ---- a new form ----

void SubmitLocationController::dropPending()
{
    m_cityTypeaheadTimer.reset();
    m_countyTypeaheadTimer.reset();
    m_countyLookupTimer.reset();
    // Left in place, held choices would come back into the form at the next address edit in the
    // home state.
    m_heldHomeValues.reset();
}

void SubmitLocationController::reset()
{
    auto& l = m_s.form.location;
    l.street.clear();
    l.city.clear();
    l.zip.clear();
    l.zipLocked = false;
    // Set directly, without onAddressChanged(), so that emptying the address plans no new delayed
    // work.
    l.state = HomeState::code;
    clearCountyAndAgency();
    // clearCountyAndAgency() empties the live choices but not the held ones. The state is the home
    // state again, so the next address edit would restore the old county and agencies into the new
    // form.
    m_heldHomeValues.reset();
    m_s.form.map = {};
}
