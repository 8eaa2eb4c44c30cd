/*
 * Shows one incident awaiting approval and carries the moderator's decision through. The
 * constructor builds the widgets once; after that, state changes in the request object, the review
 * lock or the partner choice, and render() copies it to the widgets. Approve and Reject both
 * obtain the lock first and then share decide(), which sends the action, lets the queue reload,
 * releases the lock and leaves the page. These steps are coroutines, so the page may be closed
 * while they wait: after a wait they check their guard before touching members again.
 */
#include "admin/approval_review.h"

#include "admin/admin_kit.h"
#include "admin/approvals_widgets.h"
#include "admin/review_lock.h"
#include "backend/api_moderation.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "ui/banner.h"
#include "ui/form_watch.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace ApprovalWidgets;

ApprovalDetailPage::ApprovalDetailPage(const AppServices& services,
                                       PendingApprovalIncident incident, OnChanged onChanged,
                                       QWidget* parent)
    : Screen(parent), m_services(services), m_incident(std::move(incident)),
      m_onChanged(std::move(onChanged)),
      m_requests(
          this, [this] { render(); },
          [](const std::exception& e) { return AdminKit::failureText(e); }),
      m_postToOndrel(m_incident.postToOndrel)
{
    setTitle(u"Approval #"_s + QString::number(m_incident.id));
    m_lock = new ReviewLock(m_incident, *m_services.session, *m_services.scheduler, this);

    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(u"Incident review"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    const int gap = Metrics::em(column, 0.8);
    layout->setContentsMargins(gap, gap, gap, gap);
    layout->setSpacing(gap);

    m_errorBanner = new Banner(Banner::Kind::Error, {}, column);
    m_messageBanner = new Banner(Banner::Kind::Success, {}, column);
    m_lockBanner = new Banner(Banner::Kind::Success, {}, column);
    // Who holds the review's lock stands beside a failure, in a room of its own.
    Banner::addSharingRoom(layout, {m_errorBanner, m_messageBanner});
    layout->addWidget(m_lockBanner);

    layout->addWidget(info(u"Type"_s, m_incident.type));
    layout->addWidget(info(u"Time"_s, m_incident.time));
    layout->addWidget(info(u"Address"_s, m_incident.displayAddress()));
    layout->addWidget(info(u"Dispatcher"_s, m_incident.dispatcherDisplay()));
    // With no reasons the joined text is empty, and the panel shows a dash.
    QStringList reasons;
    for (const QString& reason : std::as_const(m_incident.approvalReasonMessages)) {
        reasons << u"\u2022 "_s + reason;
    }
    layout->addWidget(info(u"Why Approval Is Required"_s, reasons.join(u'\n')));
    // Blank details get no panel, unlike the fields above, which show a dash.
    if (const QString details = m_incident.text.trimmed(); !details.isEmpty()) {
        layout->addWidget(info(u"Details"_s, details));
    }

    // Without permission the tile is never made and m_ondrel must stay null, which render() relies
    // on. The permission is asked again when the decision is sent.
    if (canToggleOndrel()) {
        m_ondrel = new SwitchTile(
            u"Post to ONDREL"_s,
            u"Posts the responding department list, time, county, incident description, and "
            u"address to the ONDREL Facebook page."_s,
            column);
        connect(m_ondrel, &SwitchTile::clicked, this, [this](bool on) {
            m_postToOndrel = on;
            render();
        });
        layout->addWidget(m_ondrel);
        // Approve sends the choice: leaving with it flipped drops it.
        auto* choice = new FormWatch(
            this,
            u"Your Post to ONDREL choice for approval #%1 has not been sent."_s.arg(m_incident.id));
        m_ondrel->setChecked(m_postToOndrel);
        choice->watch(m_ondrel);
    }

    auto* buttons = new QHBoxLayout;
    m_approveButton = filledButton(u"Approve"_s, orange(), column);
    m_rejectButton = filledButton(u"Reject"_s, red(), column);
    connect(m_approveButton, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return approve(); }, "[approval approve]");
    });
    connect(m_rejectButton, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return reject(); }, "[approval reject]");
    });
    buttons->addWidget(m_approveButton, 1);
    buttons->addWidget(m_rejectButton, 1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    scroll->setWidget(column);
    setBody(scroll);

    // A failure to take the lock lasts while someone else holds it: once the lock is found free
    // or ours, what the banner said of it is no longer so.
    connect(m_lock, &ReviewLock::changed, this, [this] {
        if (m_errorFromLock && !m_lock->lockedByOther()) {
            m_requests.error.reset();
            m_errorFromLock = false;
        }
        render();
    });
    connect(m_lock, &ReviewLock::acquired, this, [this] {
        m_requests.error.reset();
        m_errorFromLock = false;
        render();
    });
    // The flag marks the error as the lock's own. The handler for a changed lock clears only
    // marked errors, so a failed decision's message survives a lock update.
    connect(m_lock, &ReviewLock::acquireFailed, this, [this](const QString& text) {
        m_requests.error = text;
        m_errorFromLock = true;
        render();
    });
    // Closing the screen stops the renewals and releases the lock if this screen took it.
    connect(this, &Screen::disposed, m_lock, &ReviewLock::close);
    // render() uses the banners, both buttons and the lock, so it can first run here. The lock
    // starts last, when the handlers for its results are connected.
    render();
    m_lock->start();
}

