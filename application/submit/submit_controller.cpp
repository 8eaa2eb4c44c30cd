#include "submit/submit_controller.h"

#include "backend/api.h"
#include "backend/api_account.h"
#include "backend/api_reference.h"
#include "backend/app_config.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/home_state.h"
#include "platform/redact.h"
#include "scanner/scanner_api.h"
#include "submit/address_rules.h"
#include "submit/adjacent_counties_zel.h"
#include "submit/submit_deadline.h"
#include "submit/submit_detached.h"
#include "submit/submit_drafts.h"
#include "submit/submit_payload.h"

#include <QDebug>

using JsonRead::trim;
using namespace SubmitDetached;

// ---- endpoints ----

namespace {
std::optional<QString>& cachedBase()
{
    static std::optional<QString> base;
    return base;
}

std::optional<Json> decodeReply(const HttpResponse& reply, QString* text = nullptr)
{
    QString body;
    try {
        body = reply.text();
    } catch (const AppError&) {
        body = QString::fromUtf8(reply.body);
    }
    if (text) {
        *text = body;
    }
    return JsonRead::parse(trim(body));
}
} // namespace

QString SubmitEndpoints::apiBase()
{
    if (!cachedBase()) {
        cachedBase() = AppConfig::apiBase();
    }
    return *cachedBase();
}

QString SubmitEndpoints::submitIncidentUrl()
{
    return apiBase() + QStringLiteral("/incident_submit.php");
}

QString SubmitEndpoints::incidentTypesUrl()
{
    return apiBase() + QStringLiteral("/incident_types.php");
}

QString SubmitEndpoints::citySuggestionsUrl()
{
    return apiBase() + QStringLiteral("/city_suggestions.php");
}

QString SubmitEndpoints::listAgenciesUrl()
{
    return apiBase() + QStringLiteral("/agency_departments.php");
}

void SubmitEndpoints::resetForTest()
{
    cachedBase().reset();
}

// ---- preferences ----

PrefKey<bool> SubmitPrefs::autoCounty(qint64 userId)
{
    return {QStringLiteral("submit_auto_county_%1").arg(userId), false};
}

PrefKey<QString> SubmitPrefs::quickButtons(qint64 userId)
{
    return {QStringLiteral("submit_quick_buttons_%1").arg(userId), QString()};
}

PrefKey<bool> SubmitPrefs::quickButtonsUnsynced(qint64 userId)
{
    return {QStringLiteral("submit_quick_buttons_unsynced_%1").arg(userId), false};
}

PrefKey<QStringList> SubmitPrefs::blockOrder(qint64 userId)
{
    return {QStringLiteral("submit_block_order_%1").arg(userId), QStringList()};
}

// ---- life ----

SubmitController::SubmitController(ZelUser user, SubmitPrompts* prompts, QObject* parent)
    : QObject(parent), m_user(std::move(user)), m_prompts(prompts)
{
    m_form.location.state = HomeState::code;
}

SubmitController::~SubmitController()
{
    dispose();
}

void SubmitController::dispose()
{
    m_disposed = true;
    m_cityTypeaheadTimer.reset();
    m_countyTypeaheadTimer.reset();
    m_countyLookupTimer.reset();
    cancelAgencyTimers();
    m_dispatchCenterTypeaheadTimer.reset();
    m_mapUpdateTimer.reset();
}

void SubmitController::notify(unsigned facets)
{
    if (alive()) {
        Q_EMIT changed(facets);
    }
}

void SubmitController::start(const std::optional<ScannerCall>& initialCall)
{
    // The stored buttons are in place before the incident types can arrive, so the defaults
    // built from the types never stand in for a set the user saved.
    detach(loadLocalSettings(), "[submit prefs]");
    detach(loadIncidentTypes(), "[submit types]");
    m_form.audio.selectedCall = initialCall;
    notify(SubmitFacet::Audio);
    scheduleMapUpdate(true);
}

int SubmitController::sessionLevel()
{
    const auto& u = AppSession::I().user();
    return u ? u->userlevel : 1;
}

qint64 SubmitController::sessionUserId()
{
    const auto& u = AppSession::I().user();
    return u ? u->id : 0;
}

SubmitRules::Gates SubmitController::gates() const
{
    return SubmitRules::gatesFor(sessionLevel(), sessionUserId());
}

