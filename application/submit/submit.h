#pragma once

// The submit screen: one form, one state, one facet per file.
//
//   SubmitForm (submit_form.h)        every field of the form, grouped per facet (location,
//                                     county, dispatchCenter, agencies per kind, types, social,
//                                     audio, map, draft); no widget.
//   SubmitController                  owns the form and one controller per facet over it
//     (submit_controller.h)           (submit_<facet>_controller.h: location, agencies, types,
//                                     audio, drafts, submission); after each change emits
//                                     changed(facets) with SubmitFacet bits. Asks its questions
//                                     through SubmitPrompts (submit_state.h), which this page
//                                     implements with dialogs and snack bars.
//   submit_rules / submit_payload     pure helpers: block order, gates, social switches, button
//   address_rules / quick_buttons     states, titles, the record sent and the replies read.
//   submit_<facet>.cpp                one card per block: location, county, type, social, the
//                                     layout editor; each syncs itself from the form.
//
// Adding a facet: keep its state in a SubmitForm sub-struct, its operations in a controller of
// its own over SubmitState (owned and handed out by SubmitController), write its card in
// submit_<facet>.cpp, and put the card into blockWidget() (for a form block) or into the body
// here. The SubmitPrompts hooks openAudioPicker, showAudioSuggestions and saveDraft are where
// the audio and draft facets answer the submission.

#include "backend/zel_user.h"
#include "scanner/scanner_models.h"
#include "shell/app_services.h"
#include "submit/submit_controller.h"
#include "ui/progress_button.h"
#include "ui/screen.h"

#include <QHash>
#include <functional>
#include <optional>

class FormWatch;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class SubmitAgenciesCard;
class SubmitAudioCard;
class SubmitCountyCard;
class SubmitDispatchCenterCard;
class SubmitDraftNotice;
class SubmitMapCard;
class SubmitLocationCard;
class SubmitSocialSwitches;
class SubmitTypeCard;

class SubmitPage : public Screen, public SubmitPrompts {
    Q_OBJECT
public:
    SubmitPage(AppServices services, ZelUser user, std::optional<qint64> draftId = std::nullopt,
               std::optional<ScannerCall> initialCall = std::nullopt, QWidget* parent = nullptr);
    ~SubmitPage() override;

    SubmitController* controller() const { return m_controller; }
    SubmitLocationCard* locationCard() const { return m_location; }
    SubmitCountyCard* countyCard() const { return m_county; }
    SubmitDispatchCenterCard* dispatchCenterCard() const { return m_dispatchCenter; }
    SubmitAgenciesCard* agenciesCard() const { return m_departments; }
    SubmitTypeCard* typeCard() const { return m_type; }
    SubmitSocialSwitches* socialSwitches() const { return m_social; }
    SubmitMapCard* mapCard() const { return m_map; }
    SubmitAudioCard* audioCard() const { return m_audio; }
    SubmitDraftNotice* draftNotice() const { return m_draftNotice; }
    QPlainTextEdit* detailsEdit() const { return m_details; }
    QPushButton* submitButton() const { return m_submit; }
    QPushButton* saveDraftButton() const { return m_saveDraft; }
    QPushButton* deleteDraftButton() const { return m_deleteDraft; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* editOrderButton() const { return m_editOrder; }
    // The form blocks as they are laid out, top to bottom.
    QList<QWidget*> orderedBlocks() const;
    // A submission under way, or an incident typed or picked and not sent.
    QString unsavedWork() const override;

    // ---- SubmitPrompts ----
    void toast(const QString& text) override;
    void fail(const QString& text) override;
    void tellOutcome(const QString& of, const QString& text, bool stays) override;
    QCoro::Task<AudioAnswer> askAudioRequired() override;
    QCoro::Task<FireAnswer> askFireConfirmation(bool offerDraft) override;
    QCoro::Task<bool> askNoAgencies() override;
    bool validateForm() override;
    QCoro::Task<> showSubmitted(QString text) override;
    QCoro::Task<bool> confirmDuplicate(QString info, QString text) override;
    QCoro::Task<AddressAnswer> confirmAddress(QString text, bool canUse) override;
    QCoro::Task<bool> confirmLeaveOutUnresolved(QString text) override;
    QCoro::Task<bool> mayReplaceForm(qint64 draftId) override;
    std::function<void(const QString&)> outcomeElsewhere() override;
    std::function<void(const QString&)> outcomeToActOn() override;
    void openAudioPicker() override;
    QCoro::Task<> showAudioSuggestions(QList<Json> suggestions) override;
    void saveDraft() override;

private:
    QWidget* buildBody();
    QWidget* blockWidget(const QString& id);
    void layoutBlocks();
    void sync(unsigned facets);
    void syncActions();
    QCoro::Task<> editLayout();
    // Clear and Reset: the form starts afresh once the user agrees to drop what it holds.
    QCoro::Task<> resetAfterAsking(QString question, QString answer);
    // Runs what a sending button started, the button busy from before it starts to its end.
    QCoro::Task<> whilePressed(ProgressButton* button, std::function<QCoro::Task<>()> work);

    AppServices m_services;
    SubmitController* m_controller = nullptr;
    std::optional<qint64> m_draftId;
    QHash<QString, QWidget*> m_blocks;
    QVBoxLayout* m_blockLayout = nullptr;
    QWidget* m_draftBanner = nullptr;
    QLabel* m_draftBannerText = nullptr;
    SubmitLocationCard* m_location = nullptr;
    SubmitCountyCard* m_county = nullptr;
    SubmitTypeCard* m_type = nullptr;
    SubmitDispatchCenterCard* m_dispatchCenter = nullptr;
    SubmitAgenciesCard* m_departments = nullptr;
    QPlainTextEdit* m_details = nullptr;
    QLabel* m_detailsError = nullptr;
    SubmitSocialSwitches* m_social = nullptr;
    SubmitMapCard* m_map = nullptr;
    SubmitAudioCard* m_audio = nullptr;
    SubmitDraftNotice* m_draftNotice = nullptr;
    QPushButton* m_editOrder = nullptr;
    ProgressButton* m_submit = nullptr;
    ProgressButton* m_saveDraft = nullptr;
    ProgressButton* m_deleteDraft = nullptr;
    QPushButton* m_reset = nullptr;
    // The typed fields and the user's picks against the form as it was last started afresh or
    // loaded from a draft.
    FormWatch* m_typed = nullptr;
};
