/*
 * Carries out what the user can do with one incident of the feed: open its detail, navigate to it,
 * share a photo, post it to ONDREL, edit or delete it. It also opens an incident left pending by a
 * push and follows promo links. Each action is a coroutine that takes the incident by value and,
 * after a wait, checks through QPointer that the actions object, and where needed its page, still
 * exists before touching members. Results go back to the feed through the FeedHost callbacks and
 * to the user as snack bars. The detail page gets the same actions as callbacks, so a press there
 * runs the code used here.
 */
#include "incidents/feed_actions.h"

#include "backend/api_incidents.h"
#include "backend/app_session.h"
#include "backend/nelvo_deployments.h"
#include "file_selection/file_picker.h"
#include "incidents/edit_incident.h"
#include "incidents/feed_rules.h"
#include "incidents/incident_detail.h"
#include "incidents/incident_widgets.h"
#include "platform/errors.h"
#include "platform/preference_store.h"
#include "platform/url_launcher.h"
#include "shell/app_services.h"
#include "ui/bottom_sheet.h"
#include "ui/dialogs.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPromise>
#include <QVBoxLayout>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kNavigate = static_cast<Icon>(0xe55d);
constexpr auto kMap = static_cast<Icon>(0xe55b);
constexpr auto kCar = static_cast<Icon>(0xe531);
constexpr auto kOpenInNew = static_cast<Icon>(0xe89e);

// One entry of the navigation chooser; dimmed and inert when its link cannot be opened.
ClickableFrame* navEntry(Icon icon, const QString& title, const QString& subtitle, bool enabled,
                         QWidget* parent)
{
    auto* entry = new ClickableFrame(parent);
    // A disabled Qt widget gets no mouse or key input, and its children are disabled with it, so
    // the whole row goes inert here; the colours below only make that visible.
    entry->setEnabled(enabled);
    auto* row = new QHBoxLayout(entry);
    const QColor color = enabled ? Qt::white : Theme::textDimmed();
    row->addWidget(new IconLabel(icon, color, 1.5, entry));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(textLabel(title, color, entry, true));
    QLabel* sub =
        textLabel(subtitle, enabled ? Theme::textSecondary() : Theme::textDimmed(), entry);
    sub->setWordWrap(false);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    row->addWidget(new IconLabel(kOpenInNew, color, 1.2, entry));
    return entry;
}

// The file picker answers through a callback; the awaiting side gets it as a future.
QCoro::Task<std::optional<QString>> pickImage(FilePicker* picker)
{
    // QPromise can be moved but not copied, so a shared pointer holds it: the callback stays
    // copyable, and the promise lives on until the picker has answered, after this function has
    // already suspended.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    // Taken before the picker is called. Should the callback run at once, inside pickImageFile,
    // the result is already stored in the future and the await below returns it without waiting.
    QFuture<std::optional<QString>> future = promise->future();
    promise->start();
    picker->pickImageFile([promise](std::optional<QString> path) {
        promise->addResult(std::move(path));
        promise->finish();
    });
    co_return co_await future;
}
// The navigator comes as a QPointer, since it may be destroyed before the push; then nothing is
// pushed.
QCoro::Task<void> pushPage(QPointer<Navigator> nav, Screen* page)
{
    if (nav) {
        co_await nav->push(page);
    }
}

// Runs one of the void actions, chosen by member pointer, for a callback of the detail page. All
// parameters are values, so they live in this coroutine's frame even if the callback that started
// it is destroyed meanwhile. With the actions object gone it ends without doing anything.
QCoro::Task<void> viaActions(QPointer<FeedActions> actions, RecentIncident incident,
                             QCoro::Task<void> (FeedActions::*action)(RecentIncident))
{
    if (actions) {
        co_await (actions.data()->*action)(std::move(incident));
    }
}

// Like viaActions, but with an answer for the detail page: false also stands for an actions object
// that no longer exists, so the caller sees it as nothing saved.
QCoro::Task<bool> editVia(QPointer<FeedActions> actions, RecentIncident incident)
{
    if (!actions) {
        co_return false;
    }
    co_return co_await actions->editIncident(std::move(incident));
}

QCoro::Task<bool> deleteVia(QPointer<FeedActions> actions, RecentIncident incident)
{
    if (!actions) {
        co_return false;
    }
    co_return co_await actions->deleteIncident(std::move(incident));
}
} // namespace