qint64 SubmitController::dispatcherId() const
{
    if (sessionUserId() > 0) {
        return sessionUserId();
    }
    if (AppSession::I().dispatcherId() > 0) {
        return AppSession::I().dispatcherId();
    }
    return m_user.id;
}

QCoro::Task<> SubmitController::loadLocalSettings()
{
    const bool autoCounty = SubmitPrefs::autoCounty(m_user.id).read();
    const auto buttons = QuickButtons::decodeLocal(SubmitPrefs::quickButtons(m_user.id).read());
    const auto order = SubmitPrefs::blockOrder(m_user.id).read();
    if (!alive()) {
        co_return;
    }
    m_form.county.autoFromAddress = autoCounty;
    if (!buttons.isEmpty()) {
        m_form.types.quickButtons = QuickButtons::normalize(buttons);
    }
    m_form.blockOrder = SubmitRules::normalizeBlockOrder(order);
    notify(SubmitFacet::County | SubmitFacet::Types | SubmitFacet::Layout);
}

// ---- location ----

void SubmitController::setStreet(const QString& text)
{
    m_form.location.street = text;
    onAddressChanged();
    notify(SubmitFacet::Location | SubmitFacet::County | SubmitFacet::DispatchCenter |
           SubmitFacet::Agencies);
}

void SubmitController::setCity(const QString& text)
{
    m_form.location.city = text;
    onAddressChanged();
    scheduleCityTypeaheadAutoselect();
    notify(SubmitFacet::Location | SubmitFacet::County | SubmitFacet::DispatchCenter |
           SubmitFacet::Agencies);
}

void SubmitController::setState(const QString& text)
{
    m_form.location.state = text;
    onAddressChanged();
    scheduleCityTypeaheadAutoselect();
    notify(SubmitFacet::Location | SubmitFacet::County | SubmitFacet::DispatchCenter |
           SubmitFacet::Agencies);
}

void SubmitController::onAddressChanged()
{
    m_form.location.state = AddressRules::normalizeState(m_form.location.state);
    handleStateChange();
    scheduleCountyLookupFromAddress();
    scheduleMapUpdate();
}

void SubmitController::handleStateChange()
{
    if (m_form.isHomeState()) {
        if (m_heldHomeValues) {
            m_form.county = m_heldHomeValues->county;
            m_form.dispatchCenter = m_heldHomeValues->dispatchCenter;
            m_form.agencies = m_heldHomeValues->agencies;
            m_heldHomeValues.reset();
        }
        scheduleCountyLookupFromAddress();
        return;
    }
    // One stray keystroke in the state field must not cost the dispatcher every county and
    // agency choice: they wait here until the state is the home state again.
    if (!m_heldHomeValues) {
        m_heldHomeValues = HomeStateValues{m_form.county, m_form.dispatchCenter, m_form.agencies};
        // The loads under way are dropped below; what comes back must not wait for them.
        for (auto* kind : {&m_heldHomeValues->agencies.fire, &m_heldHomeValues->agencies.police,
                           &m_heldHomeValues->agencies.ems}) {
            kind->loading = false;
        }
    }
    clearCountyAndAgency();
}

void SubmitController::clearCountyAndAgency()
{
    const bool autoCounty = m_form.county.autoFromAddress;
    m_form.county = {};
    m_form.county.autoFromAddress = autoCounty;
    m_form.dispatchCenter = {};
    m_form.agencies = {};
    m_form.location.citySuggestions.clear();
    m_form.location.cityQuery.clear();
    m_cityTypeaheadTimer.reset();
    m_countyTypeaheadTimer.reset();
    cancelAgencyTimers();
    m_dispatchCenterTypeaheadTimer.reset();
    // A load still under way belongs to the county that is gone.
    ++m_centerLoadSeq;
    for (auto& seq : m_agencyLoadSeq) {
        ++seq;
    }
}

void SubmitController::applyCitySelection(const QString& city)
{
    const auto t = trim(city);
    if (t.isEmpty()) {
        return;
    }
    m_form.location.cityQuery = t;
    m_form.location.city = t;
    onAddressChanged();
    notify(SubmitFacet::Location);
}

void SubmitController::setCitySuggestions(const QStringList& cities)
{
    m_form.location.citySuggestions = cities;
    notify(SubmitFacet::Location);
}

