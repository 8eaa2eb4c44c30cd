/*
 * Builds the account page from cards and keeps them in step with the session. The constructor
 * makes the widgets, leaving empty what depends on state, and rebuild() writes that state into
 * them; handlers therefore change members first and call rebuild() afterwards. The profile has its
 * own path: loadProfile() refreshes m_profile, whose signals run fillProfile() and rebuild(), and
 * saveProfile() sends the form and puts the merged user into the session and the store. Logging
 * out and changing server both go through performLogout() before the sign-in view is shown. The
 * last function ties the account, about and store pages to their tab keys.
 */
#include "account/account.h"

#include "account/about.h"
#include "account/account_widgets.h"
#include "account/notification_preferences.h"
#include "account/store.h"
#include "backend/api_account.h"
#include "backend/app_session.h"
#include "backend/nelvo_deployments.h"
#include "backend/nelvo_session_storage.h"
#include "platform/errors.h"
#include "platform/preference_store.h"
#include "shell/change_password.h"
#include "shell/page_registry.h"
#include "shell/server_selection.h"
#include "shell/sign_out.h"
#include "shell/tab_order_settings.h"
#include "shell/tab_table.h"
#include "shell/theme_settings.h"
#include "ui/dialogs.h"
#include "ui/form_field.h"
#include "ui/form_watch.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/modal_overlay.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/pill.h"
#include "ui/progress_button.h"
#include "ui/reading_order.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

using namespace std::chrono_literals;

namespace {
const QColor signedInColor(0xFF, 0x98, 0x00);

// An account has one profile, but LoadableList works in rows, so the answer is wrapped in a list
// of one and fillProfile() reads it back as row 0. The token is taken by value because a coroutine
// must own what it uses across a co_await.
QCoro::Task<QList<Json>> fetchProfile(QString token)
{
    const Json profile = co_await Api::accountProfileGet(token);
    co_return QList<Json>{profile};
}

// A pill with an icon before the word.
QWidget* statusPill(IconLabel*& icon, Pill*& pill, Icon glyph, const QString& text,
                    const QColor& color, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Metrics::em(box, 0.2));
    // Both parts go back through the reference parameters so that the caller can alter them later:
    // rebuild() changes the text, icon and colour of the sign-in pill and the text of the user
    // number.
    icon = new IconLabel(glyph, color, 1.1, box);
    pill = new Pill(text, color, box);
    row->addWidget(icon);
    row->addWidget(pill);
    return box;
}

