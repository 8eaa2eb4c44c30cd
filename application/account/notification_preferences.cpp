/*
 * Shows and edits how alerts reach the user: email, SMS and quiet hours, with links to the
 * department and incident type filters. The constructor builds the cards once; after that,
 * handlers change m_prefs and call rebuild(), which copies the state into the widgets. Email and
 * quiet hours wait for the Save button, while the SMS switch saves by itself and may first ask for
 * consent in a dialog. Loading replaces m_prefs through applyRecord(), and a save merges the
 * server's answer back into it. Code that resumes after a dialog checks that the page still exists
 * before touching it.
 */
#include "account/notification_preferences.h"

#include "account/account_widgets.h"
#include "account/department_preferences.h"
#include "account/incident_type_preferences.h"
#include "backend/api_account.h"
#include "backend/system_settings_store.h"
#include "platform/errors.h"
#include "platform/preference_store.h"
#include "shell/app_services.h"
#include "ui/busy_indicator.h"
#include "ui/dialogs.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/progress_button.h"
#include "ui/reading_order.h"
#include "ui/screen_task.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {
QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    return textLabel(text, parent, {.weight = QFont::Bold});
}

// A card with a bold heading and a line under it.
Panel* card(const QString& title, QWidget* parent)
{
    auto* panel = accountPanel(title, parent);
    return panel;
}

// The desktop this build runs on: a Linux build telling of Windows misleads.
QString pushUnavailableText()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Push notifications are not available on Windows desktop");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Push notifications are not available on Linux desktop");
#else
    return QStringLiteral("Push notifications are not available on this desktop");
#endif
}

// A tick box whose text wraps at the width it gets: the consent sentences are longer than the
// dialog is wide, and a stock check box cuts them off at its edge.
class WrappingCheckBox : public QCheckBox {
public:
    WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    // Measures the text wrapped in the room right of the indicator. At width 200 with textLeft()
    // 24 the text wraps at 176; three lines of 16 pixels make 48, and the result is 50. The lower
    // bound of 1 keeps the rectangle valid when the width is smaller than the indicator, and the
    // height of 1 << 20 is there so that it does not limit the text.
    int heightForWidth(int width) const override
    {
        const QRect text = fontMetrics().boundingRect(
            QRect(0, 0, std::max(1, width - textLeft()), 1 << 20), Qt::TextWordWrap, this->text());
        return std::max(indicatorRect().height(), text.height()) + 2;
    }
    // The preferred width holds the whole text on one line; a narrower layout gets its height from
    // heightForWidth().
    QSize sizeHint() const override
    {
        const int width = textLeft() + fontMetrics().horizontalAdvance(text()) + 2;
        return {width, heightForWidth(width)};
    }
    // Lets a layout squeeze the box well below the length of its sentence, with the height already
    // worked out for that narrow width.
    QSize minimumSizeHint() const override
    {
        const int width = textLeft() + Metrics::em(this, 6);
        return {width, heightForWidth(width)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // A copy, because the indicator primitive fills the rectangle it is given and the full
        // option covers the whole widget.
        QStyleOptionButton indicator = option;
        indicator.rect = indicatorRect();
        painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        // Starts at the same textLeft() that heightForWidth() subtracts, so the text wraps where
        // it was measured. The top is one pixel down, which the 2 added to the height allows for;
        // change these together.
        const QRect textRect = rect().adjusted(textLeft(), 1, 0, 0);
        painter.drawText(textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            // The focus frame follows the wrapped text rather than the widget, widened by 2 pixels
            // on both sides.
            focus.rect =
                painter.boundingRect(textRect, Qt::TextWordWrap, text()).adjusted(-2, 0, 2, 0);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }
    // The stock test asks the style for a click area that knows nothing of the wrapped lines, so
    // the whole widget counts as the button.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    // Centres the indicator on the first line: with a font height of 20 and an indicator 14 high,
    // the top is 1 + 3 = 4. An indicator taller than the font gives a negative difference, which
    // is held at 0, so its top stays at 1.
    QRect indicatorRect() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        const int side = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
        const int high = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
        // Level with the first line of the text.
        return {0, 1 + std::max(0, (fontMetrics().height() - high) / 2), side, high};
    }
    // The single source for where the text begins; measuring and painting both use it.
    int textLeft() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        return indicatorRect().width() +
               style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
    }
};
} // namespace