// The page is the QObject parent, so deleting the page deletes this object too. That is why a
// coroutine here can resume after a wait with no object left, and must test its QPointer before it
// reads a member.
FeedActions::FeedActions(Screen* page, AppServices services, FeedHost host)
    : QObject(page), m_page(page), m_services(std::move(services)), m_host(std::move(host))
{
}

// Unlike toast, this does not ask whether the page is shown; deleteIncident checks that before
// each call.
void FeedActions::fail(const QString& text)
{
    m_host.failed(text);
    // Shown at once: while incidents are listed the screen shows no error state.
    SnackBar::show(m_page, text, SnackBar::longDuration);
}

void FeedActions::toast(const QString& text)
{
    if (m_page->isShown()) {
        SnackBar::show(m_page, text, SnackBar::defaultDuration);
    }
}

// The permissions are worked out once, from the user signed in at this moment, and copied into the
// options. A later change of user does not reach a detail page that is already open.
void FeedActions::openDetail(const RecentIncident& incident, bool canUseChat)
{
    Navigator* nav = m_page->navigator();
    if (!nav) {
        return;
    }
    const auto& user = m_services.session->user();
    RecentIncidentDetailPage::Options options;
    options.incident = incident;
    options.canUseChat = canUseChat;
    options.canNav = FeedRules::canNav(user);
    options.canEdit = FeedRules::canEdit(user);
    options.canDelete = FeedRules::canDelete(user, incident);
    options.isAdmin = FeedRules::isAdmin(user);
    // The callbacks outlive any one call: each starts a coroutine whose frame holds copies of
    // what it needs, never the callback's own captures.
    QPointer<FeedActions> self(this);
    options.onEdit = [self, incident] { return editVia(self, incident); };
    options.onDelete = [self, incident] { return deleteVia(self, incident); };
    options.onNavigate = [self, incident] {
        return viaActions(self, incident, &FeedActions::openNavChooser);
    };
    options.onSharePhoto = [self, incident] {
        return viaActions(self, incident, &FeedActions::sharePhotoForIncident);
    };
    options.onPostToOndrel = [self, incident] {
        return viaActions(self, incident, &FeedActions::postToOndrel);
    };
    auto* detail = new RecentIncidentDetailPage(m_services, std::move(options));
    launch(m_page, pushPage(nav, detail), "[feed detail]");
}

QCoro::Task<void> FeedActions::openNavChooser(RecentIncident incident)
{
    // Checked again although the detail page was given canNav, because the session's user can have
    // changed since that page was opened.
    if (!FeedRules::canNav(m_services.session->user())) {
        if (m_page->isShown()) {
            SnackBar::show(m_page, u"NAV is not enabled for your account."_s,
                           SnackBar::longDuration);
        }
        co_return;
    }
    const QUrl google = buildGoogleMapsUri(incident);
    const QUrl waze = buildWazeUri(incident);
    UrlLauncher* links = m_services.links;
    // Without a launcher both flags are false: the two entries come up dimmed, with no click
    // handler, and the text about a missing navigation app is added below them.
    const bool googleOk = links && UrlLauncher::isAllowedScheme(google) && links->canLaunch(google);
    const bool wazeOk = links && UrlLauncher::isAllowedScheme(waze) && links->canLaunch(waze);
    if (!m_page->isShown()) {
        co_return;
    }
    auto* sheet = new BottomSheet(m_page);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new IconLabel(kNavigate, IncidentWidgets::orangeAccent(), 1.4, content));
    titleRow->addWidget(textLabel(u"Navigate to Incident"_s, Qt::white, content, true), 1);
    layout->addLayout(titleRow);
    const QString subtitle = incident.navLabel();
    ClickableFrame* googleEntry = navEntry(kMap, u"Google Maps"_s, subtitle, googleOk, content);
    ClickableFrame* wazeEntry = navEntry(kCar, u"Waze"_s, subtitle, wazeOk, content);
    QPointer<BottomSheet> guard(sheet);
    // The click handlers hold their own copy of the services, not this object, so opening a link
    // does not depend on the actions still being alive.
    const AppServices services = m_services;
    if (googleOk) {
        // The sheet is closed first, then the link opened, so that it is not left standing over
        // the page when the user returns from the map. The guard covers a sheet that is already
        // gone.
        googleEntry->setOnClick([guard, google, services] {
            if (guard) {
                guard->finish();
            }
            (void)services.openLink(google);
        });
    }
    if (wazeOk) {
        wazeEntry->setOnClick([guard, waze, services] {
            if (guard) {
                guard->finish();
            }
            (void)services.openLink(waze);
        });
    }
    layout->addWidget(googleEntry);
    layout->addWidget(wazeEntry);
    if (!googleOk && !wazeOk) {
        layout->addWidget(textLabel(
            u"No supported navigation app found. Install Google Maps or Waze and try again."_s,
            Theme::textSecondary(), content));
    }
    sheet->setContent(content);
    co_await sheet->exec();
}

