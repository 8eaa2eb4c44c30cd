// Every button of the program that sends a request, in the one table the sweeps that press them
// walk (the one-press sweep presses each as users press by mistake, the outcome sweep has each
// refused and then answered), and the steps both take around a press: the screen opened and made
// ready, the server's answer served and held, the requests counted. A new sending button gets
// its row here; both sweeps fail a screen that shows one with no row.
#pragma once

#include "screen_tour.h"
#include "support/fake_backend.h"
#include "sweep_actions.h"

#include <QAbstractButton>
#include <QTest>
#include <algorithm>
#include <functional>

namespace ScreenTour {

using namespace Qt::StringLiterals;

// The ways a press is made twice by mistake.
enum class Presses { DoubleClick, ReturnTwice, ClickThenSpace };

// A button that sends: where it is, what it sends, what the user does around its press, and what
// its outcome says.
struct SendingButton {
    QString name;
    // Where the press sends: the backend's method and path (or the scanner service's file below).
    QByteArray method;
    QString path;
    // What the backend answers a success with.
    json answer;
    // Makes the screen ready to send (types a message, changes a setting, opens the dialog the
    // button is on).
    Moves prepare;
    // Answers the question the first press asks, by keys, as a keyboard user does.
    Moves answerQuestion;
    // The outcome of a success is told in a dialog the user acknowledges, by keys, before the
    // button is free again.
    Moves acknowledge;
    // What a success says, where the screen says it in words.
    QString success;
    // A change made after the success, which leaves the success's words no longer true of the
    // form ("Saved.").
    Moves changeAgain;
    // What a failure says when it is not the server's words: work kept on this device that goes
    // out later by itself, which asks nothing of the user and may pass.
    QString keptLocally;
    // The page or dialog closes on a success (a decision, a filter saved and done).
    bool leavesPage = false;
    // The answer, told in a dialog over the page, starts the form afresh behind it: what the
    // user meets next is a new form, laid out as one.
    bool newFormOnAnswer = false;
    // What the server must answer besides the world's usual data, set before the screen opens.
    std::function<void(SweepWorld&)> serve;
    // The scanner service's file the press sends to, when it goes there instead of the backend
    // (which answers as the service does).
    QString scannerFile;
    // Where the button is when it is not on the screen itself (a dialog opened there), for the
    // row's name.
    QString on;
    // The ways it is pressed twice by mistake.
    QList<Presses> presses{Presses::DoubleClick, Presses::ReturnTwice, Presses::ClickThenSpace};
};

// A sending button and the stop of the tour whose screen shows it.
struct SendingRow {
    Stop stop;
    SendingButton button;
};

// Every sending button of every screen a dispatcher and an administrator reach.
inline QList<SendingRow> everySendingButton()
{
    const QHash<QString, Stop> stops = stopsByScreen();
    const json ok = json{{"success", true}};
    QList<SendingRow> rows{
        {stops.value(u"administrator: System"_s),
         {.name = u"Save"_s,
          .method = "POST",
          .path = v2("system_settings_set.php"),
          .answer = ok,
          .success = u"Saved."_s,
          .changeAgain = flip(u"Enable Chat"_s)}},
        {stops.value(u"dispatcher: Account"_s),
         {.name = u"Save Profile"_s,
          .method = "POST",
          .path = v2("account_profile_set.php"),
          .answer = ok,
          .prepare = typeInto(u"Real Name"_s, u" Q."_s),
          .success = u"Saved."_s,
          .changeAgain = typeInto(u"Real Name"_s, u" R."_s)}},
        {stops.value(u"Control Panel"_s),
         {.name = u"Save Changes"_s,
          .method = "POST",
          .path = v2("admin_save_user.php"),
          .answer = ok,
          .prepare = flip(u"Send Email Alerts"_s),
          .answerQuestion = confirmWith(u"Save Changes"_s),
          .success = u"User saved."_s}},
        {stops.value(u"administrator: approval review"_s),
         {.name = u"Approve"_s,
          .method = "POST",
          .path = v2("incident_approval_action.php"),
          .answer = ok,
          .leavesPage = true}},
        {stops.value(u"chat room"_s),
         {.name = u"Send"_s,
          .method = "POST",
          .path = v2("chat-send.php"),
          .answer = json{{"ok", true}},
          .prepare = typeInto(u"Message"_s, u"Engine 4 clear"_s)}},
        {stops.value(u"dispatcher: Submit"_s),
         {.name = u"Save Draft"_s,
          .method = "POST",
          .path = v2("incident_draft_save.php"),
          .answer = json{{"success", true}, {"draft_id", 77}},
          .prepare = typeInto(u"Street"_s, u"12 Elm St"_s),
          .success = u"Draft saved."_s}},
        {stops.value(u"incident edit"_s),
         {.name = u"Save"_s,
          .method = "POST",
          .path = v2("incident_update.php"),
          .answer = ok,
          .prepare = typeInto(u"Street"_s, u" North"_s),
          .success = u"Saved."_s,
          .leavesPage = true,
          .serve = serveEditedIncident}},
        {stops.value(u"dispatcher: Submit"_s),
         {.name = u"Submit For Approval"_s,
          .method = "POST",
          .path = v2("incident_submit.php"),
          .answer = json{{"success", true}, {"incident_id", 640}},
          .prepare = fillSubmitForm(),
          // The form names no responding agency: the question says so, and the user goes on.
          .answerQuestion = confirmWith(u"Continue"_s),
          .acknowledge = confirmWith(u"OK"_s),
          .newFormOnAnswer = true,
          .serve = serveSignedInProfile,
          // A pointer's press there lays the form out again in this world (its controls change
          // size, the quick buttons show) and its release lands elsewhere: by keys only, until
          // that is understood.
          .presses = {Presses::ReturnTwice, Presses::ClickThenSpace}}},
        {stops.value(u"Control Panel"_s),
         {.name = u"Reset Password"_s,
          .method = "POST",
          .path = v2("admin_reset_password.php"),
          .answer = ok,
          .answerQuestion = confirmWith(u"Reset"_s),
          .success = u"Password reset requested."_s}},
        {stops.value(u"Control Panel"_s),
         {.name = u"Delete User"_s,
          .method = "POST",
          .path = v2("admin_delete_user.php"),
          .answer = ok,
          .answerQuestion = confirmWith(u"Delete"_s),
          .success = u"User deleted."_s,
          // The user is gone, and the editor with them.
          .leavesPage = true}},
        {stops.value(u"administrator: approval review"_s),
         {.name = u"Reject"_s,
          .method = "POST",
          .path = v2("incident_approval_action.php"),
          .answer = ok,
          .answerQuestion =
              inTurn({typeInto(u"Reason"_s, u"Duplicate report"_s), confirmWith(u"Reject"_s)}),
          .leavesPage = true}},
    };
    // A list of preferences sends the same request from its Clear All and its Save; only Save
    // leaves the page.
    const auto clearAll = [&](const QString& stop, const char* file) {
        return SendingRow{
            stops.value(stop),
            {.name = u"Clear All"_s, .method = "POST", .path = v2(file), .answer = ok}};
    };
    const auto saved = [&](const QString& stop, const char* file) {
        return SendingRow{stops.value(stop),
                          {.name = u"Save"_s,
                           .method = "POST",
                           .path = v2(file),
                           .answer = ok,
                           .leavesPage = true}};
    };
    rows += clearAll(u"department preferences"_s, "prefs_departments_set.php");
    rows += clearAll(u"incident type preferences"_s, "prefs_incident_types_set.php");
    rows += QList<SendingRow>{
        {stops.value(u"administrator: Agencies of a county"_s),
         {.name = u"Save"_s,
          .method = "POST",
          .path = v2("agency_admin.php"),
          .answer = ok,
          .prepare = inTurn({pressOn(u"Add Agency"_s),
                             typeInto(u"Agency Name"_s, u"Station 9 Fire Department"_s)}),
          // The dialog closes once the agency is saved.
          .leavesPage = true,
          .on = u"Add Agency"_s}},
        {stops.value(u"administrator: Agencies of a county"_s),
         {.name = u"Save"_s,
          .method = "POST",
          .path = v2("agency_admin.php"),
          .answer = ok,
          .prepare = pressOn(u"Edit agency Station 3 Fire Department (S3)"_s),
          .leavesPage = true,
          .on = u"Edit Agency"_s}},
        {stops.value(u"administrator: Transcription Review"_s),
         {.name = u"Save Review"_s,
          .method = "POST",
          .path = v2("transcription_review_save.php"),
          .answer = ok,
          .prepare = pressOn(u"Review / Edit"_s),
          .leavesPage = true}},
        {stops.value(u"dispatcher: Submit"_s),
         {.name = u"Save Quick Buttons"_s,
          .method = "POST",
          .path = v2("quick_dispatch_set.php"),
          .answer = ok,
          .prepare = flip(u"Edit"_s),
          .keptLocally = u"Quick buttons saved locally."_s,
          .leavesPage = true}},
        {stops.value(u"Control Panel"_s),
         {.name = u"Run"_s,
          .method = "POST",
          .path = v2("push_diagnostics.php"),
          .answer = ok,
          .prepare = pressOn(u"Push Diagnostics"_s)}},
        {stops.value(u"dispatcher: Voxlane live"_s),
         {.name = u"Clear Queue"_s, .scannerFile = u"queue_clear.php"_s}},
        {stops.value(u"incident detail"_s),
         {.name = u"Post Update"_s,
          .method = "POST",
          .path = v2("incident_update.php"),
          .answer = ok,
          .prepare = typeInto(u"Incident update"_s, u"Command established"_s),
          .success = u"Update saved."_s}},
        {stops.value(u"notification preferences"_s),
         {.name = u"Save"_s,
          .method = "POST",
          .path = v2("prefs_delivery_set.php"),
          .answer = ok,
          .success = u"Saved."_s}},
    };
    rows += saved(u"department preferences"_s, "prefs_departments_set.php");
    rows += saved(u"incident type preferences"_s, "prefs_incident_types_set.php");
    // The form a scanner call opens is the Submit form holding the call: its buttons send as
    // the tab's do.
    const Stop forCall = stops.value(u"dispatcher: Submit for a scanner call"_s);
    for (qsizetype i = 0, tabRows = rows.size(); i < tabRows; ++i) {
        if (QString::fromLatin1(rows.at(i).stop.screen) == u"dispatcher: Submit"_s) {
            rows.append({forCall, rows.at(i).button});
        }
    }
    return rows;
}

// The start of a row's data-row name: its screen, the dialog the button is on, the button.
inline QString rowName(const SendingRow& row)
{
    const SendingButton& b = row.button;
    return QString::fromLatin1(row.stop.screen) + u", "_s +
           (b.on.isEmpty() ? QString() : b.on + u" "_s) + b.name;
}

// The sending buttons shown in the window, open at the tour's stop `screen`, that no row lists.
inline QStringList sendingButtonsWithNoRow(QWidget* window, const QString& screen)
{
    QStringList listed;
    for (const SendingRow& row : everySendingButton()) {
        if (QString::fromLatin1(row.stop.screen) == screen) {
            listed.append(row.button.name);
        }
    }
    QStringList missing;
    for (const QString& name : sendingButtonsShown(window)) {
        if (!listed.contains(name)) {
            missing.append(name);
        }
    }
    return missing;
}

// What the server gives a press: its success, a refusal in its own words, or a web page in
// place of its answer (a proxy's, of a server that is down).
enum class ServerAnswer { Success, Refusal, ErrorPage };

// From now on the press of `b` gets `answer` (a success from the scanner service is its own),
// held where `held` until letHeldAnswerGo() lets it go.
inline void serveAnswer(SweepWorld& w, const SendingButton& b, ServerAnswer answer, bool held)
{
    const QByteArray errorPage = "<html><body><h1>503 Service Unavailable</h1></body></html>";
    if (!b.scannerFile.isEmpty()) {
        w.scanner.clearScripts();
        if (answer == ServerAnswer::Refusal) {
            w.scanner.script(b.scannerFile, ScannerReply::json(refusal(), 500));
        } else if (answer == ServerAnswer::ErrorPage) {
            w.scanner.script(b.scannerFile, ScannerReply::text(errorPage, 503));
        }
        if (held) {
            w.scanner.holdReplies(b.scannerFile);
        }
        return;
    }
    ScriptedReply reply = answer == ServerAnswer::Success   ? ScriptedReply::json(b.answer)
                          : answer == ServerAnswer::Refusal ? ScriptedReply::json(refusal(), 500)
                                                            : ScriptedReply::text(errorPage, 503);
    if (held) {
        reply.heldBy = w.backend.heldReplies();
    }
    w.backend.on(b.method, b.path, reply);
}

// Lets the held answer to the press of `b` go once it waits; how many answers went (none where
// none came to wait).
inline int letHeldAnswerGo(SweepWorld& w, const SendingButton& b)
{
    if (!b.scannerFile.isEmpty()) {
        (void)QTest::qWaitFor([&w] { return w.scanner.heldCount() > 0; }, 15000);
        const int held = w.scanner.heldCount();
        w.scanner.releaseHeld();
        return held;
    }
    (void)QTest::qWaitFor([&w] { return !w.backend.heldReplies()->waiting.empty(); }, 15000);
    return w.backend.answerHeld();
}

// The requests the presses of `b` made, where it sends them.
inline qsizetype requestsSent(SweepWorld& w, const SendingButton& b)
{
    if (!b.scannerFile.isEmpty()) {
        return w.scanner.requestsTo(b.scannerFile).size();
    }
    const QList<RecordedRequest> all = w.backend.requestsTo(b.path);
    return qsizetype(std::count_if(all.cbegin(), all.cend(),
                                   [&b](const auto& r) { return r.method == b.method; }));
}

// Serves what the row's screen needs, shows the window and opens the screen, made ready to send
// as the user makes it, with the screen's own loads answered first, as on a link that has kept
// up: what they bring lays the screen out again (the Submit form's quick buttons come with its
// types), and only what the press brings is the sweep's. Empty, or what could not be done.
inline QString openReadyToSend(SweepWorld& w, const SendingRow& row)
{
    if (row.button.serve) {
        row.button.serve(w);
    }
    if (const QString closed = showAndOpen(w, row.stop.opener, row.stop.ready); !closed.isEmpty()) {
        return closed;
    }
    if (row.button.prepare && !row.button.prepare(w)) {
        return u"the screen could not be made ready to send: "_s +
               shownNames(w.window.get()).join(u" | "_s);
    }
    (void)QTest::qWaitFor(noRequestRunning, 10000);
    return {};
}

// The enabled, shown button named `name` on top of the window, with the focus on it as Tab puts
// it there; null where there is none.
inline QAbstractButton* focusButton(QWidget* window, const QString& name)
{
    QAbstractButton* button = findButtonOnTop(window, name);
    if (button) {
        button->setFocus(Qt::TabFocusReason);
    }
    return button;
}

} // namespace ScreenTour

Q_DECLARE_METATYPE(ScreenTour::Presses)
Q_DECLARE_METATYPE(ScreenTour::ServerAnswer)