// A row of the Account Info card whose value is copied by a tap anywhere on it.
class CopyableRow : public QAbstractButton {
public:
    CopyableRow(const QString& label, const QString& value, QWidget* parent)
        : QAbstractButton(parent)
    {
        // Never painted, as paintEvent() is empty, but Qt uses a button's text as its accessible
        // name, so a screen reader can still announce the row.
        setText(label);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        const int pad = Metrics::em(this, 0.3);
        row->setContentsMargins(0, pad, 0, pad);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(subText(label, this));
        m_value = textLabel(value, this);
        texts->addWidget(m_value);
        row->addLayout(texts, 1);
        row->addWidget(new IconLabel(AccountIcons::Copy, Theme::textSecondary(), 1.2, this), 0,
                       Qt::AlignVCenter);
        // Lets presses on the labels and the icon fall through to the button, which makes the
        // whole row one target. It has to come after the children are made, since findChildren()
        // sees only those that exist.
        for (QWidget* child : findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    void setValue(const QString& value) { m_value->setText(value); }
    // Read from the label itself, so what gets copied is what the row shows at that moment.
    QString value() const { return m_value->text(); }

protected:
    // QAbstractButton leaves this pure virtual, so it must be defined; the child labels draw
    // everything there is to see.
    void paintEvent(QPaintEvent*) override {}

private:
    QLabel* m_value = nullptr;
};

Panel* accountCard(const QString& title, QWidget* parent)
{
    return accountPanel(title, parent);
}
} // namespace

// The user passed in is the fallback record for when the session holds none; saveProfile() and
// identity() both look to the session as well.
AccountPage::AccountPage(ZelUser user, AppServices services, QWidget* parent)
    : FormPage(QStringLiteral("Account"), parent), m_user(std::move(user)),
      m_services(std::move(services)), m_profile(new LoadableList<Json>(this))
{
    // The local variable hides the method of the same name, hence the explicit this.
    QWidget* column = this->column();

    // 1. who is signed in
    auto* profile = accountCard(QString(), column);
    auto* profileRow = new QHBoxLayout;
    profileRow->setSpacing(Metrics::em(this, 0.9));
    auto* avatar = new IconLabel(AccountIcons::Person, Theme::textPrimary(), 2.6, profile);
    avatar->setAlignment(Qt::AlignCenter);
    const int avatarSize = Metrics::em(this, 3.6);
    avatar->setFixedSize(avatarSize, avatarSize);
    // A radius of half the side turns the square into a circle: a side of 58 px gets a radius of
    // 29 px.
    avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                              .arg(Theme::withAlpha(Qt::white, 0.12).name(QColor::HexArgb))
                              .arg(avatarSize / 2));
    profileRow->addWidget(avatar, 0, Qt::AlignTop);
    auto* who = new QVBoxLayout;
    who->setSpacing(Metrics::em(this, 0.2));
    // A name wider than the card ends in "…", the whole name in its tooltip.
    m_name = new ElidedLabel(profile);
    m_name->setFullTextToolTip(true);
    QFont large = m_name->font();
    large.setPointSizeF(large.pointSizeF() * 1.5);
    large.setBold(true);
    m_name->setFont(large);
    m_name->setMinimumWidth(Metrics::em(this, 4));
    m_levelLine = subText(QString(), profile);
    m_loginLine = subText(QString(), profile);
    who->addWidget(m_name);
    who->addWidget(m_levelLine);
    who->addWidget(m_loginLine);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(Metrics::em(this, 0.5));
    // Only a receiver for statusPill(): this icon never changes after construction, so no member
    // keeps it.
    IconLabel* userIcon = nullptr;
    pills->addWidget(statusPill(m_signedInIcon, m_signedInPill, Icon::CheckCircle,
                                QStringLiteral("SIGNED IN"), signedInColor, profile));
    pills->addWidget(
        statusPill(userIcon, m_userPill, Icon::Info, QString(), Theme::info(), profile));
    pills->addStretch(1);
    who->addLayout(pills);
    profileRow->addLayout(who, 1);
    profile->bodyLayout()->addLayout(profileRow);
    addWidget(profile);

