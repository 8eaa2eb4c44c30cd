/*
 * Loads the incident types, records the chosen one and keeps the quick buttons in step between the
 * form, the local settings and the server. A successful load starts ensureQuickButtonsLoaded(),
 * which either fetches the server's buttons or sends up a local edit still marked as unsynced.
 * saveQuickButtons() stores locally with that mark before it uploads, and takes the mark off once
 * the server has accepted. m_quickButtonEdits counts the saves, so that an answer to an older
 * request can tell that it has been overtaken. After each wait the object may be gone, so a
 * QPointer is tested before any member is used.
 */
#include "submit/submit_types_controller.h"

#include "backend/api.h"
#include "backend/api_reference.h"
#include "platform/detached.h"
#include "platform/errors.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

SubmitTypesController::SubmitTypesController(SubmitState& state) : m_s(state) {}

QCoro::Task<> SubmitTypesController::loadIncidentTypes()
{
    QPointer<SubmitTypesController> self(this);
    if (!m_s.alive()) {
        co_return;
    }
    m_s.form.types.loading = true;
    m_s.notify(SubmitFacet::Types);
    try {
        HttpRequest request;
        request.url = QUrl(SubmitEndpoints::incidentTypesUrl());
        request.headers = Api::authHeaders(m_s.token());
        request.timeout = m_s.deadlines.types;
        const auto reply = co_await Api::send(request);
        if (!self || !m_s.alive()) {
            co_return;
        }
        // Thrown so that a refused request, an unreadable reply and a network error all end in the
        // one handler below.
        if (reply.status != 200) {
            const auto body = Api::bodyText(reply);
            throw AppError(Api::msgFrom(Api::decodeBestEffortJson(body), reply, body));
        }
        const auto decoded = SubmitEndpoints::decodeReply(reply);
        if (!decoded) {
            throw AppError(QStringLiteral("Incident types returned non-JSON."));
        }
        auto& t = m_s.form.types;
        // The list is replaced only once a reply has been read, so a failed reload keeps the types
        // loaded before.
        t.types = incidentTypesFromReply(*decoded);
        t.failure.clear();
        const bool known =
            std::any_of(t.types.cbegin(), t.types.cend(),
                        [&t](const IncidentType& x) { return x.id == t.selectedTypeId; });
        // A choice survives only if the new list has it: with 12 chosen and 3, 5 and 9 loaded, it
        // falls back to 0, no type. notePick() is not called, as the user did not ask for this
        // change.
        if (t.selectedTypeId != 0 && !known) {
            t.selectedTypeId = 0;
        }
        m_s.notify(SubmitFacet::Types);
        // Not awaited: a slow request for the buttons must not keep the types marked as loading.
        Detached::run(ensureQuickButtonsLoaded(), "[submit quick buttons]");
    } catch (const std::exception& e) {
        if (self) {
            // Held for the type's slot, which tells it in place of saying none were returned.
            m_s.form.types.failure = m_s.withoutSecrets(displayText(e));
            m_s.toast(QStringLiteral("Incident types failed: ") + m_s.form.types.failure);
        }
    }
    // Reached after success and failure alike, so a failed load does not leave the slot on its
    // loading page.
    if (self && m_s.alive()) {
        m_s.form.types.loading = false;
        m_s.notify(SubmitFacet::Types);
    }
}

void SubmitTypesController::selectType(qint64 typeId)
{
    // Has to come before notify(), which would otherwise take the new type for a change made by
    // the program and move the loaded picks along with it.
    m_s.notePick();
    m_s.form.types.selectedTypeId = typeId;
    m_s.notify(SubmitFacet::Types);
}

void SubmitTypesController::storeQuickButtonsLocal(const QList<QuickDispatchButtonConfig>& buttons,
                                                   bool unsynced)
{
    try {
        auto& prefs = m_s.env.prefs;
        // The buttons go first: if writing them throws, the mark is left as it was. A failure is
        // only logged, and the form keeps the buttons for this session.
        SubmitPrefs::quickButtons(m_s.user.id).write(QuickButtons::encodeLocal(buttons), prefs);
        if (unsynced) {
            SubmitPrefs::quickButtonsUnsynced(m_s.user.id).write(true, prefs);
        } else {
            SubmitPrefs::quickButtonsUnsynced(m_s.user.id).remove(prefs);
        }
    } catch (const AppError& e) {
        qWarning("[submit prefs] %s", qUtf8Printable(e.message()));
    }
}

