/*
 * Runs the life of a page over one server record: load it, show it, save it on request, and send
 * unsaved changes when the user leaves. Loading goes through the record's list object, whose
 * signals fill the page and update the state flags, after which rebuild() draws them. Saving goes
 * through the subclass's sendRecord(), and the step it returns marks the page as saved. The filter
 * page adds the buttons, banners and "All" row on top, and relies on the same loading, saving and
 * loaded flags to decide what is enabled.
 */
#include "account/preference_page.h"

#include "account/account_widgets.h"
#include "platform/errors.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

const QString PreferencePage::missingToken = QStringLiteral("Unauthorized (missing token).");

PreferencePage::PreferencePage(const char* tag, const QString& title, AppServices services,
                               QWidget* parent)
    : FormPage(title, parent), m_services(std::move(services)), m_tag(tag),
      m_record(new LoadableList<Json>(this))
{
    followRecord();
}

void PreferencePage::followRecord()
{
    // Fresh rows only update the page's values here; drawing them is left to the state handler
    // below, which calls rebuild().
    connect(m_record, &LoadableListBase::rowsChanged, this,
            [this] { applyRecord(m_record->rows()); });
    connect(m_record, &LoadableListBase::stateChanged, this, [this] {
        m_loading = m_record->isLoading();
        // A new read wipes the result of the previous one, so an old error or "Saved." does not
        // stand beside the spinner.
        if (m_loading) {
            m_error.reset();
            m_message.reset();
        } else if (m_record->failure()) {
            m_error = m_record->error();
        }
        // Saving is offered only once the account's own record is on the page.
        m_loaded = m_record->hasLoaded();
        rebuild();
    });
}

QByteArray PreferencePage::taskTag(const char* what) const
{
    return '[' + m_tag + ' ' + what + ']';
}

void PreferencePage::loadRecord()
{
    const QString token = m_services.sessionToken();
    // Without a token no read starts, so no state signal would end the loading view; the flag is
    // cleared and the page redrawn by hand.
    if (token.isEmpty()) {
        m_loading = false;
        m_error = missingToken;
        rebuild();
        return;
    }
    launch(
        this,
        [this, token] { return m_record->refresh([this, token] { return fetchRecord(token); }); },
        taskTag("load").constData());
}

// Sends the record and reports the outcome on the page: a failure in sending ends up in m_error
// and is not thrown to the caller. A call while another save runs, or before the record was read,
// returns without sending.
QCoro::Task<void> PreferencePage::saveRecord(bool popOnSuccess)
{
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        m_error = missingToken;
        rebuild();
        co_return;
    }
    if (m_saving || !m_loaded) {
        co_return;
    }
    ScreenGuard self(this);
    // The controls locked during the save would pass the keyboard on as they are disabled, round
    // to Back, where the next Space leaves the page: the page holds it meanwhile, and gives it
    // back to the control the user was on when the save ends (unless the user moved it).
    // A sending button is never disabled for its save, and keeps the keyboard itself.
    QPointer<QWidget> held = QApplication::focusWidget();
    // Only focus on a control inside this page is taken over; isAncestorOf() is false for the page
    // itself, so focus already there stays as it is.
    if (!held || !isAncestorOf(held) || qobject_cast<ProgressButton*>(held.data())) {
        held = nullptr;
    } else {
        setFocus(Qt::OtherFocusReason);
    }
    // Must run after rebuild(), since the control can take the keyboard only once it is enabled
    // again. The hasFocus() test tells whether the user has moved on: if the page no longer holds
    // the keyboard, it is left where it is.
    const auto giveBack = [this, &held] {
        if (held && hasFocus() && held->isVisible() && held->isEnabled()) {
            held->setFocus(Qt::OtherFocusReason);
        }
    };
    // Set before the first co_await, so a second press during the request meets the check above
    // and sends nothing.
    m_saving = true;
    m_error.reset();
    m_message.reset();
    rebuild();
    Apply saved;
    std::optional<QString> failure;
    try {
        saved = co_await sendRecord(token);
    } catch (const std::exception& e) {
        // The error text goes into a local because the page may have been destroyed during the
        // wait; members are touched only after the guard check below.
        failure = displayText(e);
    }
    if (!self) {
        co_return;
    }
    m_saving = false;
    if (failure) {
        m_error = failure;
        rebuild();
        giveBack();
        co_return;
    }
    // This step changes the page, so it runs only after a successful send and with the page still
    // alive.
    saved();
    m_message = QStringLiteral("Saved.");
    rebuild();
    giveBack();
    if (popOnSuccess) {
        // The user may have opened another screen during the request; popping only when this page
        // is on top keeps that screen from being closed instead.
        if (Navigator* nav = navigator(); nav && nav->top() == this) {
            nav->pop();
        }
    }
}