    // 2. profile editing
    auto* edit = accountCard(QStringLiteral("Profile"), column);
    // One container for the pills and the line under them, so that rebuild() can hide the lot and
    // leave no gap when neither status applies.
    m_statusPills = new QWidget(edit);
    auto* statusBox = new QVBoxLayout(m_statusPills);
    statusBox->setContentsMargins(0, 0, 0, 0);
    auto* statusRow = new QHBoxLayout;
    m_adminPill = new Pill(QStringLiteral("ADMIN"), Theme::warning(), m_statusPills);
    m_premiumPill = new Pill(QStringLiteral("PREMIUM DISPATCHER"), Theme::success(), m_statusPills);
    statusRow->addWidget(m_adminPill);
    statusRow->addWidget(m_premiumPill);
    statusRow->addStretch(1);
    statusBox->addLayout(statusRow);
    m_premiumLine = subText(QStringLiteral("Averages 10 dispatches per week."), m_statusPills);
    statusBox->addWidget(m_premiumLine);
    edit->bodyLayout()->addWidget(m_statusPills);
    // Takes turns with m_profileForm: rebuild() shows this line while a load runs and the form at
    // all other times.
    m_profileLoading = textLabel(QStringLiteral("Loading profile…"), edit);
    edit->bodyLayout()->addWidget(m_profileLoading);
    m_profileForm = new QWidget(edit);
    auto* form = new QVBoxLayout(m_profileForm);
    form->setContentsMargins(0, 0, 0, 0);
    auto* nameField = new FormField(QStringLiteral("Real Name"), m_profileForm);
    auto* emailField = new FormField(QStringLiteral("Email"), m_profileForm);
    auto* smsField = new FormField(QStringLiteral("Cell Phone (SMS)"), m_profileForm);
    m_realName = nameField->lineEdit();
    m_email = emailField->lineEdit();
    // Only a hint to on-screen keyboards about which keys to offer; it does not check what is
    // typed.
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_sms = smsField->lineEdit();
    m_sms->setPlaceholderText(QStringLiteral("5551234567@vtext.com"));
    form->addWidget(nameField);
    form->addWidget(emailField);
    form->addWidget(smsField);
    m_profileEdits =
        new FormWatch(this, QStringLiteral("Your profile has changes that are not saved."));
    for (QWidget* field : {m_realName, m_email, m_sms}) {
        m_profileEdits->watch(field);
    }
    // "Saved." is true of the profile as it was saved: a change made since takes it away.
    connect(this, &Screen::unsavedWorkChanged, this, [this] {
        // Acts only while a message stands, so ordinary typing does not rebuild the page each time
        // the signal arrives.
        if (m_profileEdits->isChanged() && m_message) {
            m_message.reset();
            rebuild();
        }
    });
    m_save = new ProgressButton(QStringLiteral("Save Profile"), m_profileForm);
    m_save->setProperty("nelvoRole", QStringLiteral("primary"));
    m_save->setAutoDefault(false);
    // A save that answers within a double click would otherwise be sent twice.
    Navigator::takeOneClickPerDoubleClick(m_save);
    connect(m_save, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return saveProfile(); }, "[account save]");
    });
    m_profileEdits->sentBy(m_save);
    form->addWidget(m_save);
    // One room kept below Save Profile for its outcome: "Saved." or a refusal moves nothing
    // below it.
    m_messageLine = new FilterBanner(false, m_profileForm);
    m_errorLine = new FilterBanner(true, m_profileForm);
    Banner::addSharingRoom(form, {m_messageLine, m_errorLine});
    m_retry = new QPushButton(QStringLiteral("Retry Loading Profile"), m_profileForm);
    m_retry->setAutoDefault(false);
    connect(m_retry, &QPushButton::clicked, this, [this] { loadProfile(); });
    form->addWidget(m_retry, 0, Qt::AlignLeft);
    edit->bodyLayout()->addWidget(m_profileForm);
    addWidget(edit);

    // 3. role
    auto* role = accountCard(QStringLiteral("Role"), column);
    // The three rows start without values; rebuild() fills them from the identity and the session.
    m_titleRow = new InfoRow(QStringLiteral("Title"), QString(), 7.5, role);
    m_levelRow = new InfoRow(QStringLiteral("User Level"), QString(), 7.5, role);
    m_chatRow = new InfoRow(QStringLiteral("Can Use Chat"), QString(), 7.5, role);
    role->bodyLayout()->addWidget(m_titleRow);
    role->bodyLayout()->addWidget(m_levelRow);
    role->bodyLayout()->addWidget(m_chatRow);
    addWidget(role);

    // 4. notifications
    auto* notifications = accountCard(QStringLiteral("Notifications"), column);
    auto* prefsRow = new LinkRow(
        AccountIcons::Notifications, QStringLiteral("Notification Preferences"),
        QStringLiteral("Quiet hours, delivery toggles, and filters (departments + incident types)"),
        AccountIcons::ChevronRight, notifications);
    connect(prefsRow, &QAbstractButton::clicked, this, [this] {
        // Looked up at the click and not stored, since the page may have no navigator; the click
        // then does nothing.
        if (Navigator* nav = navigator()) {
            nav->push(new NotificationPreferencesPage(m_services));
        }
    });
    notifications->bodyLayout()->addWidget(prefsRow);
    addWidget(notifications);

    // 5. app settings
    auto* app = accountCard(QStringLiteral("App"), column);
    auto* theme =
        new LinkRow(AccountIcons::Palette, QStringLiteral("Theme"),
                    QStringLiteral("Choose an app theme"), AccountIcons::ChevronRight, app);
    connect(theme, &QAbstractButton::clicked, this, [this] {
        if (Navigator* nav = navigator()) {
            nav->push(new ThemeSettingsPage(m_services));
        }
    });
    m_serversRow = new LinkRow(AccountIcons::Dns, QStringLiteral("Alert Servers"), QString(),
                               AccountIcons::ChevronRight, app);
    connect(m_serversRow, &QAbstractButton::clicked, this, [this] {
        // Run as a task because openServerSelection() waits for the page's answer, while the other
        // rows here push a page and expect nothing back.
        launch(
            this, [this] { return openServerSelection(); }, "[account servers]");
    });
    auto* tabOrder = new LinkRow(AccountIcons::Reorder, QStringLiteral("Tab Order"),
                                 QStringLiteral("Reorder tabs (only tabs available to your account "
                                                "are shown)"),
                                 AccountIcons::ChevronRight, app);
    connect(tabOrder, &QAbstractButton::clicked, this, [this] {
        if (Navigator* nav = navigator()) {
            nav->push(new TabOrderSettingsPage(m_services));
        }
    });
    app->bodyLayout()->addWidget(theme);
    app->bodyLayout()->addWidget(m_serversRow);
    app->bodyLayout()->addWidget(tabOrder);
    addWidget(app);

    // 6. account info
    auto* info = accountCard(QStringLiteral("Account Info"), column);
    // The card starts empty. rebuildAccountInfo() adds its rows through this layout and takes the
    // layout's parent widget as their parent.
    m_infoRows = info->bodyLayout();
    addWidget(info);

    // 7. security
    auto* security = accountCard(QStringLiteral("Security"), column);
    auto* password = new LinkRow(AccountIcons::Lock, QStringLiteral("Change Password"),
                                 QStringLiteral("Update your password (requires your current "
                                                "password)"),
                                 AccountIcons::ChevronRight, security);
    connect(password, &QAbstractButton::clicked, this, [this] {
        if (Navigator* nav = navigator()) {
            nav->push(new ChangePasswordPage(m_services));
        }
    });
    security->bodyLayout()->addWidget(password);
    addWidget(security);

    // 8. session
    auto* session = accountCard(QStringLiteral("Session"), column);
    m_logout = new QPushButton(IconFont::icon(AccountIcons::Logout, Qt::white),
                               QStringLiteral("Log Out"), session);
    m_logout->setProperty("nelvoRole", QStringLiteral("destructive"));
    m_logout->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; "
                                           "padding: %2px; border-radius: %3px; }"
                                           "QPushButton:disabled { background: %4; }")
                                .arg(Theme::error().darker(130).name())
                                .arg(Metrics::em(this, 0.5))
                                .arg(Metrics::em(this, 0.4))
                                .arg(Theme::withAlpha(Theme::error(), 0.3).name(QColor::HexArgb)));
    connect(m_logout, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return confirmLogout(); }, "[account logout]");
    });
    session->bodyLayout()->addWidget(m_logout);
    m_loggedOutLine = subText(QStringLiteral("You are already logged out."), session);
    session->bodyLayout()->addWidget(m_loggedOutLine);
    addWidget(session);

    // Connected before loadProfile() is called at the end of the constructor, so no signal of the
    // first load is missed. New rows go into the form; a change of state goes into the members
    // that rebuild() reads.
    connect(m_profile, &LoadableListBase::rowsChanged, this, [this] { fillProfile(); });
    connect(m_profile, &LoadableListBase::stateChanged, this, [this] {
        // Mirrored in a member rather than asked of m_profile each time, because loadProfile()
        // also sets it, along with m_error, when there is no token and no load takes place.
        m_loading = m_profile->isLoading();
        if (m_loading) {
            // A new load clears the outcome of whatever came before, so neither an old "Saved."
            // nor an old error stands beside its result.
            m_error.reset();
            m_message.reset();
        } else if (m_profile->failure()) {
            m_error = m_profile->error();
        }
        m_profileLoaded = m_profile->hasLoaded();
        rebuild();
    });

    // Fills the widgets left empty above, so it must come after the last of them is made. The two
    // loads follow and each calls rebuild() again with what it has found.
    rebuild();
    launch(
        this, [this] { return loadLegacyFallbacks(); }, "[account legacy]");
    loadProfile();
    afterNextFrame([this] {
        // Notes where the keyboard is once the page is up. openAtTop() compares against this later
        // to tell whether the user has moved it since.
        m_openingFocus = QApplication::focusWidget();
        m_opened = true;
        openAtTop();
    });
}

