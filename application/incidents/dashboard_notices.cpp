/*
 * Lets an administrator add and delete the dashboard's important notices. The dialog's widgets
 * write each change into a shared form; pressing Add emits the moment of the press, which
 * addNotice() hands to a separate sendNotice() task that sends the form and ends the dialog on
 * success. Deletion sends its request without a dialog. Both put their outcome into the page's
 * m_notices, m_noticesOutdated or m_error and then call render(). The page may be destroyed while
 * a request runs, so the guard is tested before its members are touched again.
 */
#include "incidents/dashboard_notices.h"

#include "backend/api_reports.h"
#include "backend/app_session.h"
#include "incidents/dashboard.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "ui/banner.h"
#include "ui/chip.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/screen_task.h"
#include "ui/switch.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

const QList<NoticeForm::Choice>& NoticeForm::severities()
{
    // The first entry must match the form's default severity: the menu shows it from the start,
    // and the form hears only of later changes.
    static const QList<Choice> list{
        {u"Info"_s, u"info"_s}, {u"Warning"_s, u"warning"_s}, {u"Critical"_s, u"critical"_s}};
    return list;
}

const QList<NoticeForm::Choice>& NoticeForm::types()
{
    // As with the severities, the first entry has to be the form's default type.
    static const QList<Choice> list{{u"System Notice"_s, u"system"_s},
                                    {u"Missing Person"_s, u"missing_person"_s},
                                    {u"Amber Alert"_s, u"amber_alert"_s},
                                    {u"Weather Alert"_s, u"weather"_s},
                                    {u"Miscellaneous"_s, u"misc"_s}};
    return list;
}

const QList<NoticeForm::Expiry>& NoticeForm::expiries()
{
    // Six hours must stay in this list, because the form starts with it and the chips select their
    // initial choice by that number.
    static const QList<Expiry> list{
        {u"1h"_s, 1}, {u"6h"_s, 6}, {u"12h"_s, 12}, {u"24h"_s, 24}, {u"3d"_s, 72}};
    return list;
}

void NoticeForm::setSeverity(const QString& value)
{
    severity = value.isEmpty() ? u"info"_s : value;
}

void NoticeForm::setType(const QString& value)
{
    type = value.isEmpty() ? u"system"_s : value;
}

std::optional<QString> NoticeForm::expiresAt(const QDateTime& closedAt) const
{
    if (!expiration) {
        return std::nullopt;
    }
    // The caller passes the moment Add was pressed, so a slow request does not push the expiry
    // back. Pressed at 23:00 in a zone two hours ahead of UTC with 6 hours chosen, this gives
    // 03:00 UTC the next day.
    return closedAt.toUTC().addSecs(qint64(hours) * 3600).toString(Qt::ISODateWithMs);
}

namespace {
QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    return textLabel(text, parent, {.wrap = false});
}

QComboBox* menu(const QList<NoticeForm::Choice>& choices, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    for (const auto& choice : choices) {
        // The value travels as item data, so the handlers read it with currentData() and never
        // depend on the visible label.
        box->addItem(choice.label, choice.value);
    }
    return box;
}
} // namespace

NoticeDialog::NoticeDialog(QWidget* context) : Dialog(context, u"Add Notice"_s)
{
    // The values live beside the dialog's widgets, which set them as the user changes them.
    const std::shared_ptr<NoticeForm> form = m_form;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Metrics::em(content, 0.4));

    layout->addWidget(fieldLabel(u"Title"_s, content));
    auto* title = new QLineEdit(content);
    title->setAccessibleName(u"Title"_s);
    layout->addWidget(title);
    // The handlers hold their own reference to the form and use the content widget as context, so
    // the form outlives them and they end with the widget.
    QObject::connect(title, &QLineEdit::textChanged, content,
                     [form](const QString& text) { form->title = text; });

    layout->addWidget(fieldLabel(u"Message"_s, content));
    auto* message = new QPlainTextEdit(content);
    message->setAccessibleName(u"Message"_s);
    // Tab moves on to the next field instead of typing a tab into the message.
    message->setTabChangesFocus(true);
    message->setFixedHeight(QFontMetrics(message->font()).lineSpacing() * 4 +
                            Metrics::em(content, 0.8));
    layout->addWidget(message);
    // This signal carries no text, unlike the line edit's, so the handler reads it back from the
    // widget.
    QObject::connect(message, &QPlainTextEdit::textChanged, content,
                     [form, message] { form->message = message->toPlainText(); });

    layout->addWidget(fieldLabel(u"Severity"_s, content));
    QComboBox* severity = menu(NoticeForm::severities(), content);
    severity->setAccessibleName(u"Severity"_s);
    layout->addWidget(severity);
    QObject::connect(severity, &QComboBox::currentIndexChanged, content,
                     [form, severity] { form->setSeverity(severity->currentData().toString()); });

    layout->addWidget(fieldLabel(u"Type"_s, content));
    QComboBox* type = menu(NoticeForm::types(), content);
    type->setAccessibleName(u"Type"_s);
    layout->addWidget(type);
    QObject::connect(type, &QComboBox::currentIndexChanged, content,
                     [form, type] { form->setType(type->currentData().toString()); });

    auto* expiration = new SwitchTile(u"Expiration"_s, u"Auto-hide after preset time"_s, content);
    layout->addWidget(expiration);
    auto* chips = new ChoiceChipRow(content);
    QList<ChoiceChipRow::Choice> chipChoices;
    for (const auto& expiry : NoticeForm::expiries()) {
        chipChoices.append({QString::number(expiry.hours), expiry.label});
    }
    chips->setChoices(chipChoices, QString::number(form->hours));
    // Matches the form, where expiration starts off. Hiding the chips leaves the hours alone, so
    // switching off and on again keeps the earlier choice.
    chips->setVisible(false);
    layout->addWidget(chips);
    QObject::connect(expiration, &SwitchTile::clicked, content, [form, chips](bool on) {
        form->expiration = on;
        chips->setVisible(on);
    });
    QObject::connect(chips, &ChoiceChipRow::selected, content, [form, chips](const QString& key) {
        form->hours = key.toInt();
        chips->setSelectedKey(key);
    });

    m_failure = new Banner(Banner::Kind::Error, QString(), content);
    m_failure->setVisible(false);
    layout->addWidget(m_failure);

    setContent(content);
    addButton(u"Cancel"_s, Dialog::ButtonRole::Text, QVariant(false));
    m_add = addButton(u"Add"_s, Dialog::ButtonRole::Primary, [this] {
        // A press that still arrives while a send is running is dropped, so the same notice is not
        // sent twice.
        if (m_add->isEnabled()) {
            Q_EMIT addPressed(Clock::now());
        }
    });
    // Wide enough for "Adding…" from the start: the words of the send, and the card keeping the
    // widest its buttons have been, would move Cancel and Add for good at the first press.
    m_add->ensurePolished();
    m_add->setText(u"Adding…"_s);
    m_add->setMinimumWidth(m_add->sizeHint().width());
    m_add->setText(u"Add"_s);
}

