/*
 * Shows the incident form, lets the dispatcher fill it in, and has it saved as a draft or
 * submitted. What is entered goes from the widgets into the SubmitController, which holds the
 * form; its changed signal comes back with facet bits, and sync() copies the form into the widgets
 * that depend on them. When the controller needs a decision, it calls one of the prompt methods,
 * which suspend on a dialog and return the choice. The body must be built before the watcher, the
 * connections and the first sync(), as all of these use widgets created there.
 */
#include "submit/submit.h"

#include "platform/errors.h"
#include "submit/submit_agencies.h"
#include "submit/submit_audio.h"
#include "submit/submit_county.h"
#include "submit/submit_draft_notice.h"
#include "submit/submit_layout_editor.h"
#include "submit/submit_location.h"
#include "submit/submit_map_card.h"
#include "submit/submit_rules.h"
#include "submit/submit_social.h"
#include "submit/submit_type.h"
#include "submit/submit_widgets.h"
#include "ui/dialogs.h"
#include "ui/form_field.h"
#include "ui/form_watch.h"
#include "ui/labels.h"
#include "ui/panel.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
// One gap for the form, the column of movable blocks inside it and the action row, so that a block
// stands as far from its neighbours wherever it sits.
constexpr int kBlockGap = 12;

// A dialog that waits for the dispatcher: no tap outside closes it.
Dialog* choiceDialog(QWidget* context, const QString& title, const QString& text)
{
    // No button is added here: each caller adds its own with a QVariant, and that value is what
    // exec() gives back as the answer.
    auto* d = new Dialog(context, title);
    d->setMessage(text);
    d->setDismissible(false);
    return d;
}
} // namespace

// The order of the steps matters. The cards take the controller, so it is made before buildBody();
// the watcher and sync() reach into the cards, so they come after it.
SubmitPage::SubmitPage(AppServices services, ZelUser user, std::optional<qint64> draftId,
                       std::optional<ScannerCall> initialCall, QWidget* parent)
    : Screen(parent), m_services(std::move(services)), m_draftId(draftId)
{
    setTitle(QStringLiteral("Submit Incident"));
    // The session, prefs and scheduler are dereferenced here, so the services must supply all
    // three; location is handed on as it is.
    SubmitEnv env{*m_services.session, *m_services.prefs, *m_services.scheduler,
                  m_services.location};
    // The user and the environment are moved into the controller: neither may be read after this
    // line.
    m_controller = new SubmitController(std::move(user), std::move(env), this, this);
    setBody(buildBody());
    m_typed = new FormWatch(
        this, QStringLiteral("The Submit form holds an incident that has not been sent."));
    // The fields belong to the cards, which exist only once buildBody() has run. Watching them
    // covers typed text; values that were picked are covered by watchValue() below.
    for (QWidget* field : std::initializer_list<QWidget*>{
             m_location->streetEdit(), m_location->cityEdit(), m_location->stateEdit(),
             m_county->countyEdit(), m_dispatchCenter->field(), m_details}) {
        m_typed->watch(field);
    }
    for (const QString& kind :
         {QStringLiteral("fire"), QStringLiteral("police"), QStringLiteral("ems")}) {
        // button() returns null for a kind that has no row, and its result is used at once, so
        // each name in this list has to match one of the kinds the agencies card makes buttons
        // for.
        m_typed->watch(m_departments->button(kind)->field());
    }
    // What the user picked (type, region, agencies, roles, switches, the call) is work too; what
    // the program chose itself is not.
    m_typed->watchValue([this] { return m_controller->picksChanged(); });
    connect(m_controller, &SubmitController::changed, this, &SubmitPage::sync);
    connect(this, &Screen::disposed, m_controller, &SubmitController::dispose);
    m_controller->start(initialCall);
    // A full pass makes the widgets show what start() left in the form. As it carries exactly All,
    // it also sets the baseline against which unsaved work is measured.
    sync(unsigned(SubmitFacet::All));
    // An id of zero or less is treated like no id: the form stays as start() left it.
    if (m_draftId && *m_draftId > 0) {
        const qint64 id = *m_draftId;
        // The load can put its questions to this page, so it is not begun while the constructor is
        // still running. The id is copied into the closures and does not depend on m_draftId
        // later.
        afterNextFrame([this, id]() {
            launch(
                this, [this, id]() { return m_controller->drafts().loadDraftById(id); },
                "[submit draft]");
        });
    }
}