// Does its work once, when the page is open and no profile load is running, whichever comes last.
// If the load ends first, the call from rebuild() returns because m_opened is false and the frame
// callback does the work. If the frame comes first, the callback returns because m_loading is true
// and a later rebuild() does it.
void AccountPage::openAtTop()
{
    if (m_openedAtTop || !m_opened || m_loading) {
        return;
    }
    // Set before the deferred part, so that further calls from rebuild() in the meantime do not
    // queue it again. It also stays set when the deferred part decides to leave the focus alone.
    m_openedAtTop = true;
    // The page opened while its profile loaded, the profile hidden: the first control then was a
    // row further down, and bringing it into view scrolled the column past the profile.
    afterNextFrame([this] {
        // The user has moved the keyboard, or a question over the window has it.
        if (QApplication::focusWidget() != m_openingFocus || ModalOverlay::openOver(this)) {
            return;
        }
        // Only controls inside the profile form are considered; if it has no tab stop, the focus
        // stays where it is and the column still goes to the top.
        const QList<QWidget*> stops = ReadingOrder::tabStops(m_profileForm);
        if (!stops.isEmpty()) {
            stops.first()->setFocus(Qt::OtherFocusReason);
        }
        // Comes after the focus change, because giving a control the focus can itself scroll the
        // column.
        scrollArea()->verticalScrollBar()->setValue(0);
    });
}