void SubmitController::setCityQuery(const QString& query)
{
    m_form.location.cityQuery = query;
}

bool SubmitController::cityAutoselectPending() const
{
    return m_cityTypeaheadTimer && m_cityTypeaheadTimer->isActive();
}

QCoro::Task<QStringList> SubmitController::fetchCitySuggestions(int limit, QString query)
{
    AddressRules::CityQuery q;
    q.limit = limit;
    q.q = query;
    q.county = m_form.county.name;
    q.dispatchCenter = m_form.dispatchCenter.name;
    q.state = m_form.state();
    HttpRequest request;
    request.url = QUrl(SubmitEndpoints::citySuggestionsUrl());
    request.url.setQuery(QString::fromLatin1(Api::encodeQuery(AddressRules::cityQueryParams(q))),
                         QUrl::StrictMode);
    request.headers = Api::authHeaders(sessionToken());
    request.timeout = m_deadlines.cities;
    const auto reply = co_await Api::send(request);
    const auto decoded = decodeReply(reply);
    if (reply.status >= 200 && reply.status <= 299 && !decoded) {
        throw AppError(QStringLiteral("City suggestions returned non-JSON."));
    }
    co_return AddressRules::citySuggestionsFromReply(reply.status, decoded);
}

void SubmitController::scheduleCityTypeaheadAutoselect()
{
    m_cityTypeaheadTimer.reset();
    const auto typed = trim(m_form.location.city);
    m_cityTypeaheadTimer = Scheduler::instance().after(kTypeaheadDelay, this, [this, typed]() {
        detach(runCityAutoselect(typed), "[submit city]");
    });
}

QCoro::Task<> SubmitController::runCityAutoselect(QString typed)
{
    QPointer<SubmitController> self(this);
    const auto cities = co_await fetchCitySuggestions(80, typed);
    if (!self || !self->alive()) {
        co_return;
    }
    setCitySuggestions(cities);
    const auto current = trim(m_form.location.city);
    if (typed.size() < 2 || current.compare(typed, Qt::CaseInsensitive) != 0) {
        co_return;
    }
    const auto best = AddressRules::bestMatch(m_form.location.citySuggestions, typed);
    if (best && best->compare(current, Qt::CaseInsensitive) != 0) {
        applyCitySelection(*best);
    }
}

// ---- county ----

void SubmitController::setCountyTypeaheadText(const QString& text)
{
    m_form.county.typeaheadValue = text;
    scheduleCountyTypeaheadAutoselect();
}

bool SubmitController::countyAutoselectPending() const
{
    return m_countyTypeaheadTimer && m_countyTypeaheadTimer->isActive();
}

void SubmitController::scheduleCountyTypeaheadAutoselect()
{
    if (!m_form.isHomeState()) {
        return;
    }
    m_countyTypeaheadTimer = Scheduler::instance().after(kTypeaheadDelay, this, [this]() {
        const auto best =
            AddressRules::bestMatch(RegionCounties::all(), m_form.county.typeaheadValue);
        if (best && alive()) {
            setCountyManual(*best);
        }
    });
}

void SubmitController::setCountyManual(const QString& name)
{
    const auto t = trim(name);
    if (t.isEmpty()) {
        return;
    }
    m_form.county.typeaheadValue = t;
    if (t.compare(trim(m_form.county.name), Qt::CaseInsensitive) == 0) {
        notify(SubmitFacet::County);
        return;
    }
    m_form.county.name = t;
    m_form.county.fips.clear();
    m_form.county.query.clear();
    m_form.dispatchCenter = {};
    const auto roles = m_form.agencies.fireRoles;
    m_form.agencies = {};
    m_form.agencies.fireRoles = roles;
    cancelAgencyTimers();
    for (auto& seq : m_agencyLoadSeq) {
        ++seq;
    }
    notify(SubmitFacet::County | SubmitFacet::DispatchCenter | SubmitFacet::Agencies);
    scheduleCityTypeaheadAutoselect();
    detach(fetchAllAgenciesForCountyName(t), "[submit agencies]");
}

