// Edit's edits on their way out: saving them, keeping them when a save fails, asking before they
// are dropped, and the post to ONDREL.
#include "backend/api_incidents.h"
#include "backend/app_session.h"
#include "incidents/edit_incident.h"
#include "incidents/feed_rules.h"
#include "platform/errors.h"
#include "platform/outbox.h"
#include "ui/banner.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::StringLiterals;
using namespace EditIncidentRules;

namespace {

// The outcomes of an incident's saves, told over the window after its Edit was left, and the
// notice of its next Edit that the edits are back: each takes the place of the one before.
QString saveOutcomeOf(qint64 incidentId)
{
    return u"incident edit "_s + QString::number(incidentId);
}

} // namespace

QCoro::Task<void> EditIncidentPage::save()
{
    if (!m_incident || m_saving) {
        co_return;
    }
    if (!canEdit()) {
        snack(u"You do not have permission to edit this incident."_s);
        co_return;
    }
    ScreenGuard self(this);
    // The pressed Save keeps the keyboard while it works (it is busy, not disabled); the one
    // pressed is remembered for after a failure that rebuilt the form around it.
    QWidget* focused = QApplication::focusWidget();
    m_pressedSave = focused == m_saveChanges || focused == m_appBarSave ? focused : nullptr;
    m_saving = true;
    m_error.reset();
    refresh();
    const FormValues form = formValues();
    m_savingForm = form;
    m_savingDepartments = m_selectedDepartmentIds;
    m_savingTickEdits = m_tickEdits;
    const bool withNote = !JsonRead::trim(form.updateNote).isEmpty();
    // Taken now: a dispatcher who leaves while the save is out is told where they are how it
    // ended, and for which incident; a failure stays until read, and its edits wait for the
    // incident's next edit screen.
    const auto elsewhere =
        SnackBar::overWindowOf(this, SnackBar::longDuration, saveOutcomeOf(m_incidentId));
    const auto mustAct =
        SnackBar::overWindowOf(this, SnackBar::untilDismissed, saveOutcomeOf(m_incidentId));
    const std::shared_ptr<Outbox> outbox = m_services.outbox;
    const QString keptAt = keptPlace();
    const KeptEdits kept = editsToKeep(form, m_savingDepartments);
    // Whose edits these are: a save that ends after that session did keeps nothing for the next.
    const QString owner = outbox ? outbox->owner() : QString();
    const ZelIncident saving = *m_incident;
    try {
        // Built from the incident as loaded each time, so that a save retried after a failure
        // sends the same values again.
        ZelIncident incident = *m_incident;
        applyForm(incident, form);
        if (m_isHomeState) {
            applyDepartments(incident, deptChoice());
        }
        const QString token = m_services.sessionToken();
        if (token.isEmpty()) {
            throw AppError(u"Missing user token. Please log in again."_s);
        }
        const UpdateIncidentResult result = co_await Api::updateIncident(incident, token);
        if (outbox && outbox->owner() == owner) {
            // A detail page of the incident, beneath this one or on its own, still shows the
            // record as it was.
            outbox->note(owner, savedLatePlace(saving.id));
        }
        if (!self) {
            if (outbox && outbox->owner() != owner) {
                // The session that saved has ended: its outcome is not the next user's.
                co_return;
            }
            elsewhere(
                savedElsewhereText(saving, saveMessage(withNote, result, audioLinkEmptied(form))));
            co_return;
        }
        m_incident = result.incident;
        m_saving = false;
        m_error.reset();
        m_restoredNotice->hide();
        // What was typed after Save stays: the note posted goes only if it is still the same.
        const bool changedSince = formValues() != m_savingForm || m_tickEdits != m_savingTickEdits;
        if (withNote && m_updateNote->toPlainText() == form.updateNote) {
            m_updateNote->clear();
        }
        m_savedForm = m_savingForm;
        m_savedForm.updateNote.clear();
        m_savedTickEdits = m_savingTickEdits;
        snack(saveMessage(withNote, result, audioLinkEmptied(form)));
        refresh();
        // Edits made since Save, or a question about them still open, keep the page.
        if (changedSince || m_askingToLeave) {
            refocusPressedSave();
            co_return;
        }
        if (Navigator* nav = navigator(); nav && nav->top() == this) {
            nav->pop(true);
        }
    } catch (const std::exception& error) {
        if (!self) {
            if (outbox && outbox->owner() != owner) {
                co_return;
            }
            bool keptBack = false;
            if (outbox) {
                outbox->take(keptAt);
                keptBack = outbox->keep(owner, keptAt, kept.toText(), keptEditsWork(saving.id));
            }
            mustAct(notSavedElsewhereText(saving, FeedRules::errorText(error)) +
                    (keptBack ? u" Your changes come back when you open its Edit again."_s
                              : u" Your changes could not be kept."_s));
            co_return;
        }
        m_saving = false;
        // What failed before why: the reason alone ("Database unavailable") does not say that
        // the edits are still only on this screen.
        m_error = u"Changes not saved: "_s + FeedRules::errorText(error);
        refresh();
        refocusPressedSave();
        // The failure stands at the top of the form; the user may have pressed "Save Changes"
        // at its end. The focus goes up with the view, to the app bar's Save beside the failure,
        // which saves the same: the next key lands on a control the user sees.
        m_formView->verticalScrollBar()->setValue(0);
        if (QApplication::focusWidget() == m_saveChanges &&
            m_saveChanges->visibleRegion().isEmpty() && m_appBarSave->isEnabled() &&
            m_appBarSave->isVisible()) {
            m_appBarSave->setFocus(Qt::OtherFocusReason);
        }
    }
}