// Answers true only when the request succeeded and the page is still there and shown. Cancelling,
// a missing token and a failed request all answer false.
QCoro::Task<bool> FeedActions::deleteIncident(RecentIncident incident)
{
    QPointer<FeedActions> self(this);
    QPointer<Screen> page(m_page);
    Dialogs::Confirm question;
    question.title = u"Delete Incident?"_s;
    question.message =
        u"This will permanently remove incident #"_s + QString::number(incident.id) + u"."_s;
    question.confirmText = u"Delete"_s;
    question.cancelText = u"Cancel"_s;
    question.destructive = true;
    const bool confirmed = co_await Dialogs::confirm(m_page, question);
    if (!confirmed) {
        co_return false;
    }
    if (!self) {
        co_return false;
    }
    // Read after the question, not before it: the dialog can stay open for long, and the session
    // may have ended or changed its token by then.
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        if (page && page->isShown()) {
            fail(u"Missing token. Please sign in again."_s);
        }
        co_return false;
    }
    try {
        co_await Api::deleteIncident(incident.id, token);
    } catch (const std::exception& error) {
        // The exception may arrive after the feed has been left. fail uses members, so self is
        // tested first, and the short-circuit keeps the later tests off a null page.
        if (!self || !page || !page->isShown()) {
            co_return false;
        }
        fail(u"Incident #%1 not deleted: "_s.arg(incident.id) + FeedRules::errorText(error));
        co_return false;
    }
    if (!self || !page || !page->isShown()) {
        co_return false;
    }
    m_host.removed(incident.id);
    SnackBar::show(page, u"Incident deleted."_s, SnackBar::longDuration);
    co_return true;
}

QCoro::Task<void> FeedActions::sharePhotoForIncident(RecentIncident incident)
{
    QPointer<FeedActions> self(this);
    try {
        FilePicker* picker = m_services.files.get();
        if (!picker) {
            // Thrown inside the try, so that a missing picker is told through the same "Photo
            // upload failed" message as a failed request.
            throw AppError(u"Photo selection is not available."_s);
        }
        const std::optional<QString> path = co_await pickImage(picker);
        if (!self) {
            co_return;
        }
        // No path or an empty one means nothing was picked; that ends the action without a
        // message.
        if (!path || path->isEmpty()) {
            co_return;
        }
        const QString token = m_services.sessionToken();
        if (token.isEmpty()) {
            toast(u"Missing token. Please sign in again."_s);
            co_return;
        }
        const Json reply = co_await Api::uploadIncidentPhoto(*path, incident.id, token);
        if (!self) {
            co_return;
        }
        // Trimmed and lower-cased before comparing, so " Pending " counts as "pending". Any other
        // status text is told as attached.
        const QString status =
            JsonRead::textOrEmpty(JsonRead::member(reply, "status")).trimmed().toLower();
        toast(status == u"pending" ? u"Photo uploaded and sent for admin approval."_s
                                   : u"Photo attached to incident."_s);
    } catch (const std::exception& error) {
        if (self) {
            toast(u"Photo upload failed: "_s + FeedRules::errorText(error));
        }
    }
}

QCoro::Task<void> FeedActions::postToOndrel(RecentIncident incident)
{
    QPointer<FeedActions> self(this);
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        toast(u"Missing token. Please sign in again."_s);
        co_return;
    }
    try {
        const Json reply = co_await Api::incidentPostToOndrel(incident.id, token);
        if (!self) {
            co_return;
        }
        // The id comes from the backend's reply and is shown to the user, so it passes through
        // withoutSecrets first. An empty result drops the brackets from the message.
        const QString postId = FeedRules::withoutSecrets(
            JsonRead::textOrEmpty(JsonRead::member(reply, "post_id")).trimmed());
        toast(postId.isEmpty() ? u"Posted to ONDREL."_s
                               : u"Posted to ONDREL ("_s + postId + u")."_s);
    } catch (const std::exception& error) {
        if (self) {
            toast(FeedRules::errorText(error));
        }
    }
}

QCoro::Task<void> FeedActions::openEdit(RecentIncident incident)
{
    co_await editIncident(std::move(incident));
}