void SubmitController::setAutoCountyFromAddress(bool on)
{
    m_form.county.autoFromAddress = on;
    notify(SubmitFacet::County);
    try {
        SubmitPrefs::autoCounty(m_user.id).write(on);
    } catch (const AppError& e) {
        qWarning("[submit prefs] %s", qUtf8Printable(e.message()));
    }
    // There is no address lookup service on this platform: turning the switch on fills nothing.
}

void SubmitController::scheduleCountyLookupFromAddress()
{
    if (!m_form.isHomeState() || !m_form.county.autoFromAddress ||
        trim(m_form.location.city).isEmpty() || m_form.state().isEmpty()) {
        return;
    }
    // Without an address lookup service the delayed lookup ends without a result; the timer
    // stays so that a lookup plugged in later runs at the same pace.
    m_countyLookupTimer = Scheduler::instance().after(kCountyLookupDelay, this, []() {});
}

// ---- details, social, layout ----

void SubmitController::setDetails(const QString& text)
{
    m_form.details = text;
}

void SubmitController::setSocial(SubmitRules::SocialSwitch which, bool on)
{
    m_form.social = SubmitRules::applySocialSwitch(m_form.social, which, on);
    notify(SubmitFacet::Social);
}

void SubmitController::setBlockOrder(const QStringList& order)
{
    m_form.blockOrder = SubmitRules::normalizeBlockOrder(order);
    notify(SubmitFacet::Layout);
    try {
        SubmitPrefs::blockOrder(m_user.id).write(SubmitRules::normalizeBlockOrder(order));
    } catch (const AppError& e) {
        qWarning("[submit prefs] %s", qUtf8Printable(e.message()));
    }
    if (m_prompts) {
        m_prompts->toast(QStringLiteral("Submit layout updated."));
    }
}

// ---- types and quick buttons ----

QCoro::Task<> SubmitController::loadIncidentTypes()
{
    QPointer<SubmitController> self(this);
    if (!alive()) {
        co_return;
    }
    m_form.types.loading = true;
    notify(SubmitFacet::Types);
    try {
        HttpRequest request;
        request.url = QUrl(SubmitEndpoints::incidentTypesUrl());
        request.headers = Api::authHeaders(sessionToken());
        request.timeout = m_deadlines.types;
        const auto reply = co_await Api::send(request);
        if (!self || !self->alive()) {
            co_return;
        }
        if (reply.status != 200) {
            throw AppError(QStringLiteral("HTTP %1").arg(reply.status));
        }
        const auto decoded = decodeReply(reply);
        if (!decoded) {
            throw AppError(QStringLiteral("Incident types returned non-JSON."));
        }
        auto& t = m_form.types;
        t.types = incidentTypesFromReply(*decoded);
        const bool known =
            std::any_of(t.types.cbegin(), t.types.cend(),
                        [&t](const IncidentType& x) { return x.id == t.selectedTypeId; });
        if (t.selectedTypeId != 0 && !known) {
            t.selectedTypeId = 0;
        }
        notify(SubmitFacet::Types);
        detach(ensureQuickButtonsLoaded(), "[submit quick buttons]");
    } catch (const std::exception& e) {
        if (self && self->alive() && m_prompts) {
            m_prompts->toast(QStringLiteral("Incident types failed: ") +
                             withoutSecrets(fullText(e)));
        }
    }
    if (self && self->alive()) {
        m_form.types.loading = false;
        notify(SubmitFacet::Types);
    }
}

void SubmitController::selectType(qint64 typeId)
{
    m_form.types.selectedTypeId = typeId;
    notify(SubmitFacet::Types);
}

void SubmitController::storeQuickButtonsLocal(const QList<QuickDispatchButtonConfig>& buttons,
                                              bool unsynced)
{
    try {
        SubmitPrefs::quickButtons(m_user.id).write(QuickButtons::encodeLocal(buttons));
        if (unsynced) {
            SubmitPrefs::quickButtonsUnsynced(m_user.id).write(true);
        } else {
            SubmitPrefs::quickButtonsUnsynced(m_user.id).remove();
        }
    } catch (const AppError& e) {
        qWarning("[submit prefs] %s", qUtf8Printable(e.message()));
    }
}