void EditIncidentPage::refocusPressedSave()
{
    QWidget* pressed = std::exchange(m_pressedSave, nullptr);
    QWidget* focused = QApplication::focusWidget();
    if (pressed && pressed->isEnabled() && pressed->isVisible() && (!focused || focused == this)) {
        pressed->setFocus(Qt::OtherFocusReason);
    }
}

bool EditIncidentPage::hasUnsavedEdits() const
{
    if (!m_incident || m_loading) {
        return false;
    }
    if (formValues() != m_savedForm) {
        return true;
    }
    if (!m_isHomeState) {
        return false;
    }
    return m_savedTickEdits ? m_tickEdits != *m_savedTickEdits : departmentsChanged(deptChoice());
}

KeptEdits EditIncidentPage::editsToKeep(const FormValues& form, const QSet<QString>& ticked) const
{
    KeptEdits kept;
    kept.form = form;
    kept.typeId = m_selectedTypeId;
    kept.ticked = ticked;
    for (const RecordDept& dept : m_recordDepartments) {
        if (dept.rowId && !ticked.contains(*dept.rowId)) {
            kept.unticked.insert(*dept.rowId);
        }
    }
    kept.cleared = m_departmentsCleared;
    kept.includeAdjacent = m_includeAdjacentCounties;
    return kept;
}

QString EditIncidentPage::keptPlace() const
{
    const std::optional<ZelUser>& user = m_services.session->user();
    return keptEditsPlace(user ? user->id : 0, m_incidentId);
}

void EditIncidentPage::restoreKeptEdits()
{
    if (!m_services.outbox) {
        return;
    }
    const std::optional<KeptEdits> kept = KeptEdits::fromText(m_services.outbox->take(keptPlace()));
    if (!kept) {
        return;
    }
    m_street->setText(kept->form.street);
    m_city->setText(kept->form.city);
    m_state->setText(kept->form.state);
    m_zip->setText(kept->form.zip);
    m_narrative->setPlainText(kept->form.narrative);
    m_audioLink->setPlainText(kept->form.audioLink);
    m_updateNote->setPlainText(kept->form.updateNote);
    m_selectedTypeId = kept->typeId;
    m_selectedTypeName = kept->form.selectedTypeName;
    m_typeRestored = true;
    m_selectedDepartmentIds = kept->ticked;
    m_restoredUnticked = kept->unticked;
    m_departmentsCleared = kept->cleared;
    m_includeAdjacentCounties = kept->includeAdjacent;
    m_restoredNotice->setText(u"Your changes from the save that failed are back in the form. "
                              u"They are not saved yet."_s);
    // The message over the window that said they would come back is told here now; left
    // standing, it would still promise them after they are discarded.
    m_restoredNotice->setOutcomeOf(saveOutcomeOf(m_incidentId));
    m_restoredNotice->show();
}

