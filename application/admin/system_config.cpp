/*
 * Shows the server-wide feature flags and advertising banner settings as one form, and registers
 * this page along with three other administrator pages. load() refreshes the shared settings store
 * and copyFromStore() fills the widgets from it; save() gathers the widgets into a snapshot,
 * checks its links, sends it and copies the stored texts back. The loading, saving, loaded and
 * outcome flags steer render(), which m_requests also receives as its callback. Saving is possible
 * only after a fresh load, and the form watch has to be told whenever the widgets hold loaded or
 * saved values, so that only the user's own edits count as unsaved work.
 */
#include "admin/system_config.h"

#include "admin/admin_kit.h"
#include "admin/audit_change_log.h"
#include "admin/filter_report.h"
#include "admin/system_config_rules.h"
#include "admin/transcription_review.h"
#include "backend/app_session.h"
#include "backend/system_settings_store.h"
#include "platform/errors.h"
#include "shell/page_registry.h"
#include "shell/tab_table.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/centred_column.h"
#include "ui/form_field.h"
#include "ui/form_watch.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/panel.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Material icons the kit's list does not name.
constexpr Icon kSaveIcon = Icon(0xe161);

QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = textLabel({}, parent, {.color = Theme::textSecondary()});
    label->setText(text);
    return label;
}

// The style sheet's background draws the line: white at an alpha of 40 out of 255, about 16
// percent, in a strip one pixel high.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(u"background: rgba(255,255,255,40); border: none;"_s);
    return line;
}
} // namespace

SystemConfigPage::SystemConfigPage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_services(services), m_requests(this, [this] { render(); })
{
    setTitle(u"System"_s);
    const auto& user = m_services.session->user();
    // With nobody signed in, or below level 5, the page is only a notice: no form is built and no
    // load starts, so the form's widgets must not be used.
    if (!user || user->userlevel < 5) {
        m_loading = false;
        setAppBarVisible(false);
        auto* gate = new QLabel(u"Level 5 required"_s);
        gate->setTextFormat(Qt::PlainText);
        gate->setAlignment(Qt::AlignCenter);
        setBody(gate);
        return;
    }
    // Refresh goes through reload(), which asks before replacing edits; the first load below has
    // no edits to lose and calls load() directly.
    m_refresh = addAppBarAction(Icon::Refresh, u"Refresh"_s, [this] {
        launch(
            this, [this] { return reload(); }, "[system config]");
    });
    // The refresh action has to exist by now, because render() uses it as soon as there is a
    // stack.
    buildForm();
    render();
    launch(
        this, [this] { return load(); }, "[system config]");
}

// The card must already have a layout. The form field belongs to the card; callers keep only the
// line edit inside it.
QLineEdit* SystemConfigPage::addField(QWidget* card, const QString& label)
{
    auto* field = new FormField(label, card);
    card->layout()->addWidget(field);
    return field->lineEdit();
}