QCoro::Task<> SubmitController::ensureQuickButtonsLoaded()
{
    QPointer<SubmitController> self(this);
    auto& t = m_form.types;
    if (t.quickButtonsLoaded || t.types.isEmpty()) {
        co_return;
    }
    t.quickButtonsLoaded = true;
    if (t.quickButtons.isEmpty()) {
        t.quickButtons = QuickButtons::defaultsFromTypes(t.types);
        storeQuickButtonsLocal(t.quickButtons, false);
        notify(SubmitFacet::Types);
    }
    const auto token = sessionToken();
    if (token.isEmpty()) {
        co_return;
    }
    // An edit saved while the request below is out is newer than anything it brings back.
    const int editsBefore = m_quickButtonEdits;
    try {
        // A local edit the server never took wins over the server's copy and goes up again.
        if (SubmitPrefs::quickButtonsUnsynced(m_user.id).read()) {
            QList<Json> rows;
            for (const auto& b : t.quickButtons) {
                rows.append(b.toServerJson());
            }
            co_await Api::saveQuickDispatchButtons(rows, token);
            if (!self || m_quickButtonEdits != editsBefore) {
                co_return;
            }
            SubmitPrefs::quickButtonsUnsynced(m_user.id).remove();
            co_return;
        }
        const auto rows = co_await Api::fetchQuickDispatchButtons(token);
        if (!self || !self->alive() || rows.isEmpty() || m_quickButtonEdits != editsBefore) {
            co_return;
        }
        QList<QuickDispatchButtonConfig> read;
        for (int i = 0; i < rows.size(); ++i) {
            read.append(QuickDispatchButtonConfig::fromServerMap(rows.at(i), i + 1));
        }
        m_form.types.quickButtons = QuickButtons::normalize(read);
        storeQuickButtonsLocal(m_form.types.quickButtons, false);
        notify(SubmitFacet::Types);
    } catch (const std::exception& e) {
        qWarning("[submit quick buttons] %s", qUtf8Printable(withoutSecrets(fullText(e))));
    }
}

QList<QuickDispatchButtonConfig> SubmitController::editableQuickButtons() const
{
    const auto& b = m_form.types.quickButtons;
    return QuickButtons::normalize(b.isEmpty() ? QuickButtons::defaultsFromTypes(m_form.types.types)
                                               : b);
}

QCoro::Task<> SubmitController::saveQuickButtons(QList<QuickDispatchButtonConfig> buttons)
{
    QPointer<SubmitController> self(this);
    const int edit = ++m_quickButtonEdits;
    m_form.types.quickButtons = QuickButtons::normalize(buttons);
    notify(SubmitFacet::Types);
    const auto saved = m_form.types.quickButtons;
    storeQuickButtonsLocal(saved, true);
    const auto token = sessionToken();
    bool uploaded = false;
    if (!token.isEmpty()) {
        try {
            QList<Json> rows;
            for (const auto& b : saved) {
                rows.append(b.toServerJson());
            }
            co_await Api::saveQuickDispatchButtons(rows, token);
            uploaded = true;
        } catch (const std::exception& e) {
            qWarning("[submit quick buttons] %s", qUtf8Printable(withoutSecrets(fullText(e))));
        }
    }
    if (!self) {
        co_return;
    }
    // A later edit's upload decides the flag: this one no longer holds what the store does.
    if (uploaded && m_quickButtonEdits == edit) {
        try {
            SubmitPrefs::quickButtonsUnsynced(m_user.id).remove();
        } catch (const AppError&) {
        }
    }
    if (self->alive() && m_prompts) {
        m_prompts->toast(uploaded ? QStringLiteral("Quick buttons updated.")
                                  : QStringLiteral("Quick buttons saved locally."));
    }
}

// ---- audio ----

void SubmitController::setSelectedCall(const std::optional<ScannerCall>& call)
{
    m_form.audio.selectedCall = call;
    notify(SubmitFacet::Audio);
}

// ---- submission ----