NotificationPreferencesPage::NotificationPreferencesPage(AppServices services, QWidget* parent)
    : PreferencePage("delivery", QStringLiteral("Notifications"), std::move(services), parent)
{
    // Gives m_prefs starting values before rebuild() first reads it, since the account's record
    // arrives later. builtInConsent() goes through services(), which the base constructor has
    // already set up.
    m_prefs = DeliveryPrefs::created(builtInConsent());
    QWidget* column = this->column();

    // 1. header
    auto* header = card(QString(), column);
    auto* headerRow = new QHBoxLayout;
    headerRow->addWidget(new IconLabel(AccountIcons::Notifications, Theme::textPrimary(), 2.0), 0,
                         Qt::AlignTop);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->addWidget(sectionTitle(QStringLiteral("Notification Settings"), header));
    headerTexts->addWidget(subText(QStringLiteral("Delivery settings are saved to your account "
                                                  "and enforced by live alert routing."),
                                   header));
    headerRow->addLayout(headerTexts, 1);
    header->bodyLayout()->addLayout(headerRow);
    addWidget(header);

    // 2. push status
    auto* push = card(QStringLiteral("Push Status"), column);
    auto* pushRow = new QHBoxLayout;
    pushRow->addWidget(new IconLabel(AccountIcons::Desktop, Theme::textPrimary(), 1.4));
    pushRow->addWidget(sectionTitle(pushUnavailableText(), push), 1);
    push->bodyLayout()->addLayout(pushRow);
    // Filled and shown by rebuild() once loadLocal() has found a token.
    m_tokenLine = subText(QString(), push);
    m_tokenLine->hide();
    push->bodyLayout()->addWidget(m_tokenLine);
    auto* sync = new QPushButton(IconFont::icon(AccountIcons::Bell, Theme::textDimmed()),
                                 QStringLiteral("Request/Sync Push"), push);
    sync->setEnabled(false);
    push->bodyLayout()->addWidget(sync, 0, Qt::AlignLeft);
    addWidget(push);

    // 3. delivery
    auto* delivery = card(QStringLiteral("Delivery"), column);
    delivery->bodyLayout()->addWidget(subText(
        QStringLiteral("Push alerts are always enabled. Use Quiet Hours and your department and "
                       "alert-type preferences to control which alerts reach you."),
        delivery));
    m_deliveryLoading = new QWidget(delivery);
    // While the record loads the keyboard waits here, where the switches will be: the page
    // opens at its first stop, not past the switches yet to show.
    m_deliveryLoading->setFocusPolicy(Qt::StrongFocus);
    m_deliveryLoading->setAccessibleName(QStringLiteral("Loading account delivery preferences"));
    auto* loadingRow = new QHBoxLayout(m_deliveryLoading);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->addWidget(new BusyIndicator(2, 0.3, m_deliveryLoading));
    loadingRow->addWidget(
        textLabel(QStringLiteral("Loading account delivery preferences…"), m_deliveryLoading), 1);
    delivery->bodyLayout()->addWidget(m_deliveryLoading);
    // Both switches and their note share one container, so rebuild() can swap them for the loading
    // line in one step.
    m_deliverySwitches = new QWidget(delivery);
    auto* switches = new QVBoxLayout(m_deliverySwitches);
    switches->setContentsMargins(0, 0, 0, 0);
    m_email = new SwitchTile(QStringLiteral("Email Alerts"), QString(), m_deliverySwitches);
    connect(m_email, &SwitchTile::clicked, this, [this](bool on) {
        m_prefs.sendEmail = on;
        rebuild();
    });
    m_sms = new SwitchTile(QStringLiteral("SMS Alerts"), QString(), m_deliverySwitches);
    // Unlike email, this runs as a task: switching on may wait for the consent dialog, and the
    // result is saved straight away.
    connect(m_sms, &SwitchTile::clicked, this, [this](bool on) {
        launch(
            this, [this, on] { return handleSmsToggleChanged(on); }, "[delivery sms]");
    });
    switches->addWidget(m_email);
    switches->addWidget(m_sms);
    switches->addWidget(subText(QStringLiteral("Email/SMS toggles are saved to your account and "
                                               "control server-side delivery."),
                                m_deliverySwitches));
    delivery->bodyLayout()->addWidget(m_deliverySwitches);
    addWidget(delivery);

    // 4. quiet hours
    auto* quiet = card(QString(), column);
    m_quiet = new SwitchTile(
        QStringLiteral("Quiet Hours"),
        QStringLiteral("Quiet hours are saved to your account and enforced by live alert routing."),
        quiet);
    connect(m_quiet, &SwitchTile::clicked, this, [this](bool on) {
        m_prefs.quietHoursEnabled = on;
        rebuild();
    });
    quiet->bodyLayout()->addWidget(m_quiet);
    m_times = new QWidget(quiet);
    // The times keep their room while quiet hours are off: switching them on or off moves no
    // row or button under the pointer.
    QSizePolicy timesRoom = m_times->sizePolicy();
    timesRoom.setRetainSizeWhenHidden(true);
    m_times->setSizePolicy(timesRoom);
    auto* timesRow = new QHBoxLayout(m_times);
    timesRow->setContentsMargins(0, 0, 0, 0);
    m_start = new QPushButton(m_times);
    m_end = new QPushButton(m_times);
    // pickTime() gets the current time and a setter, so one dialog serves both ends of the quiet
    // hours.
    connect(m_start, &QPushButton::clicked, this, [this] {
        launch(
            this,
            [this] {
                return pickTime(m_prefs.quietStart,
                                [this](TimeOfDay t) { m_prefs.quietStart = t; });
            },
            "[delivery start]");
    });
    connect(m_end, &QPushButton::clicked, this, [this] {
        launch(
            this,
            [this] {
                return pickTime(m_prefs.quietEnd, [this](TimeOfDay t) { m_prefs.quietEnd = t; });
            },
            "[delivery end]");
    });
    timesRow->addWidget(m_start, 1);
    timesRow->addWidget(m_end, 1);
    quiet->bodyLayout()->addWidget(m_times);
    addWidget(quiet);

    // 5. alert filters
    auto* filters = card(QStringLiteral("Alert Filters"), column);
    auto* departments = new LinkRow(AccountIcons::Business, QStringLiteral("Department Filters"),
                                    QString(), AccountIcons::ChevronRight, filters);
    connect(departments, &QAbstractButton::clicked, this, [this] {
        if (Navigator* nav = navigator()) {
            // Inside this constructor the plain name services means the parameter, which was moved
            // into the base; this-> reaches the accessor instead.
            nav->push(new DepartmentPreferencesPage(this->services()));
        }
    });
    auto* types = new LinkRow(AccountIcons::Category, QStringLiteral("Incident Type Filters"),
                              QString(), AccountIcons::ChevronRight, filters);
    connect(types, &QAbstractButton::clicked, this, [this] {
        if (Navigator* nav = navigator()) {
            nav->push(new IncidentTypePreferencesPage(this->services()));
        }
    });
    filters->bodyLayout()->addWidget(departments);
    filters->bodyLayout()->addWidget(types);
    filters->bodyLayout()->addWidget(subText(QStringLiteral("These filters control what incidents "
                                                            "you receive, including push targets "
                                                            "on the server."),
                                             filters));
    addWidget(filters);

    // 6. push diagnostics
    auto* diagnostics = card(QStringLiteral("Push Diagnostics"), column);
    diagnostics->bodyLayout()->addWidget(
        subText(QStringLiteral("Push diagnostics are only available on Android and iOS devices."),
                diagnostics));
    auto* notAvailable = new QPushButton(QStringLiteral("Not Available"), diagnostics);
    notAvailable->setEnabled(false);
    diagnostics->bodyLayout()->addWidget(notAvailable, 0, Qt::AlignLeft);
    addWidget(diagnostics);

    m_messageLine = new FilterBanner(false);
    m_errorLine = new FilterBanner(true);
    addActionMessages({m_messageLine, m_errorLine});
    m_save = new ProgressButton(QStringLiteral("Save"));
    m_save->setProperty("nelvoRole", QStringLiteral("primary"));
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return saveRemote(); }, "[delivery save]");
    });
    addAction(m_save);

    // rebuild() touches widgets from several cards as well as the message lines and the Save
    // button, so it must come after they have been created. loadLocal() calls it again for the
    // token line.
    rebuild();
    loadLocal();
    launch(
        this, [this] { return warmSystemSettings(); }, taskTag("settings").constData());
    loadRecord();
}