QCoro::Task<bool> FeedActions::editIncident(RecentIncident incident)
{
    Navigator* nav = m_page->navigator();
    if (!nav) {
        co_return false;
    }
    QPointer<FeedActions> self(this);
    QPointer<Screen> page(m_page);
    // EditIncidentPage pops with true after a successful save, and this await returns that value.
    // An invalid QVariant, or one that converts to false, counts as not saved.
    const QVariant result = co_await nav->push(new EditIncidentPage(m_services, incident.id));
    const bool saved = result.isValid() && result.toBool();
    if (self && page && page->isShown() && saved) {
        // Not awaited: a detail page that opened the edit reloads its own record meanwhile.
        const auto reload = m_host.reload;
        launch(
            page.data(), [reload] { return reload(true); }, "[feed reload after edit]");
    }
    co_return saved;
}

QCoro::Task<void> FeedActions::openPendingIncidentFromPush(bool reloadWhenMissing)
{
    // One check at a time: a second call during the reload or fetch below would find the same
    // stored id and could open the incident twice. Each exit that leaves this object alive must
    // clear the flag again, or later pushes would be ignored.
    if (m_openingPending) {
        co_return;
    }
    m_openingPending = true;
    QPointer<FeedActions> self(this);
    QPointer<Screen> page(m_page);
    try {
        PreferenceStore& prefs = *m_services.prefs;
        // Present but not readable as a number is told apart from absent: the throw goes to the
        // outer catch, which leaves the stored value in place.
        if (prefs.contains(pendingIncidentKey) && !prefs.getInt(pendingIncidentKey)) {
            throw AppError(u"The pending incident is not a number."_s);
        }
        // An absent key becomes 0 and stops at the check below, as a stored 0 or -3 does; a stored
        // 42 goes on to the search.
        const qint64 id = prefs.getInt(pendingIncidentKey).value_or(0);
        if (id < 1) {
            m_openingPending = false;
            co_return;
        }
        std::optional<RecentIncident> found;
        found = m_host.find(id);
        // The search goes from cheap to costly: the listed incidents, then one reload if the
        // caller asked for it and none is running, then a request for this single record.
        if (!found && reloadWhenMissing && !m_host.isLoading()) {
            co_await m_host.reload(false);
            if (!self || !page) {
                co_return;
            }
            found = m_host.find(id);
        }
        if (!found) {
            try {
                const ZelIncident record =
                    co_await Api::fetchIncidentById(id, m_services.session->token());
                found = FeedRules::fromZelIncident(record);
            } catch (const std::exception&) {
                // A failed request is treated like a record that was not found, so the code below
                // handles both the same way.
                found.reset();
            }
            if (!self) {
                co_return;
            }
        }
        if (!found) {
            prefs.remove(pendingIncidentKey);
            if (page && page->isShown()) {
                SnackBar::show(
                    page, u"Incident #"_s + QString::number(id) + u" is no longer available."_s,
                    SnackBar::longDuration);
            }
            m_openingPending = false;
            co_return;
        }
        // Removed before the page opens, so that the next check does not open the same incident
        // again.
        prefs.remove(pendingIncidentKey);
        if (!page || !page->isShown()) {
            m_openingPending = false;
            co_return;
        }
        const bool chat = m_services.session->canUseChat(*m_services.systemSettings);
        // The lambda runs later, when the page may be hidden or deleted, so it checks both again.
        // It holds a copy of the incident because this coroutine's frame will be gone by then.
        page->afterNextFrame([self, incident = *found, chat] {
            if (self && self->m_page->isShown()) {
                self->openDetail(incident, chat);
            }
        });
    } catch (const std::exception&) {
        // An unreadable pending value ends the check quietly.
    }
    // Also reached from the catch, where an exception from the awaited reload may have come after
    // this object was deleted.
    if (self) {
        m_openingPending = false;
    }
}

void FeedActions::openPromoUrl(const QString& linkText)
{
    const auto url = FeedRules::promoUrl(linkText, m_services.config().siteUrl());
    if (!url) {
        return;
    }
    const bool opened = m_services.openLink(*url);
    // Only a mail link that did not open gets a message here, since its address can still be used
    // by hand: the toast names the support address from the current deployment.
    if (!opened && url->scheme().compare(u"mailto"_s, Qt::CaseInsensitive) == 0) {
        toast(u"No mail app configured. Email "_s + m_services.deployments->current().supportEmail +
              u"."_s);
    }
}