QCoro::Task<> SubmitController::submit(bool force, bool noAudioAcknowledged)
{
    QPointer<SubmitController> self(this);
    const auto shown = [self]() { return self && self->alive(); };
    // A failure can arrive after the screen and its controller are gone.
    const auto toast = [this, shown](const QString& text) {
        if (shown() && m_prompts) {
            m_prompts->toast(text);
        }
    };
    if (m_form.submitting || !m_prompts) {
        co_return;
    }
    // Taken now: a dispatcher who leaves the screen while the request is out is told the
    // outcome where they are.
    const auto elsewhere = m_prompts->outcomeElsewhere();
    const auto report = [toast, shown, elsewhere](const QString& text) {
        if (shown()) {
            toast(text);
        } else if (elsewhere) {
            elsewhere(text);
        }
    };
    if (!AppSession::I().canDispatch()) {
        toast(QStringLiteral("Your account is not permitted to dispatch."));
        co_return;
    }
    m_form.location.state = AddressRules::normalizeState(m_form.location.state);
    notify(SubmitFacet::Location);
    if (m_form.types.selectedTypeId <= 0) {
        toast(QStringLiteral("Select an incident type."));
        co_return;
    }
    if (trim(m_form.location.city).isEmpty()) {
        toast(QStringLiteral("City is required."));
        co_return;
    }
    if (m_form.state().isEmpty()) {
        toast(QStringLiteral("State is required."));
        co_return;
    }
    if (trim(m_form.details).isEmpty()) {
        toast(QStringLiteral("Details are required."));
        co_return;
    }
    if (!m_form.audio.selectedCall && !noAudioAcknowledged) {
        const auto answer = co_await m_prompts->askAudioRequired();
        if (!shown()) {
            co_return;
        }
        if (answer == SubmitPrompts::AudioAnswer::ChooseAudio) {
            m_prompts->openAudioPicker();
        } else if (answer == SubmitPrompts::AudioAnswer::SendForApproval) {
            co_await submit(force, true);
        }
        co_return;
    }
    if (SubmitRules::needsFireConfirmation(m_form.types.types, m_form.types.selectedTypeId)) {
        const int level = sessionLevel();
        const auto answer = co_await m_prompts->askFireConfirmation(level >= 2 && level <= 5);
        if (!shown()) {
            co_return;
        }
        if (answer == SubmitPrompts::FireAnswer::SaveAsDraft) {
            m_prompts->saveDraft();
            co_return;
        }
        if (answer != SubmitPrompts::FireAnswer::Yes) {
            toast(QStringLiteral(
                "An unconfirmed fire must use another incident type or be saved as a draft."));
            co_return;
        }
    }
    if (m_form.isHomeState() && !m_form.agencies.anySelected()) {
        const bool go = co_await m_prompts->askNoAgencies();
        if (!shown() || !go) {
            co_return;
        }
    }
    // The record carries only what the form resolved; what a draft held beyond that is named
    // before it is left out.
    if (const auto left = SubmitDrafts::leftOutOfSubmission(m_form); !left.isEmpty()) {
        const bool go = co_await m_prompts->confirmLeaveOutUnresolved(left);
        if (!shown() || !go) {
            co_return;
        }
    }
    const auto dispatcher = dispatcherId();
    if (dispatcher <= 0) {
        toast(QStringLiteral("Login/session not detected (dispatcher_id missing)."));
        co_return;
    }
    if (!m_prompts->validateForm()) {
        co_return;
    }
    m_form.submitting = true;
    notify(SubmitFacet::Actions | SubmitFacet::Social);
    std::optional<QString> failure;
    try {
        const bool verified = co_await verifyIdentityOrThrow();
        if (!verified || !shown()) {
            // The form went with the screen before its record was built.
            failure = SubmitPayload::screenClosedBeforeSendText();
        }
    } catch (const std::exception& e) {
        // Nothing was sent yet, whatever the check ended with.
        if (!shown()) {
            failure = SubmitPayload::screenClosedBeforeSendText();
        } else if (dynamic_cast<const TransportError*>(&e)) {
            failure = SubmitPayload::notSentText(withoutSecrets(fullText(e)));
        } else {
            failure = QStringLiteral("Submit error: ") + withoutSecrets(fullText(e));
        }
    }
    if (!failure) {
        try {
            co_await performSubmit(dispatcher, force, noAudioAcknowledged, false, elsewhere);
        } catch (const std::exception& e) {
            const auto reason = withoutSecrets(fullText(e));
            if (SubmitPayload::mayHaveReachedServer(e)) {
                // The server may have published the incident; sending again could duplicate it.
                failure = SubmitPayload::unknownOutcomeText(reason);
                qWarning("[submit] %s", qUtf8Printable(reason));
            } else if (dynamic_cast<const TransportError*>(&e)) {
                failure = SubmitPayload::notSentText(reason);
            } else {
                failure = QStringLiteral("Submit error: ") + reason;
            }
        }
    }
    if (failure) {
        report(*failure);
    }
    if (shown()) {
        m_form.submitting = false;
        notify(SubmitFacet::Actions | SubmitFacet::Social);
    }
}