AccountPage::~AccountPage() = default;

// Gathers the possible sources of who the user is: the session's user, the record given at
// construction, the stored login and id, and the session's dispatcher id. It is put together anew
// for each rebuild(), so a change in the session needs no separate notice here.
AccountIdentity AccountPage::identity() const
{
    return AccountIdentity{m_services.session->user(), m_user, m_legacyLogin.value_or(QString()),
                           m_legacyUserId, m_services.session->dispatcherId()};
}

// Reads the stored login and user id for identity(). Nothing in it waits, so once started it runs
// straight through to its rebuild(). A missing id counts as 0.
QCoro::Task<void> AccountPage::loadLegacyFallbacks()
{
    const QString login = NelvoSessionStorage::readLogin(*m_services.prefs);
    const qint64 id = NelvoSessionStorage::readUserId(*m_services.prefs).value_or(0);
    m_legacyLogin = login;
    m_legacyUserId = id;
    rebuild();
    co_return;
}

// Used for the first load and for the retry button. Without a token no request is made, so
// m_profile sends no signal and this method must set the state and call rebuild() itself.
void AccountPage::loadProfile()
{
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        m_loading = false;
        m_error = QStringLiteral("Unauthorized (missing token). Please log out and log back in.");
        rebuild();
        return;
    }
    // The inner lambda holds its own copy of the token, so the fetch does not depend on the local
    // variable of this method.
    launch(
        this, [this, token] { return m_profile->refresh([token] { return fetchProfile(token); }); },
        "[account load]");
}

void AccountPage::fillProfile()
{
    // value(0) gives a default Json when there are no rows, where indexing an empty list would be
    // an error.
    const ProfileFields fields = ProfileFields::fromAnswer(m_profile->rows().value(0));
    // After a failed load the form stayed open: what the user typed there meanwhile is kept,
    // the rest comes from the account.
    for (const auto& [field, value] :
         {std::pair{m_realName, fields.realName}, std::pair{m_email, fields.email},
          std::pair{m_sms, fields.smsAddress}}) {
        // isModified() is true only after an edit by the user, and setText() clears it, so a field
        // filled by an earlier load is still refreshed by the next one. The watch below is given
        // the account's value in both cases, even where the typed text was kept.
        if (!field->isModified()) {
            field->setText(value);
        }
        m_profileEdits->takeAsLoaded(field, value);
    }
}

// Takes what it needs as arguments and reads no member, because saveProfile() calls it before
// checking whether the page still exists.
void AccountPage::persistUserSession(PreferenceStore& prefs, const AppSession& session,
                                     const ZelUser& user)
{
    NelvoSessionStorage::saveAuthenticatedUser(prefs, session.token(), user);
}