QString EditIncidentPage::unsavedWork() const
{
    const QString incident = u"Incident #"_s + QString::number(m_incidentId);
    if (m_saving) {
        const QString underWay =
            incident + u": a save is still under way; closing now leaves its outcome unknown."_s;
        // What was changed after Save is not in the request: leaving loses it.
        if (formValues() != m_savingForm || m_tickEdits != m_savingTickEdits) {
            return incident + u": the changes made since you pressed Save are not saved.\n"_s +
                   underWay;
        }
        return underWay;
    }
    if (hasUnsavedEdits()) {
        return incident + u": your changes are not saved."_s;
    }
    return {};
}

QCoro::Task<bool> EditIncidentPage::onWillPop()
{
    if (!m_saving) {
        if (!hasUnsavedEdits()) {
            co_return true;
        }
        co_return co_await Dialogs::confirmDiscard(this, unsavedWork() +
                                                             u" Leaving now throws them away."_s);
    }
    // The save under way goes on and its outcome is told wherever the dispatcher is; what was
    // changed since it started is not part of it, and is not dropped without asking.
    if (formValues() == m_savingForm && m_tickEdits == m_savingTickEdits) {
        co_return true;
    }
    ScreenGuard self(this);
    m_askingToLeave = true;
    const bool leave = co_await Dialogs::confirm(
        this, {.title = u"Leave while saving?"_s,
               .message = u"The save under way goes on, and you will be told how it ends. The "
                          u"changes made since you pressed Save are not part of it and will be "
                          u"lost."_s,
               .confirmText = u"Leave"_s,
               .cancelText = u"Stay"_s,
               .destructive = true,
               // Once the save has ended its words are wrong: the page stays and tells how it
               // ended.
               .cause = this,
               .causeEnded = [this] { return !m_saving; }});
    if (!self) {
        co_return false;
    }
    m_askingToLeave = false;
    // The save ended while the question was open. Had it failed, the dispatcher leaves its
    // edits behind as if the failure had come after leaving: they wait for the next edit.
    if (leave && !m_saving && m_error && m_services.outbox) {
        const QString place = keptPlace();
        m_services.outbox->take(place);
        m_services.outbox->keep(m_services.outbox->owner(), place,
                                editsToKeep(m_savingForm, m_savingDepartments).toText(),
                                keptEditsWork(m_incidentId));
    }
    co_return leave;
}

QCoro::Task<void> EditIncidentPage::postToOndrel()
{
    if (!m_incident) {
        co_return;
    }
    if (!canPostToOndrel()) {
        snack(u"You do not have permission to submit this incident to ONDREL."_s);
        co_return;
    }
    if (m_postingToOndrel) {
        co_return;
    }
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        snack(u"Missing token. Please sign in again."_s);
        co_return;
    }
    ScreenGuard self(this);
    m_postingToOndrel = true;
    refresh();
    try {
        const Json reply = co_await Api::incidentPostToOndrel(m_incident->id, token);
        if (!self) {
            co_return;
        }
        const Json* message = JsonRead::member(reply, "message");
        snack(message ? FeedRules::withoutSecrets(JsonRead::textOrEmpty(message))
                      : u"Incident submitted to ONDREL."_s);
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        snack(FeedRules::errorText(error));
    }
    m_postingToOndrel = false;
    refresh();
}