SubmitPage::~SubmitPage()
{
    // Covers a page that is destroyed without the disposed signal. After that signal this is a
    // second call, so dispose() has to bear being called twice.
    m_controller->dispose();
}

// Creates the form from top to bottom and returns the scroll area around it. Texts that depend on
// the form, such as the banner and the Submit label, start empty and are filled by sync(). The
// movable blocks enter their column only in the layoutBlocks() call at the end, which needs both
// m_blocks and m_blockLayout.
QWidget* SubmitPage::buildBody()
{
    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(QStringLiteral("Submit form"));
    // The content follows the width of the viewport, so the form reflows with the window instead
    // of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("submitForm"));
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(kBlockGap);

    m_draftBanner = new QFrame(content);
    auto* banner = new QHBoxLayout(m_draftBanner);
    m_draftBannerText = textLabel(QString(), m_draftBanner, {});
    banner->addWidget(m_draftBannerText, 1);
    auto* clear = new QPushButton(QStringLiteral("Clear"), m_draftBanner);
    banner->addWidget(clear);
    // Clear and Reset differ only in their wording: both run resetAfterAsking().
    connect(clear, &QPushButton::clicked, this, [this]() {
        launch(
            this,
            [this] {
                return resetAfterAsking(QStringLiteral("Clear the form?"), QStringLiteral("Clear"));
            },
            "[submit clear]");
    });
    layout->addWidget(m_draftBanner);
    m_draftNotice = new SubmitDraftNotice(m_controller, content);
    layout->addWidget(m_draftNotice);

    auto* layoutRow = new QHBoxLayout;
    layoutRow->addWidget(SubmitWidgets::caption(QStringLiteral("Submit Layout"), content), 1);
    m_editOrder = new QPushButton(QStringLiteral("Edit Order"), content);
    layoutRow->addWidget(m_editOrder);
    layout->addLayout(layoutRow);
    connect(m_editOrder, &QPushButton::clicked, this, [this]() {
        launch(
            this, [this]() { return editLayout(); }, "[submit layout]");
    });

    m_location = new SubmitLocationCard(m_controller, this, content);
    m_county = new SubmitCountyCard(m_controller, this, content);
    m_type = new SubmitTypeCard(m_controller, this, content);
    m_dispatchCenter = new SubmitDispatchCenterCard(m_controller, this, content);
    m_departments = new SubmitAgenciesCard(m_controller, this, content);
    // The keys are the ids used in the form's block order. An id without an entry here is skipped
    // by layoutBlocks(), so a new block needs a line in this table or it never gets a place in the
    // column.
    m_blocks = {{QStringLiteral("county"), m_county},
                {QStringLiteral("dispatch_center"), m_dispatchCenter},
                {QStringLiteral("departments"), m_departments},
                {QStringLiteral("incident_type"), m_type},
                {QStringLiteral("location"), m_location}};
    // The movable blocks have a column of their own, so rearranging them cannot shift the banner
    // above or the details below.
    auto* blocks = new QWidget(content);
    m_blockLayout = new QVBoxLayout(blocks);
    m_blockLayout->setContentsMargins(0, 0, 0, 0);
    m_blockLayout->setSpacing(kBlockGap);
    layout->addWidget(blocks);

    m_details = new QPlainTextEdit(content);
    m_details->setAccessibleName(QStringLiteral("Details"));
    // Tab goes on to the controls below, as in every other text box of the program.
    m_details->setTabChangesFocus(true);
    // Room for four lines, the document margin above and below, and 8 pixels more. With a line
    // spacing of 16 and a margin of 4 that makes 64 + 8 + 8 = 80 pixels.
    const int lineHeight = m_details->fontMetrics().lineSpacing();
    m_details->setFixedHeight(lineHeight * 4 + 2 * int(m_details->document()->documentMargin()) +
                              8);
    layout->addWidget(new FormField(m_details, QStringLiteral("Details"), content));
    m_detailsError = textLabel(QStringLiteral("Details are required"), content, {});
    m_detailsError->setStyleSheet(QStringLiteral("color: #FF6B6B;"));
    m_detailsError->hide();
    layout->addWidget(m_detailsError);
    connect(m_details, &QPlainTextEdit::textChanged, this, [this]() {
        // Any edit takes the error away, even one that leaves the text blank; validateForm()
        // decides again at its next call.
        m_detailsError->hide();
        m_controller->setDetails(m_details->toPlainText());
    });

    m_audio = new SubmitAudioCard(m_controller, this, m_services, content);
    layout->addWidget(m_audio);

    m_social = new SubmitSocialSwitches(m_controller, content);
    layout->addWidget(m_social);

    // The four actions of a loaded draft do not fit side by side in the narrowest window.
    auto* actionRow = new QWidget(content);
    auto* actions = new SubmitWidgets::FlowLayout(actionRow);
    actions->setSpacing(kBlockGap);
    m_submit = new ProgressButton(QString(), actionRow);
    // "Submitting…" is wider than a plain "Submit": its room is kept from the start, so that the
    // buttons beside it stay where they were aimed at.
    m_submit->keepRoomFor(SubmitRules::submittingLabel());
    // Like Submit, this button gets its label from syncActions(), since the wording depends on the
    // state of the form.
    m_saveDraft = new ProgressButton(QString(), actionRow);
    m_deleteDraft = new ProgressButton(QStringLiteral("Delete Draft"), actionRow);
    m_reset = new QPushButton(QStringLiteral("Reset"), actionRow);
    for (QPushButton* b :
         std::initializer_list<QPushButton*>{m_submit, m_saveDraft, m_deleteDraft, m_reset}) {
        actions->addWidget(b);
    }
    layout->addWidget(actionRow);
    m_map = new SubmitMapCard(m_controller, content);
    layout->addWidget(m_map);
    // Takes up spare height, so that the blocks stay together at the top of a tall window.
    layout->addStretch(1);
    connect(m_submit, &QPushButton::clicked, this, [this]() {
        launch(
            this,
            [this]() {
                return whilePressed(m_submit,
                                    [this] { return m_controller->submission().submit(); });
            },
            "[submit]");
    });
    connect(m_saveDraft, &QPushButton::clicked, this, [this]() { saveDraft(); });
    connect(m_deleteDraft, &QPushButton::clicked, this, [this]() {
        launch(
            this,
            [this]() {
                return whilePressed(m_deleteDraft,
                                    [this] { return m_controller->drafts().deleteLoadedDraft(); });
            },
            "[submit draft]");
    });
    connect(m_reset, &QPushButton::clicked, this, [this]() {
        launch(
            this,
            [this] {
                return resetAfterAsking(QStringLiteral("Reset the form?"), QStringLiteral("Reset"));
            },
            "[submit reset]");
    });

    // The scroll area becomes the owner of the content, and through it of the widgets built above.
    scroll->setWidget(content);
    layoutBlocks();
    return scroll;
}