// Sends the trimmed form, merges the answer into the user as known before the request, then
// updates the session, the store and, if it is still there, the page. What is needed after the
// wait is copied into locals first.
QCoro::Task<void> AccountPage::saveProfile()
{
    // Turns away a second save while one is under way. A form whose profile never loaded is
    // refused too, as its blank fields could otherwise be sent over the real ones.
    if (m_saving || !m_profileLoaded) {
        co_return;
    }
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        m_error = QStringLiteral("Unauthorized (missing token).");
        rebuild();
        co_return;
    }
    const ProfileFields sent{m_realName->text().trimmed(), m_email->text().trimmed(),
                             m_sms->text().trimmed()};
    ScreenGuard self(this);
    // Set before the request and cleared on both ways out below while the page exists; leaving it
    // set would block every later save.
    m_saving = true;
    m_error.reset();
    m_message.reset();
    rebuild();
    // Taken before the wait, because m_user goes with the page. The session's user is preferred,
    // and the page's own record serves when the session has none.
    const ZelUser base = m_services.session->user().value_or(m_user);
    // The store and the session outlive the page; the page's own copy of where they are does
    // not.
    PreferenceStore* prefs = m_services.prefs;
    AppSession* session = m_services.session;
    try {
        const Json body = sent.toJson();
        const Json answer = co_await Api::accountProfileSet(body, token);
        const ZelUser updated = mergeSavedProfile(base, sent, answer);
        // The session and the stored copy follow the server even when the page is gone.
        session->setUser(updated);
        persistUserSession(*prefs, *session, updated);
        if (!self) {
            co_return;
        }
        m_saving = false;
        // The watch gets the values that were sent, not the text now in the fields, since the user
        // may have typed on during the request. If "Ann" was sent and the field now reads "Anna",
        // the saved value handed over is "Ann".
        m_profileEdits->takeAsLoaded(m_realName, sent.realName);
        m_profileEdits->takeAsLoaded(m_email, sent.email);
        m_profileEdits->takeAsLoaded(m_sms, sent.smsAddress);
        m_message = QStringLiteral("Saved.");
        rebuild();
    } catch (const std::exception& e) {
        // Reached when the request fails and also when merging or storing the answer throws, as
        // all of that is inside the try. The guard comes first because the members below are gone
        // if the page is.
        if (!self) {
            co_return;
        }
        m_saving = false;
        m_error = displayText(e);
        rebuild();
    }
}

// A blank value leaves the clipboard as it was. The copy itself does not depend on the page being
// shown; only the short notice does.
void AccountPage::copyToClipboard(const QString& value)
{
    const QString text = value.trimmed();
    if (text.isEmpty()) {
        return;
    }
    QGuiApplication::clipboard()->setText(text);
    if (!isShown()) {
        return;
    }
    Toast::show(this, QStringLiteral("Copied: ") + text, 1200ms);
}

// Returns false when ending the session throws. Callers must then stay on the page and not go on
// to the sign-in view.
bool AccountPage::performLogout()
{
    try {
        SignOut::endSession(m_services, SignOut::Scope::Account);
        return true;
    } catch (const std::exception& e) {
        // A session still on disk would come back at the next start: do not pretend.
        qWarning("[account] log out failed: %s", qUtf8Printable(displayText(e)));
        if (isShown()) {
            SnackBar::show(this, displayText(e), SnackBar::longDuration);
        }
        return false;
    }
}

QCoro::Task<void> AccountPage::confirmLogout()
{
    // The same limit by which rebuild() disables the button: an id below 1 means signed out. It
    // covers a session that ended after the button was last updated.
    if (m_services.session->dispatcherId() <= 0) {
        co_return;
    }
    ScreenGuard self(this);
    // What logging out drops is named before it goes, read again while the question stands: a
    // request it names ends meanwhile. Of a request only under way it drops the sight of its end.
    const auto message = [this] {
        const QString loggedOut =
            QStringLiteral("You will need to log in again to submit incidents or use chat.");
        const QString work = Screen::unsavedWorkIn(this).join(u'\n');
        // With no unsaved work the question is just the sentence about logging in again. Otherwise
        // the work comes first, one item to a line, then a blank line, what logging out does to
        // it, and that sentence.
        if (work.isEmpty()) {
            return loggedOut;
        }
        return work +
               (Screen::isOnlyUnderWay(work)
                    ? QStringLiteral("\n\nLogging out now leaves how it ends unseen. ")
                    : QStringLiteral("\n\nLogging out now loses it. ")) +
               loggedOut;
    };
    Dialogs::Confirm ask{
        .title = QStringLiteral("Log out?"),
        .message = message(),
        .confirmText = QStringLiteral("Log Out"),
        .cancelText = QStringLiteral("Cancel"),
        .destructive = true,
        .cause = this,
        // The question stands whatever the work does: only its words follow it.
        .causeEnded = [] { return false; },
        .messageNow = message,
        .causeInWholeWindow = true,
    };
    const bool yes = co_await Dialogs::confirm(this, ask);
    // The page may have gone while the question stood, so the guard is read before performLogout()
    // touches any member.
    if (!yes || !self) {
        co_return;
    }
    // The guard is read again after the session has ended, because showSignInOnly() is handed this
    // page and needs it alive.
    if (performLogout() && self) {
        SignOut::showSignInOnly(this, m_services);
    }
}