// Does its work in the rebuild() that first sees m_loading false while the loading line still has
// the focus. Once that line is hidden it no longer has the focus, so later calls return early and
// do not pull the keyboard away from where the user has gone.
void NotificationPreferencesPage::openAtFirstStop()
{
    // The keyboard waited on the loading line, where the switches now show: it goes on to the
    // first of them, rather than round to the next control (the row further down, where a
    // space typed at once opens another page).
    if (m_loading || !m_deliveryLoading->hasFocus()) {
        return;
    }
    for (QWidget* stop : ReadingOrder::tabStops(column())) {
        // The loading line is still visible at this moment and can itself be among the stops, so
        // it is passed over.
        if (stop != m_deliveryLoading) {
            stop->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

QString NotificationPreferencesPage::shortTime(TimeOfDay time)
{
    // Some locales' short form carries seconds, which quiet hours do not have.
    QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    // For example, "HH:mm:ss" becomes "HH:mm", so 22:05 shows without a trailing ":00".
    format.remove(QStringLiteral(":ss"));
    return QLocale::system().toString(QTime(time.hour, time.minute), format);
}

void NotificationPreferencesPage::loadLocal()
{
    const QString token =
        services().prefs->getString(QStringLiteral("QUARN_PUSH_TOKEN")).value_or(QString());
    // The page keeps just the masked form; a token missing from the store goes in as an empty
    // string.
    m_pushToken = DeliveryRules::maskToken(token);
    rebuild();
}

QCoro::Task<void> NotificationPreferencesPage::warmSystemSettings()
{
    // Nothing here reads the settings; opening the screen only keeps the shared store fresh.
    // The store outlives the page.
    SystemSettingsStore* settings = services().systemSettings;
    // Taken before the first wait: the page may be closed by the time the task resumes, and from
    // there on it uses only its own locals.
    const QString token = services().sessionToken();
    co_await settings->loadCached();
    // Without a session token the cached settings are still loaded, but no refresh is attempted.
    if (!token.isEmpty()) {
        co_await settings->refreshIfPossible(token);
    }
}

QCoro::Task<QList<Json>> NotificationPreferencesPage::fetchRecord(QString token)
{
    const Json record = co_await Api::prefsDeliveryGet(token);
    co_return QList<Json>{record};
}

void NotificationPreferencesPage::applyRecord(const QList<Json>& replies)
{
    // value(0) yields a default Json instead of failing if the list is empty. The current m_prefs
    // is passed in as well, so it must already hold values, as the constructor ensures.
    m_prefs = DeliveryPrefs::fromLoaded(replies.value(0), m_prefs, builtInConsent());
}

QCoro::Task<PreferencePage::Apply> NotificationPreferencesPage::sendRecord(QString token)
{
    const Json body = m_prefs.toJson();
    const Json answer = co_await Api::prefsDeliverySet(body, token);
    // Nothing after the wait touches the page directly; the merge is handed back as a function for
    // the base page to run. It merges into m_prefs as it stands at that moment, not as it was when
    // sent.
    co_return [this, answer] { m_prefs = m_prefs.mergedWithSaved(answer, builtInConsent()); };
}

QCoro::Task<void> NotificationPreferencesPage::saveRemote()
{
    // Before the record has loaded, m_prefs holds starting values, and saving them would overwrite
    // the account's own choices. The second condition turns away a save while another is running.
    if (m_saving || !m_loaded) {
        co_return;
    }
    co_await saveRecord(false);
}

QCoro::Task<void> NotificationPreferencesPage::handleSmsToggleChanged(bool on)
{
    if (m_saving || !m_loaded) {
        // The click is refused, so the switch is set back to m_prefs.sendSms whatever the click
        // left on it.
        rebuild();
        co_return;
    }
    // Switching off also withdraws both consent flags, so switching on again goes through the
    // dialog. The voice choice is left as it was.
    if (!on) {
        m_prefs.sendSms = false;
        m_prefs.smsConsentGranted = false;
        m_prefs.smsTermsAcknowledged = false;
        rebuild();
        co_await saveRemote();
        co_return;
    }
    // Both steps of the consent must be on record; one flag alone asks again.
    if (m_prefs.hasFullSmsConsent()) {
        m_prefs.sendSms = true;
        rebuild();
        co_await saveRemote();
        co_return;
    }
    // Set up before the wait, because the page can be destroyed while the dialog is open; members
    // must not be used until the guard has been checked.
    ScreenGuard self(this);
    const bool consented = co_await showSmsConsentDialog();
    if (!self) {
        co_return;
    }
    // A refusal changes nothing on the account: there is no save, and rebuild() returns the switch
    // to off.
    if (!consented) {
        m_prefs.sendSms = false;
        rebuild();
        co_return;
    }
    // The flags and the consent wording are set together before the save, so they reach the server
    // in one record. The wording comes from the same function that supplied the text in the
    // dialog.
    m_prefs.smsConsentGranted = true;
    m_prefs.smsTermsAcknowledged = true;
    m_prefs.consentText = builtInConsent();
    m_prefs.sendSms = true;
    rebuild();
    co_await saveRemote();
}

// Returns true only when Continue is pressed with both boxes ticked. It does not set the consent
// flags itself; that is left to handleSmsToggleChanged().
QCoro::Task<bool> NotificationPreferencesPage::showSmsConsentDialog()
{
    auto* dialog = new Dialog(this, QStringLiteral("Enable SMS Alerts"));
    dialog->setDismissible(false);
    auto* content = new QWidget;
    auto* box = new QVBoxLayout(content);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(textLabel(
        QStringLiteral("Two confirmations are required before SMS alerts can be enabled."),
        content));
    auto* consent = new WrappingCheckBox(
        QStringLiteral("I consent to receive SMS alerts from %1.").arg(operatorName()), content);
    consent->setObjectName(QStringLiteral("smsConsent"));
    box->addWidget(consent);
    QLabel* consentText = subText(builtInConsent(), content);
    consentText->setContentsMargins(Metrics::em(this, 1.6), 0, 0, 0);
    box->addWidget(consentText);
    auto* terms = new WrappingCheckBox(QStringLiteral("I understand message frequency varies, "
                                                      "message and data rates may apply, and I "
                                                      "can reply STOP to opt out."),
                                       content);
    terms->setObjectName(QStringLiteral("smsTerms"));
    box->addWidget(terms);
    auto* voice = new SwitchTile(
        QStringLiteral("I want emergency voice notifications when available."),
        QStringLiteral("This is optional and is stored separately from standard SMS alerts."),
        content);
    voice->setObjectName(QStringLiteral("smsVoice"));
    // Starts from the stored choice and stays optional: Continue does not require it.
    voice->setChecked(m_prefs.voiceOptIn);
    box->addWidget(voice);
    QLabel* problem = statusLine(Theme::error(), content);
    problem->setObjectName(QStringLiteral("smsConsentError"));
    // Its room is kept while it is empty, so the dialog does not move when it appears.
    problem->setMinimumHeight(2 * problem->fontMetrics().lineSpacing());
    QSizePolicy keepsRoom = problem->sizePolicy();
    keepsRoom.setRetainSizeWhenHidden(true);
    problem->setSizePolicy(keepsRoom);
    box->addWidget(problem);
    const auto clearProblem = [problem] { setStatusText(problem, std::nullopt); };
    // The label is also the context object, so these connections end with it and the lambda cannot
    // run on a deleted label.
    connect(consent, &QCheckBox::toggled, problem, clearProblem);
    connect(terms, &QCheckBox::toggled, problem, clearProblem);
    dialog->setContent(content);
    dialog->addButton(QStringLiteral("Cancel"), Dialog::ButtonRole::Text, QVariant(false));
    // The button's function may be called after the page has gone, so it holds a pointer that
    // turns null by itself.
    QPointer<NotificationPreferencesPage> page(this);
    dialog->addButton(QStringLiteral("Continue"), Dialog::ButtonRole::Primary,
                      [dialog, consent, terms, voice, problem, page] {
                          if (!consent->isChecked() || !terms->isChecked()) {
                              // Returning without finish() keeps the dialog open, with the ticks
                              // as they are, and scrolls to the message.
                              setStatusText(problem,
                                            QStringLiteral("Both SMS confirmations are required "
                                                           "before alerts can be enabled."));
                              dialog->showInView(problem);
                              return;
                          }
                          if (page) {
                              // Written before the dialog finishes, so the save that follows the
                              // consent includes it. Cancel never gets here and leaves the stored
                              // choice alone.
                              page->m_prefs.voiceOptIn = voice->isChecked();
                          }
                          dialog->finish(QVariant(true));
                      });
    const QVariant answer = co_await dialog->exec();
    // An answer without a value counts as a refusal, just like Cancel.
    co_return answer.isValid() && answer.toBool();
}

// The setter is taken by value, so the coroutine keeps its own copy while the dialog is open.
// Cancel yields an invalid value and leaves the time alone; choosing 22:30 calls the setter with
// hour 22 and minute 30. The change stays on the page until Save.
QCoro::Task<void> NotificationPreferencesPage::pickTime(TimeOfDay initial,
                                                        std::function<void(TimeOfDay)> action)
{
    auto* dialog = new Dialog(this, QStringLiteral("Select time"));
    auto* edit = new QTimeEdit(QTime(initial.hour, initial.minute));
    // The same format as shortTime(), so the field and the Start and End buttons show a time
    // alike.
    edit->setDisplayFormat(
        QLocale::system().timeFormat(QLocale::ShortFormat).remove(QStringLiteral(":ss")));
    edit->setObjectName(QStringLiteral("quietTimeEdit"));
    dialog->setContent(edit);
    dialog->addButton(QStringLiteral("Cancel"), Dialog::ButtonRole::Text, QVariant());
    dialog->addButton(QStringLiteral("OK"), Dialog::ButtonRole::Primary,
                      [dialog, edit] { dialog->finish(QVariant(edit->time())); });
    ScreenGuard self(this);
    const QVariant answer = co_await dialog->exec();
    // The setter writes to the page, so the guard has to be checked before it is called.
    if (!answer.isValid() || !self) {
        co_return;
    }
    const QTime time = answer.toTime();
    action(TimeOfDay{time.hour(), time.minute()});
    rebuild();
}

void NotificationPreferencesPage::rebuild()
{
    // The controls stay locked until there is a loaded record to edit, and again during a save,
    // whose answer is merged into m_prefs.
    const bool editable = m_loaded && !m_saving;
    m_tokenLine->setText(QStringLiteral("FCM token: ") + m_pushToken);
    m_tokenLine->setVisible(!m_pushToken.isEmpty());
    // The switches show before the loading line hides, so that the keyboard on it has where to
    // go (openAtFirstStop).
    m_deliverySwitches->setVisible(!m_loading);
    m_email->setChecked(m_prefs.sendEmail);
    m_sms->setChecked(m_prefs.sendSms);
    m_quiet->setChecked(m_prefs.quietHoursEnabled);
    m_email->setEnabled(editable);
    m_sms->setEnabled(editable);
    m_quiet->setEnabled(editable);
    m_times->setVisible(m_prefs.quietHoursEnabled);
    m_start->setText(QStringLiteral("Start: ") + shortTime(m_prefs.quietStart));
    m_end->setText(QStringLiteral("End: ") + shortTime(m_prefs.quietEnd));
    m_start->setEnabled(editable);
    m_end->setEnabled(editable);
    m_messageLine->setText(m_message);
    m_errorLine->setText(m_error);
    m_save->setText(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    m_save->setIcon(m_saving ? QIcon() : IconFont::icon(AccountIcons::Save, Qt::black));
    m_save->setBusy(m_saving);
    // Depends on loading alone; a click that comes through during a save is turned away by
    // saveRemote().
    m_save->setEnabled(m_loaded);
    // Must run before the next line: hiding a focused widget makes Qt move the focus on by itself,
    // and openAtFirstStop() would then find nothing to do.
    openAtFirstStop();
    m_deliveryLoading->setVisible(m_loading);
}

QString NotificationPreferencesPage::operatorName() const
{
    // Dereferences the deployments pointer, so it must be set before the page is created; the
    // constructor already depends on it through builtInConsent().
    return DeliveryRules::operatorName(*services().deployments);
}

QString NotificationPreferencesPage::builtInConsent() const
{
    // Built afresh on each call, so the wording follows the operator name in use at that time.
    return DeliveryRules::builtInConsentText(operatorName());
}