QCoro::Task<void> PreferencePage::saveOnLeave()
{
    const QString token = m_services.sessionToken();
    if (token.isEmpty() || m_saving) {
        co_return;
    }
    m_saving = true;
    // The navigator and the prefix are fetched before the wait, because the page can no longer be
    // asked for them once it is gone. The QPointer turns null if the navigator goes too.
    QPointer<Navigator> nav = navigator();
    const QString prefix = leaveFailurePrefix();
    try {
        co_await sendRecord(token);
    } catch (const std::exception& e) {
        // The page is gone; say so over whatever is shown now rather than lose the change.
        if (nav) {
            SnackBar::show(nav, prefix + displayText(e), SnackBar::longDuration);
        }
    }
}

// Leaving is never held up: the save is started without being awaited and the answer is true
// either way. If a save is already running, no second one is started.
QCoro::Task<bool> PreferencePage::onWillPop()
{
    if (hasUnsavedChanges() && !m_saving) {
        launch(this, saveOnLeave(), taskTag("leave save").constData());
    }
    co_return true;
}

// ---- filter pages ----

FilterPreferencePage::FilterPreferencePage(const char* tag, const QString& title,
                                           const QString& explanation, const QString& allTitle,
                                           AppServices services, QWidget* parent)
    : PreferencePage(tag, title, std::move(services), parent)
{
    m_clearAll = appBarSendButton(QStringLiteral("Clear All"));
    connect(m_clearAll, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return clearAll(); }, taskTag("clear").constData());
    });
    addAppBarWidget(m_clearAll);
    m_save = appBarSendButton(QStringLiteral("Save"));
    connect(m_save, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return save(true); }, taskTag("save").constData());
    });
    addAppBarWidget(m_save);

    m_loadingView = spinnerPage();
    addWidget(m_loadingView);
    // Everything except the spinner sits in this one widget, so rebuildCommon() can swap the two
    // views with a pair of setVisible() calls.
    m_content = new QWidget(column());
    auto* list = new QVBoxLayout(m_content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(Metrics::em(this, 0.6));
    m_messageBanner = new FilterBanner(false, m_content);
    m_errorBanner = new FilterBanner(true, m_content);
    Banner::addSharingRoom(list, {m_messageBanner, m_errorBanner});
    auto* explain = accountPanel(QString(), m_content);
    explain->bodyLayout()->addWidget(textLabel(explanation, explain));
    list->addWidget(explain);
    m_allRow = new LinkRow(std::nullopt, allTitle, QString(), Icon::Check, m_content);
    list->addWidget(m_allRow);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(Metrics::em(this, 0.4));
    list->addLayout(m_rows);
    addWidget(m_content);
}

// The "All" row sits in the content widget, whose layout also contains the item rows, so its
// parent is the right parent for them as well.
QWidget* FilterPreferencePage::rowsParent() const
{
    return m_allRow->parentWidget();
}

QCoro::Task<void> FilterPreferencePage::save(bool popOnSuccess)
{
    ScreenGuard self(this);
    {
        // The inner block lets go of the busy hold before the final rebuild(), which then sets the
        // button by the page's state and not by the hold.
        const auto pressed = m_save->holdBusy();
        co_await saveRecord(popOnSuccess);
    }
    if (self) {
        rebuild();
    }
}

QCoro::Task<void> FilterPreferencePage::clearAll()
{
    // Checked before clearing, since saveRecord() would refuse in these cases only after the
    // choice had been emptied.
    if (m_saving || !m_loaded) {
        co_return;
    }
    ScreenGuard self(this);
    {
        const auto pressed = m_clearAll->holdBusy();
        // The choice is emptied and drawn before the request. If sending fails, it stays empty on
        // the page and the error banner shows why.
        clearSelection();
        rebuild();
        co_await saveRecord(false);
    }
    if (self) {
        rebuild();
    }
}

void FilterPreferencePage::rebuildCommon(bool allEnabled)
{
    m_loadingView->setVisible(m_loading);
    m_content->setVisible(!m_loading);
    m_messageBanner->setText(m_message);
    m_errorBanner->setText(m_error);
    const bool canSave = m_loaded && !m_saving;
    m_save->setText(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    // During a save canSave is false, yet the button that started it stays enabled through
    // isBusy(). After a press on "Save", that button remains enabled and "Clear All" is disabled.
    m_save->setEnabled(m_save->isBusy() || canSave);
    m_clearAll->setEnabled(m_clearAll->isBusy() || canSave);
    m_allRow->setEnabled(allEnabled && m_loaded);
    const int total = selectedCount();
    if (!m_loaded) {
        // Nothing is known of the account's filter: neither "all" nor a count is its choice.
        m_allRow->clearTrailing();
    } else if (total == 0) {
        m_allRow->setTrailingIcon(Icon::Check, Theme::success());
    } else {
        m_allRow->setTrailingText(QStringLiteral("%1 selected").arg(total));
    }
}