// Opens the server list and waits for it to close. Only a real change of server ends the session;
// every earlier return leaves the page as it was.
QCoro::Task<void> AccountPage::openServerSelection()
{
    Navigator* nav = navigator();
    if (!nav) {
        co_return;
    }
    ScreenGuard self(this);
    const QVariant result = co_await nav->push(new ServerSelectionPage(m_services, false));
    // The type is tested before the value is read: closing the list without a choice need not give
    // a result of this type. One marked as unchanged also stops here.
    if (!result.canConvert<NelvoDeploymentSelectionResult>() ||
        !result.value<NelvoDeploymentSelectionResult>().changed) {
        co_return;
    }
    // The session belongs to the server left behind: end it without asking.
    if (!self || !performLogout()) {
        co_return;
    }
    // Written after the logout has succeeded, so the rebuild() below shows this message together
    // with the signed-out state of the session.
    m_message = QStringLiteral("Server selection updated. Please sign in again.");
    m_error.reset();
    rebuild();
    SignOut::showSignInOnly(this, m_services);
}

// Works in two steps: it first lists the rows wanted as plain data, then matches that list against
// the widgets already there, reusing, making and dropping rows as needed.
void AccountPage::rebuildAccountInfo(const AccountIdentity& who)
{
    // The rows the record calls for, in order; copyable rows first.
    QList<InfoLine> lines;
    const ZelUser& record = who.record();
    lines.append({QStringLiteral("Login ID"), who.loginId(), true});
    lines.append({QStringLiteral("User ID"), who.dispatcherId(), true});
    if (const auto screenName = who.screenName()) {
        lines.append({QStringLiteral("Screen Name #"), QString::number(*screenName), true});
    }
    // Optional details get a row only when something is left after trimming, so an address made of
    // spaces counts as none. The cell phone and membership rows follow the same rule.
    if (const QString email = record.email.value_or(QString()).trimmed(); !email.isEmpty()) {
        lines.append({QStringLiteral("Email"), email, true});
    }
    if (const QString cell = record.pageremail.value_or(QString()).trimmed(); !cell.isEmpty()) {
        lines.append({QStringLiteral("Cell Phone"), cell, true});
    }
    if (const QString since = record.memberSince.value_or(QString()).trimmed(); !since.isEmpty()) {
        lines.append({QStringLiteral("Member Since"), since, false});
    }
    lines.append({QStringLiteral("Can Navigate"),
                  record.canNavigate ? QStringLiteral("Yes") : QStringLiteral("No"), false});
    lines.append({QStringLiteral("Role"), AccountIdentity::levelTitle(record.userlevel), false});
    // A row keeps its widget while its label and kind stay; only its value is updated, so a
    // tap never loses its row. Rows that no longer apply go, new ones are made.
    if (lines == m_infoLines) {
        // rebuild() comes through here on every pass, so an unchanged list must not disturb the
        // layout.
        return;
    }
    QWidget* card = m_infoRows->parentWidget();
    QList<QWidget*> rows;
    for (const InfoLine& line : std::as_const(lines)) {
        qsizetype at = -1;
        // m_infoLines and m_infoRowWidgets run in parallel: index i means the same row in both. A
        // null widget marks a row already taken by an earlier line of this pass.
        for (qsizetype i = 0; i < m_infoLines.size(); ++i) {
            if (m_infoLines[i].label == line.label && m_infoLines[i].copyable == line.copyable &&
                m_infoRowWidgets[i]) {
                at = i;
                break;
            }
        }
        QWidget* row = nullptr;
        if (at >= 0) {
            // Leaving null behind marks the row as reused, which keeps it from being matched twice
            // and from being deleted in the clean-up loop below.
            row = std::exchange(m_infoRowWidgets[at], nullptr);
            if (line.copyable) {
                // The cast holds because the match required the same copyable flag, and that flag
                // alone decides which class a row is made from.
                static_cast<CopyableRow*>(row)->setValue(line.value);
            } else {
                static_cast<InfoRow*>(row)->setValue(line.value);
            }
        } else if (line.copyable) {
            auto* copyable = new CopyableRow(line.label, line.value, card);
            // The value is asked of the row at the click and not captured here, so a row that has
            // been updated since copies its new value.
            connect(copyable, &QAbstractButton::clicked, this,
                    [this, copyable] { copyToClipboard(copyable->value()); });
            row = copyable;
        } else {
            row = new InfoRow(line.label, line.value, 7.5, card);
        }
        // Taking each row out and adding it at the end leaves the layout in the order of the new
        // list. With Login ID, User ID, Can Navigate and Role in place and an Email row added, the
        // last two are re-added after Email. For a row just made, the removal does nothing.
        m_infoRows->removeWidget(row);
        m_infoRows->addWidget(row);
        rows.append(row);
    }
    for (QWidget* gone : std::as_const(m_infoRowWidgets)) {
        if (gone) {
            // Hidden at once so that it leaves the card now, but deleted later, as one of the
            // row's own events may still be in progress.
            gone->hide();
            gone->deleteLater();
        }
    }
    // Both lists are replaced together, which keeps their indexes matching for the next pass.
    m_infoRowWidgets = rows;
    m_infoLines = lines;
}