void SystemConfigPage::buildForm()
{
    m_stack = new QStackedWidget;

    auto* progress = new QWidget;
    auto* progressLayout = new QVBoxLayout(progress);
    progressLayout->addWidget(new BusyIndicator(progress), 0, Qt::AlignCenter);
    // This is index 0 and the form, added at the end, is index 1; render() selects the pages by
    // these numbers.
    m_stack->addWidget(progress);

    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(u"System settings"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A banner that makes the form overflow would otherwise bring the bar and move the column
    // sideways under the pointer.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    const CentredColumn centred = makeCentredColumn(this, 44, 0.7, 0.7);
    QWidget* column = centred.column;
    QVBoxLayout* layout = centred.list;

    // First, where the page opens: a load that failed says so before the form is read. Each
    // banner keeps its room, so "Saved." moves nothing under the pointer.
    m_banners.addTo(layout, column, Banner::Kind::Info);

    auto* flags = new Panel(u"System Feature Flags"_s, column);
    flags->bodyLayout()->addWidget(
        note(u"These options affect all users. Changes are saved on the server."_s, flags));
    m_pagerAlerts = new SwitchTile(
        u"Enable Pager Coding"_s,
        u"If disabled, pager delivery UI is hidden and server-side pager delivery is suppressed."_s,
        flags);
    m_chat = new SwitchTile(u"Enable Chat"_s,
                            u"If disabled, chat is removed from tabs for all users."_s, flags);
    flags->bodyLayout()->addWidget(m_pagerAlerts);
    flags->bodyLayout()->addWidget(m_chat);
    layout->addWidget(flags);

    auto* ads = new Panel(u"Advertising Banner"_s, column);
    // addField() adds to the layout of the widget it is given, so the fields sit in a container
    // with a layout of its own. The same container is what the form watch observes.
    auto* adsBody = new QWidget(ads);
    auto* adsLayout = new QVBoxLayout(adsBody);
    adsLayout->setContentsMargins(0, 0, 0, 0);
    adsLayout->setSpacing(Metrics::em(adsBody, 0.5));
    ads->bodyLayout()->addWidget(adsBody);
    adsLayout->addWidget(note(
        u"These values are stored server-side and applied to login + splash without app updates."_s,
        adsBody));
    m_ad = new SwitchTile(u"Enable Advertising Banner (Global)"_s, {}, adsBody);
    adsLayout->addWidget(m_ad);
    m_adText = addField(adsBody, u"Global ad text"_s);
    m_adUrl = addField(adsBody, u"Global action URL (mailto:/https:)"_s);
    adsLayout->addWidget(divider(adsBody));
    m_adLogin = new SwitchTile(u"Enable Login Banner"_s, {}, adsBody);
    adsLayout->addWidget(m_adLogin);
    m_adLoginText = addField(adsBody, u"Login banner text"_s);
    m_adLoginUrl = addField(adsBody, u"Login action URL"_s);
    adsLayout->addWidget(divider(adsBody));
    m_adSplash = new SwitchTile(u"Enable Splash Banner"_s, {}, adsBody);
    adsLayout->addWidget(m_adSplash);
    m_adSplashText = addField(adsBody, u"Splash banner text"_s);
    m_adSplashUrl = addField(adsBody, u"Splash action URL"_s);
    layout->addWidget(ads);
    // Every text field is connected, because an edit in a global field can change the hints of the
    // login and splash fields too. Setting a placeholder does not emit textChanged, so this does
    // not loop.
    for (const auto& [edit, key] : textFields()) {
        connect(edit, &QLineEdit::textChanged, this, [this] { showFallbackHints(); });
    }

    // A second set of banners sits next to the Save button, so that the outcome of a save appears
    // where it was pressed and not at the top of a long form.
    m_saveBanners.addTo(layout, column, Banner::Kind::Info);
    m_saveButton = new ProgressButton(u"Save"_s, column);
    m_saveButton->setIcon(IconFont::icon(kSaveIcon, Theme::textPrimary()));
    connect(m_saveButton, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return save(); }, "[system config save]");
    });
    layout->addWidget(m_saveButton);
    layout->addStretch(1);

    // The working values start as the screen's own until a load copies the store's.
    m_pagerAlerts->setChecked(false);
    m_chat->setChecked(true);
    m_ad->setChecked(true);
    m_adLogin->setChecked(true);
    m_adSplash->setChecked(true);
    m_form = new FormWatch(this, u"The System settings have changes that are not saved."_s);
    m_form->watch(flags);
    m_form->watch(adsBody);
    m_form->sentBy(m_saveButton);
    // "Saved." is true of the form as it was saved: a change made since takes it away.
    connect(this, &Screen::unsavedWorkChanged, this, [this] {
        if (m_form->isChanged() && m_requests.message) {
            m_requests.message.reset();
            render();
        }
    });

    scroll->setWidget(centred.page);
    m_stack->addWidget(scroll);
    setBody(m_stack);
}

// Brings the widgets in line with the flags and with m_requests. It can be called at any time,
// also on a page that shows only the level notice.
void SystemConfigPage::render()
{
    if (!m_stack) {
        return;
    }
    m_stack->setCurrentIndex(m_loading ? 0 : 1);
    m_refresh->setEnabled(!m_loading);
    // Both sets of banners would show the same m_requests, so only one may be visible: the one by
    // the button after a save, the top one after a load. The other is hidden, or an earlier
    // outcome would stay on screen beside the new one.
    const AdminKit::StatusBanners& told = m_outcomeOfSave ? m_saveBanners : m_banners;
    const AdminKit::StatusBanners& quiet = m_outcomeOfSave ? m_banners : m_saveBanners;
    quiet.error->hide();
    quiet.message->hide();
    told.show(m_requests);
    m_saveButton->setBusy(m_saving);
    // After a failed fetch the form is visible but m_loaded is false, so the button stays disabled
    // until a refresh succeeds.
    m_saveButton->setEnabled(m_loaded);
}