QList<QWidget*> SubmitPage::orderedBlocks() const
{
    // Read from the layout and not from the form, so the result is what is on the screen. Layout
    // items that hold no widget are passed over.
    QList<QWidget*> out;
    for (int i = 0; i < m_blockLayout->count(); ++i) {
        if (auto* w = m_blockLayout->itemAt(i)->widget()) {
            out.append(w);
        }
    }
    return out;
}

QWidget* SubmitPage::blockWidget(const QString& id)
{
    // An unknown id gives a null pointer, which layoutBlocks() tests for.
    return m_blocks.value(id);
}

void SubmitPage::layoutBlocks()
{
    // Each block in turn is taken out and put back at the end, which leaves the column in the
    // wanted order. With A, B, C on the screen and C, A, B wanted, the steps give A B C, then B C
    // A, then C A B. On the first call the blocks are not in the layout yet, and removeWidget()
    // has nothing to do.
    const auto order = SubmitRules::normalizeBlockOrder(m_controller->form().blockOrder);
    for (const auto& id : order) {
        if (auto* w = blockWidget(id)) {
            m_blockLayout->removeWidget(w);
            m_blockLayout->addWidget(w);
        }
    }
}

// Several cards read more than one facet, so each condition lists the bits that card depends on. A
// card that starts to use another part of the form needs that bit added here, or it goes on
// showing old values.
void SubmitPage::sync(unsigned facets)
{
    const auto& form = m_controller->form();
    if (touches(facets, SubmitFacet::Location) || touches(facets, SubmitFacet::Map)) {
        m_location->sync();
    }
    if (touches(facets, SubmitFacet::County) || touches(facets, SubmitFacet::Location)) {
        m_county->sync();
    }
    if (touches(facets, SubmitFacet::Types)) {
        m_type->sync();
    }
    // Both cards also enable, hide or word their controls by the home state and the county, so
    // Location and County count here beside their own facets.
    const unsigned agencyFacets = SubmitFacet::DispatchCenter | SubmitFacet::County |
                                  SubmitFacet::Agencies | SubmitFacet::Location;
    if ((facets & agencyFacets) != 0) {
        m_dispatchCenter->sync();
        m_departments->sync();
    }
    // Text typed by the user has already reached the form through setDetails() and is equal here.
    // Writing it again would send the cursor to the start and drop the undo history. The blocker
    // keeps a real replacement from being taken for typing.
    if (touches(facets, SubmitFacet::Details) && form.details != m_details->toPlainText()) {
        const QSignalBlocker block(m_details);
        m_details->setPlainText(form.details);
    }
    if (touches(facets, SubmitFacet::Layout)) {
        layoutBlocks();
    }
    if (touches(facets, SubmitFacet::Map)) {
        m_map->sync();
    }
    if (touches(facets, SubmitFacet::Audio) || touches(facets, SubmitFacet::Actions)) {
        m_audio->sync();
    }
    if (touches(facets, SubmitFacet::Draft) || touches(facets, SubmitFacet::Types) ||
        touches(facets, SubmitFacet::Location)) {
        m_draftNotice->sync();
    }
    if (touches(facets, SubmitFacet::Draft)) {
        m_draftBanner->setVisible(form.draft.loadedId.has_value());
        if (form.draft.loadedId) {
            // Both marks can apply at once: draft 12 with neither right reads "Loaded Draft #12
            // (Read Only) (Submit Restricted)".
            auto text = QStringLiteral("Loaded Draft #%1").arg(*form.draft.loadedId);
            if (!form.draft.canEdit) {
                text += QStringLiteral(" (Read Only)");
            }
            if (!form.draft.canSubmit) {
                text += QStringLiteral(" (Submit Restricted)");
            }
            m_draftBannerText->setText(text);
        }
    }
    // The switches and the action buttons are brought up to date on each change, whatever its
    // bits, because the button states are worked out from the form as a whole.
    m_social->sync();
    syncActions();
    // Only the exact value All moves the baseline. If a partial change did so, ordinary typing
    // would at once count as saved. The test stands after the widgets are filled, as the baseline
    // is taken from what they show.
    if (facets == unsigned(SubmitFacet::All)) {
        // Started afresh, or a draft put in its place: what the fields show now is no one's
        // unsaved typing.
        m_typed->takeAsLoaded();
    }
    // A submission that ended, or text typed or cleared, changes what leaving would lose.
    Q_EMIT unsavedWorkChanged();
}