// Writes the present state into the widgets and can be called at any time after the constructor
// has made them all. Callers set m_loading, m_saving, m_error, m_message and the like beforehand;
// nothing on the page follows those members by itself.
void AccountPage::rebuild()
{
    const AccountIdentity who = identity();
    const int level = who.level();
    const QString title = AccountIdentity::levelTitle(level);
    const bool signedIn = m_services.session->dispatcherId() >= 1;

    m_name->setText(who.realName());
    m_levelLine->setText(QStringLiteral("%1 • Level %2").arg(title).arg(level));
    m_loginLine->setText(who.loginId());
    m_signedInPill->setText(signedIn ? QStringLiteral("SIGNED IN") : QStringLiteral("SIGNED OUT"));
    m_signedInPill->setColor(signedIn ? signedInColor : Theme::error());
    m_signedInIcon->setIcon(signedIn ? Icon::CheckCircle : AccountIcons::Cancel);
    m_signedInIcon->setColor(signedIn ? signedInColor : Theme::error());
    m_userPill->setText(QStringLiteral("USER #") + who.dispatcherId());

    const bool admin = level >= 4;
    const bool premium = who.isPremium();
    // An administrator at level 4 without premium sees the container with the ADMIN pill alone. At
    // level 1 without premium the whole container is hidden.
    m_statusPills->setVisible(admin || premium);
    m_adminPill->setVisible(admin);
    m_premiumPill->setVisible(premium);
    m_premiumLine->setVisible(premium);
    m_profileLoading->setVisible(m_loading);
    m_profileForm->setVisible(!m_loading);
    // Comes after the form's visibility has been set, since the end of a load is what shows the
    // form and lets this call go ahead.
    openAtTop();
    m_save->setText(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save Profile"));
    m_save->setIcon(m_saving ? QIcon() : IconFont::icon(AccountIcons::Save, Qt::black));
    m_save->setBusy(m_saving);
    // Depends on the profile having loaded and not on m_saving; a click during a save is turned
    // away by saveProfile() itself.
    m_save->setEnabled(m_profileLoaded);
    // Offered only when no profile has loaded and none is on its way, which includes the case of a
    // missing token.
    m_retry->setVisible(!m_profileLoaded && !m_loading);
    m_messageLine->setText(m_message);
    m_errorLine->setText(m_error);

    m_titleRow->setValue(title);
    m_levelRow->setValue(QString::number(level));
    m_chatRow->setValue(m_services.session->canUseChat(*m_services.systemSettings)
                            ? QStringLiteral("Yes")
                            : QStringLiteral("No"));
    // Asked for on each pass, so the row names the server now in use, not the one from when the
    // page was made.
    m_serversRow->setSubtitle(m_services.deployments->current().organizationName);
    rebuildAccountInfo(who);

    m_logout->setEnabled(signedIn);
    m_loggedOutLine->setVisible(!signedIn);
}

// Registers factories, not pages: each page is made when its factory is called, from the context
// given at that moment. Of the three, only the account page also takes the user.
void registerAccountPages(PageRegistry& pages)
{
    pages.add(TabKeys::account,
              [](const PageContext& c) { return new AccountPage(c.user, c.services); });
    pages.add(TabKeys::about, [](const PageContext& c) { return new AboutPage(c.services); });
    pages.add(TabKeys::store, [](const PageContext& c) { return new StorePage(c.services); });
}