void NoticeDialog::setSending(bool sending)
{
    m_add->setEnabled(!sending);
    m_add->setText(sending ? u"Adding…"_s : u"Add"_s);
}

// An empty text hides the banner, which is how sendNotice() clears the failure of the previous
// attempt.
void NoticeDialog::showFailure(const QString& text)
{
    m_failure->setText(text);
    m_failure->setVisible(!text.isEmpty());
}

// Empty when nobody is signed in or the user has no admin token.
QString DashboardPage::adminToken() const
{
    const auto& user = m_services.session->user();
    return user ? JsonRead::trim(user->adminToken.value_or(QString())) : QString();
}

QCoro::Task<void> DashboardPage::addNotice()
{
    ScreenGuard self(this);
    auto* dialog = new NoticeDialog(this);
    QPointer<NoticeDialog> open(dialog);
    // The dialog is captured through a QPointer because the send runs as its own task, alongside
    // the exec() awaited below, and may find the dialog already gone.
    connect(dialog, &NoticeDialog::addPressed, this, [this, open](const QDateTime& at) {
        launch(
            this, [this, open, at] { return sendNotice(open, at); }, "[dashboard add notice]");
    });
    // The result is not needed: a successful send has already updated the page itself.
    co_await dialog->exec();
}

// Both parameters are taken by value, since the coroutine uses them after the caller's lambda has
// returned.
QCoro::Task<void> DashboardPage::sendNotice(QPointer<NoticeDialog> dialog, QDateTime pressedAt)
{
    ScreenGuard self(this);
    if (!dialog || dialog->isFinished()) {
        co_return;
    }
    // A copy, because the fields stay editable during the request and the dialog may disappear
    // before it ends.
    const NoticeForm form = dialog->form();
    dialog->setSending(true);
    dialog->showFailure(QString());
    const QString token = adminToken();
    try {
        const auto notices = co_await Api::adminAddNotice(
            token, JsonRead::trim(form.title), JsonRead::trim(form.message), form.severity,
            form.type, form.expiresAt(pressedAt));
        if (!self) {
            co_return;
        }
        // A reply without a list still means the add went through. The old notices then stay on
        // display and are flagged as outdated.
        if (notices) {
            m_notices = *notices;
        }
        m_noticesOutdated = !notices;
        if (dialog) {
            dialog->finish(QVariant(true));
        }
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        // The typed notice is still there to be sent again; a dialog closed meanwhile leaves
        // the failure to the banner.
        if (dialog && !dialog->isFinished()) {
            // Allows another attempt. Returning here skips render(), as nothing on the page has
            // changed.
            dialog->setSending(false);
            dialog->showFailure(displayText(e));
            co_return;
        }
        m_error = displayText(e);
    }
    render();
}

// The notice is copied into the coroutine, so its id stays valid even if the list it came from is
// replaced meanwhile.
QCoro::Task<void> DashboardPage::deleteNotice(ImportantNotice notice)
{
    ScreenGuard self(this);
    const QString token = adminToken();
    try {
        const auto notices = co_await Api::adminDeleteNotice(token, notice.id);
        if (!self) {
            co_return;
        }
        if (notices) {
            m_notices = *notices;
        }
        m_noticesOutdated = !notices;
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        // There is no dialog to hold the message, so a failed delete reports through the page's
        // error and leaves the notices and their outdated flag as they were.
        m_error = displayText(e);
    }
    render();
}