// Runs at the end of each sync() and again when whilePressed() has released its button. That
// second run is needed because a busy button is kept enabled whatever the rules say, so its real
// state can be set only afterwards.
void SubmitPage::syncActions()
{
    const auto a = SubmitRules::actionStates(m_controller->form(), m_controller->sessionLevel(),
                                             m_controller->gates());
    // The pressed one stays enabled through its request, so that the keys stay on it.
    m_submit->setText(a.submitLabel);
    m_submit->setEnabled(m_submit->isBusy() || a.submitEnabled);
    m_saveDraft->setVisible(a.saveDraftShown);
    m_saveDraft->setText(a.saveDraftLabel);
    m_saveDraft->setEnabled(m_saveDraft->isBusy() || a.saveDraftEnabled);
    m_deleteDraft->setVisible(a.deleteDraftShown);
    m_deleteDraft->setEnabled(m_deleteDraft->isBusy() || a.deleteDraftEnabled);
    m_reset->setEnabled(a.resetEnabled);
}

QCoro::Task<> SubmitPage::editLayout()
{
    // The page may be gone by the time the editor closes, so the guard is made before the wait and
    // asked before m_controller is used. An empty answer leaves the order as it was; a new one
    // rearranges the column through the Layout facet in sync().
    ScreenGuard<SubmitPage> self(this);
    const auto order = co_await SubmitLayoutEditor::edit(this, m_controller->form().blockOrder);
    if (!self || !order) {
        co_return;
    }
    m_controller->setBlockOrder(*order);
}

