#pragma once

#include "backend/zel_user.h"
#include "platform/pref_key.h"
#include "platform/scheduler.h"
#include "submit/submit_form.h"
#include "submit/submit_rules.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

// The submit screen's own endpoints. The API base is read once, at the first use of any of
// them, and kept for the rest of the process.
namespace SubmitEndpoints {
QString apiBase();
QString submitIncidentUrl();
QString incidentTypesUrl();
QString citySuggestionsUrl();
QString listAgenciesUrl();
// Forgets the base read, so that a test's next use reads its own deployment.
void resetForTest();
} // namespace SubmitEndpoints

// The per-user local settings of the submit screen.
namespace SubmitPrefs {
PrefKey<bool> autoCounty(qint64 userId);
PrefKey<QString> quickButtons(qint64 userId);
// Set while the local buttons hold an edit the server has not taken yet.
PrefKey<bool> quickButtonsUnsynced(qint64 userId);
PrefKey<QStringList> blockOrder(qint64 userId);
} // namespace SubmitPrefs

// What the submission asks of the person in front of the screen. The screen answers with its
// dialogs and snack bars; tests answer from a script.
class SubmitPrompts {
public:
    virtual ~SubmitPrompts() = default;

    enum class AudioAnswer { None, ChooseAudio, SendForApproval };
    enum class FireAnswer { Other, Yes, SaveAsDraft };
    enum class AddressAnswer { BackToEdit, Use, SendForApproval };

    virtual void toast(const QString& text) = 0;
    virtual QCoro::Task<AudioAnswer> askAudioRequired() = 0;
    virtual QCoro::Task<FireAnswer> askFireConfirmation(bool offerDraft) = 0;
    virtual QCoro::Task<bool> askNoAgencies() = 0;
    // Shows the fields' own validation texts; false keeps the form from being sent.
    virtual bool validateForm() = 0;
    virtual QCoro::Task<> showSubmitted(QString text) = 0;
    virtual QCoro::Task<bool> confirmDuplicate(QString info, QString text) = 0;
    virtual QCoro::Task<AddressAnswer> confirmAddress(QString text, bool canUse) = 0;
    // Entries of a loaded draft that the lists could not resolve are not sent; true goes on
    // without them.
    virtual QCoro::Task<bool> confirmLeaveOutUnresolved(QString text) = 0;
    // Where a submission's outcome goes once its screen is gone (left with Back while the
    // request was out): the place the user is now. Asked while the screen is shown; the
    // callable may run after the screen is deleted. Empty: nowhere.
    virtual std::function<void(const QString&)> outcomeElsewhere() { return {}; }
    // Hooks of the facets built later (audio picker, audio suggestions, drafts).
    virtual void openAudioPicker() {}
    virtual QCoro::Task<> showAudioSuggestions(QList<Json>) { co_return; }
    virtual void saveDraft() {}
};

// Owns the submit form's state, its loads, timers and the submission, and says after each
// change which facets it touched. Lives as long as its screen; after dispose() nothing that
// finishes later changes the form.
class SubmitController : public QObject {
    Q_OBJECT
public:
    struct Deadlines {
        std::chrono::milliseconds submit{std::chrono::seconds(60)};
        std::chrono::milliseconds types{std::chrono::seconds(25)};
        std::chrono::milliseconds cities{std::chrono::seconds(20)};
        std::chrono::milliseconds directory{std::chrono::seconds(25)};
    };
    static constexpr std::chrono::milliseconds kTypeaheadDelay{250};
    static constexpr std::chrono::milliseconds kCountyLookupDelay{650};

    SubmitController(ZelUser user, SubmitPrompts* prompts, QObject* parent = nullptr);
    ~SubmitController() override;

    const SubmitForm& form() const { return m_form; }
    const ZelUser& user() const { return m_user; }
    void setDeadlines(Deadlines deadlines) { m_deadlines = deadlines; }

    // Start-up: local settings, incident types, the initial call.
    void start(const std::optional<ScannerCall>& initialCall);
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // Level gates and the dispatcher id as the session says now.
    static int sessionLevel();
    static qint64 sessionUserId();
    SubmitRules::Gates gates() const;
    qint64 dispatcherId() const;