QCoro::Task<bool> SubmitController::verifyIdentityOrThrow()
{
    QPointer<SubmitController> self(this);
    const auto token = sessionToken();
    if (token.isEmpty()) {
        throw AppError(QStringLiteral("Missing login token. Please log out and log back in."));
    }
    const auto answer = co_await Api::accountProfileGet(token);
    if (!self || !self->alive()) {
        co_return false;
    }
    const auto* userJson = JsonRead::member(answer, "user");
    if (!userJson || !userJson->is_object()) {
        throw AppError(QStringLiteral("Unable to verify the active dispatch account."));
    }
    const auto fresh = ZelUser::fromJson(*userJson);
    if (fresh.id <= 0) {
        throw AppError(QStringLiteral("Unable to verify the active dispatch account."));
    }
    const auto& sessionUser = AppSession::I().user();
    const qint64 expected = sessionUser ? sessionUser->id : m_user.id;
    if (expected >= 1 && expected != fresh.id) {
        const auto nameOf = [](const ZelUser& u) {
            return u.realname ? trim(*u.realname) : QString();
        };
        auto freshName = nameOf(fresh);
        if (freshName.isEmpty()) {
            freshName = fresh.login;
        }
        QString expectedName = sessionUser ? nameOf(*sessionUser) : QString();
        if (expectedName.isEmpty()) {
            expectedName = nameOf(m_user);
        }
        if (expectedName.isEmpty()) {
            expectedName = m_user.login;
        }
        throw AppError(QStringLiteral("This device is authenticated as %1 (level %2), not %3. "
                                      "Please log out and log back in before submitting any "
                                      "incident.")
                           .arg(freshName)
                           .arg(fresh.userlevel)
                           .arg(expectedName));
    }
    if (fresh.userlevel == 1) {
        throw AppError(QStringLiteral("Your active account is not permitted to dispatch."));
    }
    AppSession::I().setUser(fresh);
    co_return true;
}