// Ties each text field to its key in the settings object, for both the hints and the copy from the
// store. The keys must be the ones the snapshot's parser reads; with a wrong key, a field's text
// would not take part in working out the hints.
QList<std::pair<QLineEdit*, const char*>> SystemConfigPage::textFields() const
{
    return {{m_adText, "ad_text"},
            {m_adUrl, "ad_url"},
            {m_adLoginText, "ad_login_text"},
            {m_adLoginUrl, "ad_login_url"},
            {m_adSplashText, "ad_splash_text"},
            {m_adSplashUrl, "ad_splash_url"}};
}

// Passes the unsaved texts through the snapshot's own parser, so the fallback rules are not
// written a second time here. With "Hello" as the global text and an empty login text, the login
// field's hint becomes "Hello". A placeholder shows only while its field is empty, so setting all
// six is harmless.
void SystemConfigPage::showFallbackHints()
{
    // What every client would read for an empty field if the form were saved now: the global
    // slot's text and link for the other two, the built-in ones for the global slot.
    Json settings = Json::object();
    for (const auto& [edit, key] : textFields()) {
        // Trimmed as save() trims, so a field holding only spaces counts as empty here too.
        settings[key] = edit->text().trimmed().toStdString();
    }
    const auto read = SystemSettingsSnapshot::fromJson(Json{{"settings", settings}});
    m_adText->setPlaceholderText(read.adText);
    m_adUrl->setPlaceholderText(read.adUrl);
    m_adLoginText->setPlaceholderText(read.adLoginText);
    m_adLoginUrl->setPlaceholderText(read.adLoginUrl);
    m_adSplashText->setPlaceholderText(read.adSplashText);
    m_adSplashUrl->setPlaceholderText(read.adSplashUrl);
}

// A load passes true and replaces everything. After a save the argument is false and the switches
// are left alone, since the user may have moved them while the request was out.
void SystemConfigPage::copyFromStore(bool flags)
{
    const SystemSettingsStore& store = *m_services.systemSettings;
    if (flags) {
        m_pagerAlerts->setChecked(store.pagerAlertsEnabled);
        m_chat->setChecked(store.chatEnabled);
        m_ad->setChecked(store.adEnabled);
        m_adLogin->setChecked(store.adLoginEnabled);
        m_adSplash->setChecked(store.adSplashEnabled);
    }
    if (store.serverSettings) {
        // The texts as the server holds them: an empty one stays empty and shows its fallback
        // as a hint, so that saving the form does not store the fallback in its place.
        for (const auto& [edit, key] : textFields()) {
            edit->setText(JsonRead::trimmedText(JsonRead::member(*store.serverSettings, key)));
        }
    } else {
        m_adText->setText(store.adText);
        m_adUrl->setText(store.adUrl);
        m_adLoginText->setText(store.adLoginText);
        m_adLoginUrl->setText(store.adLoginUrl);
        m_adSplashText->setText(store.adSplashText);
        m_adSplashUrl->setText(store.adSplashUrl);
    }
    // Needed although the fields' own signal calls it too: setText() emits nothing when the text
    // stays the same, so a first load with six empty texts would otherwise leave the hints unset.
    showFallbackHints();
}

QCoro::Task<> SystemConfigPage::load()
{
    ScreenGuard self(this);
    // Sends this outcome to the top banners, even if the last one shown was that of a save.
    m_outcomeOfSave = false;
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        m_loading = false;
        m_requests.error = u"Missing token. Please log out and log back in."_s;
        // No busy scope has been opened yet on this path, so the error has to be drawn explicitly.
        render();
        co_return;
    }
    // Lives until the coroutine ends and covers m_loading for that time; the error set at the end
    // of this function relies on it for being drawn, as no render() follows.
    const auto busy = m_requests.busy(m_loading, AdminRequests::Clears::Banners);
    const bool fresh = co_await m_services.systemSettings->refreshIfPossible(token);
    if (!self) {
        co_return;
    }
    // What the store holds after a failed fetch is the cache or the defaults: shown, but not
    // offered for saving over the server's values.
    copyFromStore(true);
    // Has to follow the copy: the values just written become the state that edits are compared
    // with, and do not count as unsaved work themselves.
    m_form->takeAsLoaded();
    // A failed refresh also withdraws an earlier permission to save, because the form may now hold
    // cached values.
    m_loaded = fresh;
    if (!fresh) {
        m_requests.error = u"The current settings could not be loaded from the server. Refresh "
                           u"before saving."_s;
    }
}

