#pragma once

// What the submit form's facet controllers share: the form itself, who it is for, what the screen
// handed in, the questions it answers, and the signal after each change.

#include "backend/zel_user.h"
#include "platform/http.h"
#include "platform/pref_key.h"
#include "platform/scheduler.h"
#include "submit/submit_form.h"
#include "submit/submit_rules.h"

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppSession;
class Geolocator;
class PreferenceStore;

// The submit screen's own endpoints, on the API base of the deployment in use at each request:
// after the user chooses another server and signs in there, an incident goes to that server.
namespace SubmitEndpoints {
QString apiBase();
QString submitIncidentUrl();
QString incidentTypesUrl();
QString citySuggestionsUrl();
QString listAgenciesUrl();
// A reply's body read as JSON, leniently; `text` gets the body as read.
std::optional<Json> decodeReply(const HttpResponse& reply, QString* text = nullptr);
} // namespace SubmitEndpoints

// The per-user local settings of the submit screen.
namespace SubmitPrefs {
PrefKey<bool> autoCounty(qint64 userId);
PrefKey<QString> quickButtons(qint64 userId);
// Set while the local buttons hold an edit the server has not taken yet.
PrefKey<bool> quickButtonsUnsynced(qint64 userId);
PrefKey<QStringList> blockOrder(qint64 userId);
} // namespace SubmitPrefs

// The pieces of the running program the submit controllers use, handed in by their screen: the
// session they act for, the store of the per-user settings, the scheduler their timers run on,
// and the geolocation plug-in (null: location services count as off).
struct SubmitEnv {
    AppSession& session;
    PreferenceStore& prefs;
    Scheduler& scheduler;
    std::shared_ptr<Geolocator> geolocator;
};

// What the submission asks of the person in front of the screen. The screen answers with its
// dialogs and snack bars; tests answer from a script.
class SubmitPrompts {
public:
    virtual ~SubmitPrompts() = default;

    enum class AudioAnswer { None, ChooseAudio, SendForApproval };
    enum class FireAnswer { Other, Yes, SaveAsDraft };
    enum class AddressAnswer { BackToEdit, Use, SendForApproval };

    virtual void toast(const QString& text) = 0;
    // A failure the dispatcher must read before going on (a draft not saved): it stays.
    virtual void fail(const QString& text) { toast(text); }
    // The outcome of the action `of` (the draft's requests, a submission): it takes the place
    // of that action's last outcome, so that a retry that worked leaves no failure standing.
    virtual void tellOutcome(const QString& of, const QString& text, bool stays)
    {
        (void)of;
        stays ? fail(text) : toast(text);
    }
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
    // Where an outcome the dispatcher must act on goes (the incident may have been published):
    // shown until dismissed, over whatever the window shows then. Taken like outcomeElsewhere;
    // empty: told as any other outcome.
    virtual std::function<void(const QString&)> outcomeToActOn() { return {}; }
    // Whether what the form shows may give way to the draft `draftId` that has just arrived: the
    // screen asks, naming the draft, while the user has typed into it meanwhile. False keeps the
    // form as it is.
    virtual QCoro::Task<bool> mayReplaceForm(qint64 /*draftId*/) { co_return true; }
    // Hooks of the audio picker, the audio suggestions and the draft save.
    virtual void openAudioPicker() {}
    virtual QCoro::Task<> showAudioSuggestions(QList<Json>) { co_return; }
    virtual void saveDraft() {}
};

// The form and what every facet controller reads beside it. Owned by SubmitController; the
// facets change the form and call notify() with the facets they touched.
class SubmitState : public QObject {
    Q_OBJECT
public:
    struct Deadlines {
        std::chrono::milliseconds submit{std::chrono::seconds(60)};
        std::chrono::milliseconds types{std::chrono::seconds(25)};
        std::chrono::milliseconds cities{std::chrono::seconds(20)};
        std::chrono::milliseconds directory{std::chrono::seconds(25)};
    };
    static constexpr std::chrono::milliseconds kTypeaheadDelay{250};

    SubmitState(ZelUser user, SubmitEnv env, SubmitPrompts* prompts);

    SubmitForm form;
    const ZelUser user;
    const SubmitEnv env;
    SubmitPrompts* const prompts;
    Deadlines deadlines;
    // Set when the screen goes: nothing that finishes later changes the form.
    bool disposed = false;

    bool alive() const { return !disposed; }
    // Tells the screen which facets changed. A change the program made by itself (a draft's
    // agencies taken from lists as they arrive, a centre the county does not name kept aside)
    // moves the picks as loaded along with it, unless the user's own picks differ from them.
    void notify(unsigned facets);
    void notify(SubmitFacet facet) { notify(unsigned(facet)); }
    // A short message on the screen while it is there.
    void toast(const QString& text) const;
    void fail(const QString& text) const;
    // An outcome of the action `of`, staying until dismissed when `stays` (see tellOutcome).
    void tell(const QString& of, const QString& text, bool stays = false) const;
    // The keys of the screen's actions whose outcomes replace one another.
    static inline const QString draftOutcome = QStringLiteral("submit draft");
    static inline const QString submitOutcome = QStringLiteral("submit incident");

    // The session's token as requests carry it; empty when signed out.
    QString token() const;
    // The text with the session token taken out.
    QString withoutSecrets(const QString& text) const { return withoutSecrets(env.session, text); }
    static QString withoutSecrets(const AppSession& session, const QString& text);
    // Level gates and the dispatcher id as the session says now.
    int sessionLevel() const;
    qint64 sessionUserId() const;
    SubmitRules::Gates gates() const;
    qint64 dispatcherId() const;

    // ---- the user's picks (SubmitDrafts::picks) ----
    // A change the user asked for (a type, county, centre or agency chosen, a role or switch
    // changed, a call attached or removed) is about to be made: until the picks are as loaded
    // again, they are work the screen would lose.
    void notePick() { m_userPicked = true; }
    // Whether the user's picks differ from the picks as loaded.
    bool picksChanged() const;
    // The form was started afresh or a draft was put in its place: the picks it holds after the
    // next notify() are the loaded ones.
    void takePicksAsLoaded() { m_userPicked = false; }

    // Runs fn once after the delay on the handed scheduler, unless the context goes first.
    [[nodiscard]] ScheduledHandle after(std::chrono::milliseconds delay, QObject* context,
                                        std::function<void()> fn) const;
    // A typed name is matched against its list once the typing pauses: every key starts the
    // wait again, so that a half-typed name never picks a neighbour of the one meant. `settle`
    // runs once the pause is kTypeaheadDelay long, unless the context goes first.
    void settleWhenTypingPauses(ScheduledHandle& pending, QObject* context,
                                std::function<void()> settle) const;

    // The per-user settings, with a failed write logged and left at that.
    template <typename T> T read(const PrefKey<T>& key) const { return key.read(env.prefs); }
    template <typename T> void write(const PrefKey<T>& key, const T& value) const
    {
        try {
            key.write(value, env.prefs);
        } catch (const std::exception& e) {
            logPrefFailure(e);
        }
    }
    template <typename T> void remove(const PrefKey<T>& key) const
    {
        try {
            key.remove(env.prefs);
        } catch (const std::exception& e) {
            logPrefFailure(e);
        }
    }

Q_SIGNALS:
    // The facets (SubmitFacet bits) whose state changed.
    void changed(unsigned facets);
    // The map card moves its view to the form's point and zoom (a tap, a fix, a draft, a reset).
    void mapCameraMoveRequested();

private:
    static void logPrefFailure(const std::exception& e);
    Json currentPicks() const;

    Json m_loadedPicks;
    bool m_userPicked = false;
};