QString SubmitPage::unsavedWork() const
{
    const SubmitForm& form = m_controller->form();
    // A running submission is looked at first, since the form still holds the typed incident then
    // and the later tests would call it unsent.
    if (form.submitting) {
        // Once the answer is in, its outcome is told on this screen: nothing is left unknown.
        return form.answered ? QString()
                             : QStringLiteral("An incident is being submitted; closing now leaves "
                                              "its outcome unknown.");
    }
    // The warning needs a form that still differs from its baseline: once it has been started
    // afresh there is no incident left here to send twice.
    if (form.outcomeUnknown && m_typed->isChanged()) {
        // Sent, perhaps published: calling it unsent would invite a second one.
        return QStringLiteral("The Submit form holds an incident that may or may not have been "
                              "submitted: check the Recent feed before sending it again.");
    }
    return m_typed->work();
}

// ---- SubmitPrompts ----

void SubmitPage::toast(const QString& text)
{
    // Dropped when the page is not shown. Outcomes that must reach the user on another screen take
    // the functions from outcomeElsewhere() and outcomeToActOn() instead.
    if (isShown()) {
        // A text that quotes a failure after words of its own is read as words too.
        SnackBar::show(this, inWords(text), SnackBar::defaultDuration);
    }
}

void SubmitPage::fail(const QString& text)
{
    if (isShown()) {
        // Unlike a toast, which goes after the default time, a failure stays until it is
        // dismissed.
        SnackBar::show(this, inWords(text), SnackBar::untilDismissed);
    }
}

void SubmitPage::tellOutcome(const QString& of, const QString& text, bool stays)
{
    // Told once, over the form, where the pressed button is: a banner at the form's end was out
    // of view and said it a second time.
    if (isShown()) {
        SnackBar::tell(this, of, inWords(text),
                       stays ? SnackBar::untilDismissed : SnackBar::defaultDuration);
    }
}

QCoro::Task<SubmitPrompts::AudioAnswer> SubmitPage::askAudioRequired()
{
    auto* d = choiceDialog(this, QStringLiteral("Audio Required"),
                           QStringLiteral("Audio must be provided or this incident will be sent "
                                          "to an administrator for approval."));
    d->addButton(QStringLiteral("Choose Audio"), Dialog::ButtonRole::Text, QVariant(1));
    d->addButton(QStringLiteral("Send for Approval"), Dialog::ButtonRole::Primary, QVariant(2));
    const auto answer = co_await d->exec();
    // The numbers are those given to the buttons above and must be changed together with them. An
    // answer that is neither 1 nor 2 becomes None, so a dialog that ended without a choice does
    // not send anything for approval.
    co_return answer == 1 ? AudioAnswer::ChooseAudio
    : answer == 2         ? AudioAnswer::SendForApproval
                          : AudioAnswer::None;
}