ApprovalDetailPage::~ApprovalDetailPage() = default;

// Asks the session on each call, so a user who has changed since the page opened is judged by the
// present level.
bool ApprovalDetailPage::canToggleOndrel() const
{
    return partnerPostChoiceAllowed(m_services.session->user());
}

QWidget* ApprovalDetailPage::info(const QString& label, const QString& value)
{
    auto* card = new Panel(label);
    // Only the test trims: a value with visible text is shown with its spacing intact.
    const QString shown = value.trimmed().isEmpty() ? u"\u2014"_s : value;
    card->bodyLayout()->addWidget(textLabel(shown, Theme::textPrimary(), card));
    return card;
}

// Sets the widgets from the current state and changes none of that state, so it may run at any
// time and as often as needed. Code that changes the error, the message or the working state has
// to call it for the change to show.
void ApprovalDetailPage::render()
{
    m_errorBanner->setText(m_requests.error.value_or(QString()));
    m_errorBanner->setVisible(m_requests.error.has_value());
    m_messageBanner->setText(m_requests.message.value_or(QString()));
    m_messageBanner->setVisible(m_requests.message.has_value());

    const bool byOther = m_lock->lockedByOther();
    // The text below is set even when no lock exists, but the banner is then hidden. A visible
    // banner not held by someone else means the lock is ours.
    m_lockBanner->setVisible(m_lock->exists());
    if (byOther) {
        m_lockBanner->setKind(Banner::Kind::Warning);
        m_lockBanner->setText(u"Locked by: "_s + m_lock->ownerName());
    } else {
        m_lockBanner->setKind(Banner::Kind::Success);
        m_lockBanner->setText(u"You are reviewing this incident."_s);
    }

    if (m_ondrel) {
        m_ondrel->setChecked(m_postToOndrel);
        m_ondrel->setEnabled(!m_working && !byOther);
    }
    // The pressed one reads busy and keeps the keys; the other waits.
    m_approveButton->setEnabled(m_approveButton->isBusy() || (!m_working && !byOther));
    m_rejectButton->setEnabled(m_rejectButton->isBusy() || (!m_working && !byOther));
}