QCoro::Task<> SubmitTypesController::ensureQuickButtonsLoaded()
{
    QPointer<SubmitTypesController> self(this);
    // A failure may end the upload after the screen went; it is logged against the session.
    const AppSession& session = m_s.env.session;
    auto& t = m_s.form.types;
    if (t.quickButtonsLoaded || t.types.isEmpty()) {
        co_return;
    }
    // Set before the first wait, so that a second load of the types cannot start a second request.
    // With no types the method returns above without setting it, and a later load gets its turn.
    t.quickButtonsLoaded = true;
    if (t.quickButtons.isEmpty()) {
        t.quickButtons = QuickButtons::defaultsFromTypes(t.types);
        // Stored as synced because defaults are no edit of the user's: the server's copy may
        // replace them.
        storeQuickButtonsLocal(t.quickButtons, false);
        m_s.notify(SubmitFacet::Types);
    }
    const auto token = m_s.token();
    if (token.isEmpty()) {
        co_return;
    }
    // An edit saved while the request below is out is newer than anything it brings back.
    const int editsBefore = m_quickButtonEdits;
    try {
        // A local edit the server never took wins over the server's copy and goes up again.
        if (SubmitPrefs::quickButtonsUnsynced(m_s.user.id).read(m_s.env.prefs)) {
            QList<Json> rows;
            for (const auto& b : t.quickButtons) {
                rows.append(b.toServerJson());
            }
            co_await Api::saveQuickDispatchButtons(rows, token);
            // If another save came in meanwhile, the mark belongs to that one and must stay.
            if (!self || m_quickButtonEdits != editsBefore) {
                co_return;
            }
            SubmitPrefs::quickButtonsUnsynced(m_s.user.id).remove(m_s.env.prefs);
            co_return;
        }
        const auto rows = co_await Api::fetchQuickDispatchButtons(token);
        // An empty reply keeps the buttons at hand instead of clearing them.
        if (!self || !m_s.alive() || rows.isEmpty() || m_quickButtonEdits != editsBefore) {
            co_return;
        }
        QList<QuickDispatchButtonConfig> read;
        for (int i = 0; i < rows.size(); ++i) {
            // The second argument is the row's place counted from 1, so row 0 is passed as 1.
            read.append(QuickDispatchButtonConfig::fromServerMap(rows.at(i), i + 1));
        }
        m_s.form.types.quickButtons = QuickButtons::normalize(read);
        storeQuickButtonsLocal(m_s.form.types.quickButtons, false);
        m_s.notify(SubmitFacet::Types);
    } catch (const std::exception& e) {
        qWarning("[submit quick buttons] %s",
                 qUtf8Printable(SubmitState::withoutSecrets(session, fullText(e))));
    }
}

QList<QuickDispatchButtonConfig> SubmitTypesController::editableQuickButtons() const
{
    const auto& b = m_s.form.types.quickButtons;
    // Returns a copy to edit; defaults offered here are not written into the form.
    return QuickButtons::normalize(
        b.isEmpty() ? QuickButtons::defaultsFromTypes(m_s.form.types.types) : b);
}

QCoro::Task<> SubmitTypesController::saveQuickButtons(QList<QuickDispatchButtonConfig> buttons)
{
    QPointer<SubmitTypesController> self(this);
    // A failure may end the upload after the screen went; it is logged against the session.
    const AppSession& session = m_s.env.session;
    // Counted before the wait. With saves 1 and 2 in quick succession, the first returns to find
    // the counter at 2 and leaves the mark alone.
    const int edit = ++m_quickButtonEdits;
    m_s.form.types.quickButtons = QuickButtons::normalize(buttons);
    m_s.notify(SubmitFacet::Types);
    const auto saved = m_s.form.types.quickButtons;
    // Marked before the upload, so that a failure, a missing token or the program ending midway
    // leaves the edit to be sent later.
    storeQuickButtonsLocal(saved, true);
    const auto token = m_s.token();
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
            qWarning("[submit quick buttons] %s",
                     qUtf8Printable(SubmitState::withoutSecrets(session, fullText(e))));
        }
    }
    // The mark then stays even if the upload worked, which costs no more than sending the same
    // buttons again.
    if (!self) {
        co_return;
    }
    // A later edit's upload decides the flag: this one no longer holds what the store does.
    if (uploaded && m_quickButtonEdits == edit) {
        try {
            SubmitPrefs::quickButtonsUnsynced(m_s.user.id).remove(m_s.env.prefs);
        } catch (const AppError&) {
        }
    }
    m_s.toast(uploaded ? QStringLiteral("Quick buttons updated.")
                       : QStringLiteral("Quick buttons saved locally."));
}