QCoro::Task<SubmitPrompts::FireAnswer> SubmitPage::askFireConfirmation(bool offerDraft)
{
    auto* d = choiceDialog(this, QStringLiteral("Confirm Working / Structure Fire"),
                           QStringLiteral("Is this a confirmed working/structure fire VERIFIED by "
                                          "an official on scene and been acknowledged by the "
                                          "dispatch center?"));
    d->addButton(QStringLiteral("No — Select Another Type"), Dialog::ButtonRole::Text, QVariant(0));
    // Without a draft to offer, the value 2 cannot come back, and SaveAsDraft is then never
    // returned.
    if (offerDraft) {
        d->addButton(QStringLiteral("No — Save as Draft"), Dialog::ButtonRole::Normal, QVariant(2));
    }
    d->addButton(QStringLiteral("Yes"), Dialog::ButtonRole::Primary, QVariant(1));
    const auto answer = co_await d->exec();
    // Only an explicit 1 confirms the fire. The first button's 0 and a missing answer both end as
    // Other.
    co_return answer == 1 ? FireAnswer::Yes
    : answer == 2         ? FireAnswer::SaveAsDraft
                          : FireAnswer::Other;
}

QCoro::Task<bool> SubmitPage::askNoAgencies()
{
    Dialogs::Confirm options;
    options.title = QStringLiteral("No Responding Agencies");
    options.message = QStringLiteral("No agencies are selected. Continue anyway?");
    options.confirmText = QStringLiteral("Continue");
    options.cancelText = QStringLiteral("Go Back");
    co_return co_await Dialogs::confirm(this, options);
}

bool SubmitPage::validateForm()
{
    // Details made of nothing but spaces or line breaks count as blank.
    const bool detailsOk = !m_details->toPlainText().trimmed().isEmpty();
    m_detailsError->setVisible(!detailsOk);
    // Run even when the details are blank, so that both errors show at once. Folded into the
    // return expression, it would be skipped after the first failure.
    const bool stateOk = m_location->validate();
    return detailsOk && stateOk;
}

QCoro::Task<bool> SubmitPage::mayReplaceForm(qint64 draftId)
{
    // For draft 12 the question is "Load Draft #12 over work not saved?" and the answer offered is
    // "Load Draft #12".
    const QString load = QStringLiteral("Load Draft #%1").arg(draftId);
    co_return co_await m_typed->mayReplace(load + QStringLiteral(" over work not saved?"), load,
                                           true);
}

QCoro::Task<> SubmitPage::resetAfterAsking(QString question, QString answer)
{
    // The question and answer are taken by value because this coroutine is still suspended when
    // the caller's own strings are gone. The reset needs both a living page and the user's
    // consent.
    ScreenGuard self(this);
    const bool drop = co_await mayDropWork(question, answer);
    if (self && drop) {
        m_controller->resetForm();
    }
}

QCoro::Task<> SubmitPage::showSubmitted(QString text)
{
    // With the page out of view no dialog is opened, so none lands on top of whatever screen the
    // user has moved to.
    if (!isShown()) {
        co_return;
    }
    // Submitted: a failure of an earlier try no longer stands.
    SnackBar::withdraw(this, SubmitState::submitOutcome);
    co_await Dialogs::info(this, QStringLiteral("Incident Submitted!"), text, QStringLiteral("OK"),
                           false);
}

QCoro::Task<bool> SubmitPage::confirmDuplicate(QString info, QString text)
{
    if (!isShown()) {
        // With the page out of view nobody can be asked, and the answer is no: a possible
        // duplicate does not go out unconfirmed.
        co_return false;
    }
    // Blank info is left out together with its separator, so the message does not end in empty
    // lines.
    const auto line = info.trimmed();
    auto* d = choiceDialog(this, QStringLiteral("Possible Duplicate"),
                           line.isEmpty() ? text : text + QStringLiteral("\n\n") + line);
    d->addButton(QStringLiteral("Cancel"), Dialog::ButtonRole::Text, QVariant(false));
    d->addButton(QStringLiteral("Submit Anyway"), Dialog::ButtonRole::Primary, QVariant(true));
    const auto answer = co_await d->exec();
    // An answer that carries no value converts to false, so it counts as Cancel.
    co_return answer.toBool();
}