    // ---- location ----
    void setStreet(const QString& text);
    void setCity(const QString& text);
    void setState(const QString& text);
    void applyCitySelection(const QString& city);
    QCoro::Task<QStringList> fetchCitySuggestions(int limit, QString query);
    // Stores a picker's answer as the suggestions.
    void setCitySuggestions(const QStringList& cities);
    void setCityQuery(const QString& query);
    bool cityAutoselectPending() const;

    // ---- county ----
    void setCountyTypeaheadText(const QString& text); // typed
    void setCountyManual(const QString& name);
    void setAutoCountyFromAddress(bool on);
    bool countyAutoselectPending() const;

    // ---- details, social, layout ----
    void setDetails(const QString& text);
    void setSocial(SubmitRules::SocialSwitch which, bool on);
    void setBlockOrder(const QStringList& order);

    // ---- types and quick buttons ----
    QCoro::Task<> loadIncidentTypes();
    void selectType(qint64 typeId);
    QCoro::Task<> saveQuickButtons(QList<QuickDispatchButtonConfig> buttons);
    // The set the editor starts from.
    QList<QuickDispatchButtonConfig> editableQuickButtons() const;

    // ---- agencies and dispatch centre (submit_agency_loads.cpp) ----
    QStringList agencyCountyScope() const;
    // Loads one kind for the counties; yields the centre names its replies named. Only the
    // latest load of a kind applies its result.
    QCoro::Task<QStringList> fetchAgenciesForKind(QString kind, QStringList counties);
    QCoro::Task<> fetchAllAgenciesForCountyName(QString county);
    QCoro::Task<> ensureDispatchCenterDirectoryLoaded();
    QCoro::Task<> ensureAgencyListLoaded(QString kind);
    QCoro::Task<> setIncludeOtherDispatchCenters(bool on);
    QCoro::Task<> setIncludeAdjacentCounties(bool on);
    // The agency sheet: a row tap, a mark tap, "Clear Selection".
    QCoro::Task<> tapAgencyRow(QString kind, QString id);
    QCoro::Task<> tapAgencyMark(QString kind, QString id);
    QCoro::Task<> clearAgencySelection(QString kind);
    QCoro::Task<> syncCountyDispatchFromSelectedAgencies();
    void setAgencyQuery(const QString& kind, const QString& query);
    // Typed into a kind's field: kept as typed, the automatic choice follows after a pause.
    void setAgencyTypeaheadText(const QString& kind, const QString& text);
    bool agencyAutoselectPending(const QString& kind) const;
    // Before a sheet or picker opens: false when it must not open.
    QCoro::Task<bool> prepareAgencySheet(QString kind);
    QCoro::Task<bool> prepareDispatchCenterPicker();
    void setDispatchCenterQuery(const QString& query);
    void setDispatchCenterTypeaheadText(const QString& text);
    bool dispatchCenterAutoselectPending() const;
    QStringList countiesForDispatchCenter(const QString& name) const;
    QCoro::Task<> applyDispatchCenterSelection(QString name);

    // ---- audio (the picker is built later) ----
    void setSelectedCall(const std::optional<ScannerCall>& call);

    // ---- dispatch audio (submit_audio_actions.cpp) ----
    // Reloads the recordings offered for the sheet's county; only the latest load writes.
    QCoro::Task<> loadScannerAudioChoices();
    // The sheet's county filter; none means every county.
    void setAudioCounty(const std::optional<QString>& county);
    // Before the sheet opens: its county from the form's, then a load.
    QCoro::Task<> prepareAudioPicker();
    // A recording chosen in the sheet; clears the sheet's load error.
    void chooseAudioCall(const ScannerCall& call);

    // ---- map card (submit_map_actions.cpp) ----
    static constexpr std::chrono::milliseconds kMapPreviewDelay{650};
    static constexpr std::chrono::milliseconds kMapPreviewFirstDelay{120};
    // A tap on the map: the incident point there at zoom 14.
    void setMapPointFromTap(double lat, double lon);
    // One fix from the geolocation plug-in; its refusals through the toast.
    QCoro::Task<> useGps();
    // The address preview, debounced. There is no address lookup service on this platform, so
    // the preview never moves the map; the pacing stays for one plugged in later.
    void scheduleMapUpdate(bool initial = false);
    bool mapUpdatePending() const;
    QCoro::Task<> geocodeForMapPreview();