QCoro::Task<> SubmitController::performSubmit(qint64 dispatcher, bool force,
                                              bool noAudioAcknowledged, bool addressDeclined,
                                              Elsewhere elsewhere)
{
    QPointer<SubmitController> self(this);
    const auto shown = [self]() { return self && self->alive(); };
    const auto tellElsewhere = [elsewhere](const QString& text) {
        if (elsewhere) {
            elsewhere(text);
        }
    };
    m_form.audio.suggestions.clear();
    SubmitPayload::SendContext context;
    context.dispatcherId = dispatcher;
    context.level = sessionLevel();
    context.userId = sessionUserId();
    context.force = force;
    context.noAudioAcknowledged = noAudioAcknowledged;
    context.addressVerificationDeclined = addressDeclined;
    if (m_form.audio.selectedCall) {
        context.resolvedAudioUrl = ScannerApi::resolveAudioUri(m_form.audio.selectedCall->audioUrl);
    }
    const auto record = SubmitPayload::buildRecord(m_form, context);
    const auto token = sessionToken();
    if (token.isEmpty()) {
        throw AppError(QStringLiteral("Missing login token. Please log out and log back in."));
    }
    // What the steps after the reply need, copied: the dispatcher may leave the screen while
    // the request is out, and the outcome and the audio attachment must not go with it.
    const auto call = m_form.audio.selectedCall;
    const auto social = m_form.social;
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(SubmitEndpoints::submitIncidentUrl());
    request.headers = Api::jsonPostHeaders(token);
    request.body =
        QByteArray::fromStdString(record.dump(-1, ' ', false, Json::error_handler_t::replace));
    request.timeout = m_deadlines.submit;
    const auto reply =
        co_await awaitWithDeadline(Api::send(request), m_deadlines.submit,
                                   QStringLiteral("The submission got no answer in time."));
    QString body;
    const auto decoded = decodeReply(reply, &body);

    if (reply.status == 409) {
        const auto conflict = SubmitPayload::readConflict(decoded);
        if (!shown()) {
            tellElsewhere(SubmitPayload::unansweredConflictText(conflict.text));
            co_return;
        }
        if (conflict.addressVerification) {
            const auto answer = co_await m_prompts->confirmAddress(
                SubmitPayload::addressDialogText(conflict.text, conflict.recommendation),
                !conflict.recommendation.empty());
            if (!shown()) {
                tellElsewhere(SubmitPayload::unansweredConflictText(conflict.text));
                co_return;
            }
            if (answer == SubmitPrompts::AddressAnswer::Use) {
                applyAddressRecommendation(conflict.recommendation);
                co_await performSubmit(dispatcher, false, noAudioAcknowledged, false, elsewhere);
            } else if (answer == SubmitPrompts::AddressAnswer::SendForApproval) {
                co_await performSubmit(dispatcher, false, noAudioAcknowledged, true, elsewhere);
            }
            co_return;
        }
        const bool again = co_await m_prompts->confirmDuplicate(conflict.info, conflict.text);
        if (!shown()) {
            tellElsewhere(SubmitPayload::unansweredConflictText(conflict.text));
            co_return;
        }
        if (again) {
            co_await performSubmit(dispatcher, true, noAudioAcknowledged, false, elsewhere);
        }
        co_return;
    }
    if (reply.status < 200 || reply.status > 299) {
        throw AppError(withoutSecrets(SubmitPayload::errorMessage(reply.status, decoded, body)));
    }

    const auto outcome = SubmitPayload::readSuccess(decoded);
    const auto submitted = SubmitPayload::submittedText(outcome, social);
    if (shown()) {
        m_form.audio.suggestions = outcome.audioSuggestions;
        co_await m_prompts->showSubmitted(submitted);
        if (shown() && !outcome.audioSuggestions.isEmpty()) {
            co_await m_prompts->showAudioSuggestions(outcome.audioSuggestions);
        }
    } else {
        tellElsewhere(SubmitPayload::submittedElsewhereText(submitted));
    }
    // The attachment needs no screen: it runs also when the dispatcher has left.
    if (outcome.incidentId > 0 && call) {
        try {
            co_await ScannerApi::attachCallToIncident(*call, outcome.incidentId, token);
        } catch (const std::exception& e) {
            qWarning("[submit audio] %s", qUtf8Printable(withoutSecrets(fullText(e))));
            if (shown()) {
                m_prompts->toast(SubmitPayload::audioNotAttachedText());
            } else {
                tellElsewhere(SubmitPayload::audioNotAttachedText() + QStringLiteral("\n\n") +
                              submitted);
            }
        }
    }
    if (!shown()) {
        co_return;
    }
    m_form.draft = {};
    m_form.audio.suggestions.clear();
    resetForm();
}

void SubmitController::applyAddressRecommendation(const Json& recommendation)
{
    const auto r = SubmitPayload::readRecommendation(recommendation);
    if (!r.street.isEmpty()) {
        m_form.location.street = r.street;
    }
    if (!r.city.isEmpty()) {
        m_form.location.city = r.city;
    }
    if (!r.state.isEmpty()) {
        m_form.location.state = r.state;
    }
    if (!r.zip.isEmpty()) {
        m_form.location.zip = r.zip;
        m_form.location.zipLocked = true;
    }
    if (r.lat && r.lon) {
        m_form.map.lat = *r.lat;
        m_form.map.lon = *r.lon;
    }
    notify(SubmitFacet::Location | SubmitFacet::Map);
}

void SubmitController::resetForm()
{
    if (!alive()) {
        return;
    }
    auto& l = m_form.location;
    l.street.clear();
    l.city.clear();
    l.zip.clear();
    l.zipLocked = false;
    l.state = HomeState::code;
    m_form.details.clear();
    m_form.types.selectedTypeId = 0;
    m_form.social = {};
    m_form.audio.selectedCall.reset();
    clearCountyAndAgency();
    m_heldHomeValues.reset();
    // A new form: a draft an unanswered save may have made stays a draft of its own.
    m_unansweredDraftSave.reset();
    m_form.draft = {};
    m_form.map = {};
    notify(unsigned(SubmitFacet::All));
    Q_EMIT mapCameraMoveRequested();
}