QCoro::Task<> SystemConfigPage::reload()
{
    ScreenGuard self(this);
    // The screen can close while the question is open, so the guard is read after the answer and
    // before load() touches any member.
    if (co_await m_form->mayReplace(u"Refresh with work not saved?"_s, u"Refresh"_s) && self) {
        co_await load();
    }
}

QCoro::Task<> SystemConfigPage::save()
{
    // A second save cannot overlap the first, and the loaded check holds here as well, whatever
    // state the button is in.
    if (m_saving || !m_loaded) {
        co_return;
    }
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        co_return;
    }
    // Collected before the wait. The texts are needed again afterwards, to tell which fields were
    // edited while the request was out.
    SystemSettingsSnapshot values;
    values.pagerAlertsEnabled = m_pagerAlerts->isChecked();
    values.chatEnabled = m_chat->isChecked();
    values.adEnabled = m_ad->isChecked();
    values.adText = m_adText->text().trimmed();
    values.adUrl = m_adUrl->text().trimmed();
    values.adLoginEnabled = m_adLogin->isChecked();
    values.adLoginText = m_adLoginText->text().trimmed();
    values.adLoginUrl = m_adLoginUrl->text().trimmed();
    values.adSplashEnabled = m_adSplash->isChecked();
    values.adSplashText = m_adSplashText->text().trimmed();
    values.adSplashUrl = m_adSplashUrl->text().trimmed();

    m_requests.error.reset();
    m_requests.message.reset();
    // Set before the link check, so that a rejected link is reported by the Save button too.
    m_outcomeOfSave = true;
    if (auto problem = SystemConfigRules::linkProblem(values)) {
        m_requests.error = *problem;
        render();
        co_return;
    }
    // Nothing is left for the busy scope to clear: the old error and message were reset above,
    // ahead of the link check.
    const auto busy = m_requests.busy(m_saving, AdminRequests::Clears::Nothing);
    if (co_await m_requests.attempt(m_services.systemSettings->save(values, token))) {
        // What was changed while the save was out was not sent: it stays in the form, as its
        // work, where the texts as stored take the place of the others.
        const QList<std::pair<QLineEdit*, QString>> sentTexts{{m_adText, values.adText},
                                                              {m_adUrl, values.adUrl},
                                                              {m_adLoginText, values.adLoginText},
                                                              {m_adLoginUrl, values.adLoginUrl},
                                                              {m_adSplashText, values.adSplashText},
                                                              {m_adSplashUrl, values.adSplashUrl}};
        QList<std::pair<QLineEdit*, QString>> typedSince;
        for (const auto& [edit, sent] : sentTexts) {
            // The comparison ignores outer spaces, as the sent value was trimmed: after sending
            // "Sale", a field with "Sale " counts as unchanged, while "Sale now" is kept exactly
            // as typed.
            if (edit->text().trimmed() != sent) {
                typedSince.append({edit, edit->text()});
            }
        }
        m_form->takeAsSaved();
        copyFromStore(false);
        // The order matters. The stored texts first become the loaded state of each field, and
        // only then do the later edits go back in, so they differ from it and remain unsaved work.
        // Restored earlier, they would be taken for stored values.
        for (const auto& field : sentTexts) {
            m_form->takeAsLoaded(field.first, field.first->text());
        }
        for (const auto& [edit, typed] : typedSince) {
            edit->setText(typed);
        }
        // Comes after the edits are restored, since the change handler set up in buildForm()
        // removes a message it finds while the form has changes.
        m_requests.message = u"Saved."_s;
    }
}

// Registers factories, so a page is built only when its factory is called. Each page is created
// without a parent here, which leaves its ownership to the caller. Three pages are filed under tab
// keys, the transcription review under a page key.
void registerAdminToolPages(PageRegistry& pages)
{
    pages.add(TabKeys::systemConfig,
              [](const PageContext& c) { return new SystemConfigPage(c.services); });
    pages.add(TabKeys::filterReport,
              [](const PageContext& c) { return new FilterReportPage(c.services); });
    pages.add(TabKeys::changeLog,
              [](const PageContext& c) { return new ChangeLogPage(c.services); });
    pages.add(PageKeys::transcriptionReview,
              [](const PageContext& c) { return new TranscriptionReviewPage(c.services); });
}