// Returns true only when this user holds the lock. False can also mean that the page closed during
// the wait, so callers test their own guard before they use the answer.
QCoro::Task<bool> ApprovalDetailPage::holdLock()
{
    ScreenGuard self(this);
    // A lock known to be someone else's ends the attempt without a request.
    if (m_lock->lockedByOther()) {
        m_requests.error =
            u"Incident is currently being reviewed by "_s + m_lock->ownerName() + u'.';
        m_errorFromLock = true;
        render();
        co_return false;
    }
    // A lock that is already ours is not requested again, for example on a second Reject after the
    // reason dialog was cancelled.
    if (!m_lock->mine()) {
        co_await m_lock->acquire();
        if (!self) {
            co_return false;
        }
        // The state is read afresh after the wait, because finishing the request does not by
        // itself mean that the lock was granted.
        if (m_lock->lockedByOther() || !m_lock->mine()) {
            m_requests.error = u"Unable to acquire approval lock."_s;
            render();
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<> ApprovalDetailPage::approve()
{
    if (m_working) {
        co_return;
    }
    ScreenGuard self(this);
    {
        const auto pressed = m_approveButton->holdBusy();
        const bool held = co_await holdLock();
        if (!self) {
            co_return;
        }
        // m_working is set only inside decide(), so another decision may have begun while the lock
        // was being obtained; the test at the top cannot catch that.
        if (held && !m_working) {
            co_await decide(u"approve"_s, std::nullopt);
        }
    }
    if (self) {
        render();
    }
}

QCoro::Task<> ApprovalDetailPage::reject()
{
    if (m_working) {
        co_return;
    }
    ScreenGuard self(this);
    // Optional so that the hold can be lifted while the moderator writes the reason and taken up
    // again for the sending.
    std::optional<ProgressButton::Hold> pressed;
    pressed.emplace(m_rejectButton);
    const bool held = co_await holdLock();
    if (!self) {
        co_return;
    }
    // Released before render(), which would otherwise still find the button busy.
    pressed.reset();
    render();
    if (!held || m_working) {
        co_return;
    }
    // No value means the dialog was cancelled. The working state is tested again afterwards, as
    // time has passed while it was open.
    const std::optional<QString> reason =
        co_await askText(this, u"Reject incident"_s, {}, u"Reason"_s, 4, u"Reject"_s);
    // Cancelled: the lock stays held and renewed.
    if (!self || !reason || m_working) {
        co_return;
    }
    pressed.emplace(m_rejectButton);
    co_await decide(u"reject"_s, reason);
    if (!self) {
        co_return;
    }
    pressed.reset();
    render();
}

// The parameters are taken by value, so they live in the coroutine itself and remain valid across
// its waits.
QCoro::Task<> ApprovalDetailPage::decide(QString action, std::optional<QString> reason)
{
    ScreenGuard self(this);
    // From here on an error belongs to the decision, and a change of the lock must not clear it.
    m_errorFromLock = false;
    // Working until the queue has reloaded and the lock is released, not only until the reply.
    const auto busy = m_requests.busy(m_working, AdminRequests::Clears::Banners);
    const bool approving = action == u"approve"_s;
    // No value means the choice is left out of the request: for a rejection, and for a user who
    // may not choose. An allowed user's "off" is still sent, as false.
    const std::optional<bool> partner =
        approving && canToggleOndrel() ? std::optional<bool>(m_postToOndrel) : std::nullopt;
    const std::optional<Json> decided = co_await m_requests.attempt(Api::incidentApprovalAction(
        action, m_incident.id, m_services.sessionToken(), partner, reason));
    if (!self) {
        co_return;
    }
    // The lock's state is asked for again after a failure, so that the banner and buttons follow
    // who holds it now. The page stays open for another try.
    if (!decided) {
        render();
        co_await m_lock->refreshStatus();
        co_return;
    }
    // The decision already stands at this point, so a reload that throws must not keep the lock
    // from being released or the outcome from being told.
    if (m_onChanged) {
        try {
            co_await m_onChanged();
        } catch (const std::exception&) {
            // The queue's reload reports its own failures.
        }
    }
    if (!self) {
        co_return;
    }
    co_await m_lock->release();
    if (!self) {
        co_return;
    }
    const QString outcome = approving ? u"Incident approved and released."_s
                                      : u"Incident rejected and returned as draft."_s;
    // The banner matters when another screen lies on top: this page then stays and shows the
    // outcome itself.
    m_requests.message = outcome;
    render();
    // Popping removes the top screen, so it is done only when that is this page; otherwise it
    // would close a different one.
    if (Navigator* nav = navigator(); nav && nav->top() == this) {
        // The screen goes at once, its banner with it: the outcome is told over what the window
        // shows next, where it is spoken.
        const auto tell = SnackBar::overWindowOf(this);
        nav->pop();
        tell(outcome);
    }
}