    // ---- server drafts (submit_draft_actions.cpp) ----
    QCoro::Task<> saveDraft();
    QCoro::Task<> loadDraftById(qint64 draftId);
    QCoro::Task<> deleteLoadedDraft();
    // Forgets what a loaded draft held that the form could not match.
    void dropKeptDraftEntries();
    // A draft save or delete once sent: on success the form starts afresh with doneText shown;
    // a failure is kept on the draft and shown after failurePrefix.
    // A save without an answer may have reached the server: it is reported so, and when it was
    // a new draft's, the next save of the form looks for it among the drafts first.
    QCoro::Task<> finishDraftRequest(QCoro::Task<Json> request, QString doneText,
                                     QString failurePrefix, bool save = false);
    // Once the county's agency lists are in: selects the kept draft codes they hold.
    void adoptKeptDraftAgencies();

    // ---- submission ----
    QCoro::Task<> submit(bool force = false, bool noAudioAcknowledged = false);
    void resetForm();

Q_SIGNALS:
    // The facets (SubmitFacet bits) whose state changed.
    void changed(unsigned facets);
    // The map card moves its view to the form's point and zoom (a tap, a fix, a draft, a reset).
    void mapCameraMoveRequested();

private:
    bool alive() const { return !m_disposed; }
    void notify(unsigned facets);
    void notify(SubmitFacet facet) { notify(unsigned(facet)); }

    QCoro::Task<> loadLocalSettings();
    QCoro::Task<> ensureQuickButtonsLoaded();
    void storeQuickButtonsLocal(const QList<QuickDispatchButtonConfig>& buttons, bool unsynced);

    void onAddressChanged();
    void handleStateChange();
    void clearCountyAndAgency();
    void scheduleCityTypeaheadAutoselect();
    QCoro::Task<> runCityAutoselect(QString typed);
    void scheduleCountyTypeaheadAutoselect();
    void scheduleCountyLookupFromAddress();

    void selectAgencyFromUi(const QString& kind, const QString& id);
    void setAgencyFieldText(const QString& kind, const QString& text);
    void cancelAgencyTimers();
    void scheduleAgencyTypeaheadAutoselect(const QString& kind);
    QCoro::Task<> runAgencyAutoselect(QString kind);
    void scheduleDispatchCenterTypeaheadAutoselect();
    QCoro::Task<> runDispatchCenterAutoselect();

    // False when the screen was closed while the check ran (nothing of it may be read then).
    QCoro::Task<bool> verifyIdentityOrThrow();
    using Elsewhere = std::function<void(const QString&)>;
    QCoro::Task<> performSubmit(qint64 dispatcherId, bool force, bool noAudioAcknowledged,
                                bool addressDeclined, Elsewhere elsewhere);
    void applyAddressRecommendation(const Json& recommendation);

    ZelUser m_user;
    SubmitPrompts* m_prompts;
    SubmitForm m_form;
    Deadlines m_deadlines;
    bool m_disposed = false;
    // Held aside while the state field is outside the home state, put back when it returns.
    struct HomeStateValues {
        SubmitForm::County county;
        SubmitForm::DispatchCenter dispatchCenter;
        SubmitForm::Agencies agencies;
    };
    std::optional<HomeStateValues> m_heldHomeValues;

    ScheduledHandle m_cityTypeaheadTimer;
    ScheduledHandle m_countyTypeaheadTimer;
    ScheduledHandle m_countyLookupTimer;
    // fire, police, EMS: pending automatic choices and the number of each kind's latest load
    ScheduledHandle m_agencyTypeaheadTimers[3];
    int m_agencyLoadSeq[3] = {0, 0, 0};
    // The latest change of the centre list (county-wide load or directory load).
    int m_centerLoadSeq = 0;
    ScheduledHandle m_dispatchCenterTypeaheadTimer;
    ScheduledHandle m_mapUpdateTimer;
    // Counts the quick-button sets the user saved, so that work started before one of them
    // (the server fetch, an upload) can tell that a newer edit exists.
    int m_quickButtonEdits = 0;
    // The payload of the new draft whose save is out, and of one whose save got no answer (the
    // server may hold that draft already).
    std::optional<Json> m_newDraftSaving;
    std::optional<Json> m_unansweredDraftSave;
};