QCoro::Task<SubmitPrompts::AddressAnswer> SubmitPage::confirmAddress(QString text, bool canUse)
{
    if (!isShown()) {
        // The same choice as for a duplicate: if the question cannot be put, the incident goes
        // back to editing.
        co_return AddressAnswer::BackToEdit;
    }
    auto* d = choiceDialog(this, QStringLiteral("Verify Incident Location"), text);
    d->addButton(QStringLiteral("Back to Edit"), Dialog::ButtonRole::Text, QVariant(0));
    // Without a usable recommendation the dialog offers only editing or approval, and Use cannot
    // be returned.
    if (canUse) {
        d->addButton(QStringLiteral("Use Recommendation"), Dialog::ButtonRole::Primary,
                     QVariant(1));
    }
    d->addButton(QStringLiteral("Send for Approval"), Dialog::ButtonRole::Normal, QVariant(2));
    const auto answer = co_await d->exec();
    co_return answer == 1 ? AddressAnswer::Use
    : answer == 2         ? AddressAnswer::SendForApproval
                          : AddressAnswer::BackToEdit;
}

QCoro::Task<bool> SubmitPage::confirmLeaveOutUnresolved(QString text)
{
    Dialogs::Confirm options;
    options.title = QStringLiteral("Draft Entries Not Found");
    options.message = text;
    options.confirmText = QStringLiteral("Submit Without Them");
    options.cancelText = QStringLiteral("Go Back");
    co_return co_await Dialogs::confirm(this, options);
}

// An outcome is told to the session that sent the work only: once it has ended, nothing of it
// reaches whoever signed in next.
std::function<void(const QString&)> SubmitPage::outcomeElsewhere()
{
    // The owner is noted when the function is made and compared with the owner at the time of the
    // call. The closure captures no this, so the check does not need the page.
    return [show = SnackBar::overWindowOf(this, SnackBar::longDuration, SubmitState::submitOutcome),
            services = m_services, owner = m_services.sessionOwner()](const QString& text) {
        if (services.sessionOwner() == owner) {
            show(text);
        }
    };
}

std::function<void(const QString&)> SubmitPage::outcomeToActOn()
{
    // The owner check is that of outcomeElsewhere(), but this message stays until it is dismissed
    // and passes through inWords() first.
    return
        [show = SnackBar::overWindowOf(this, SnackBar::untilDismissed, SubmitState::submitOutcome),
         services = m_services, owner = m_services.sessionOwner()](const QString& text) {
            if (services.sessionOwner() == owner) {
                show(inWords(text));
            }
        };
}

// ---- the audio and draft facets' hooks ----

void SubmitPage::openAudioPicker()
{
    launch(
        this, [this]() { return SubmitAudioPicker::show(this, m_controller, m_services); },
        "[submit audio]");
}

QCoro::Task<> SubmitPage::showAudioSuggestions(QList<Json> suggestions)
{
    co_await SubmitAudioPicker::showSuggestions(this, std::move(suggestions), m_services);
}

void SubmitPage::saveDraft()
{
    // The Save Draft button and the controller's prompt both come through here, so the button
    // shows as busy whichever of them began the save.
    launch(
        this,
        [this]() {
            return whilePressed(m_saveDraft, [this] { return m_controller->drafts().saveDraft(); });
        },
        "[submit draft]");
}

QCoro::Task<> SubmitPage::whilePressed(ProgressButton* button, std::function<QCoro::Task<>()> work)
{
    // work arrives as a function and not as a running task, so that the button can be made busy
    // before anything starts. It is held by value and lives as long as this coroutine.
    ScreenGuard<SubmitPage> self(this);
    {
        // The inner block ends the hold before syncActions() runs. If it lasted longer, isBusy()
        // would still be true there and the button would stay enabled against the rules.
        const auto held = button->holdBusy();
        co_await work();
    }
    if (!self) {
        co_return;
    }
    syncActions();
}
