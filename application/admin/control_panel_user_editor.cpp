// The user editor of the Control Panel: the form of the selected account and its save, password
// reset and delete.
#include "admin/agencies_admin.h"
#include "admin/applications.h"
#include "admin/approvals_widgets.h"
#include "admin/control_panel.h"
#include "admin/control_panel_filter_pickers.h"
#include "admin/tone_review.h"
#include "backend/api_admin.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/plain_text.h"
#include "platform/redact.h"
#include "shell/page_registry.h"
#include "shell/tab_table.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/card_list.h"
#include "ui/dialogs.h"
#include "ui/form_field.h"
#include "ui/form_watch.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace ApprovalWidgets;
using namespace AdminUsers;
using namespace std::chrono_literals;

// Builds the form for one account and carries it through save, password reset and delete. m_editor
// holds the values being edited: controls write each user edit into it, and renderEditor() draws
// the controls back from it. The text fields are the exception, filled only when an account is
// bound, so that drawing never disturbs typing. m_form tracks work not saved, and its baseline is
// taken after each bind. The server actions are coroutines that ask first, hold their button busy,
// send, and then bring form or list up to date. buildEditor() has to run before the other methods,
// which use its widgets.
QWidget* ControlPanelPage::buildEditor()
{
    auto* box = new QWidget;
    auto* outer = new QVBoxLayout(box);
    m_editorHint = AdminKit::centredText(u"Select a user to edit, or tap New User."_s, box);
    outer->addWidget(m_editorHint, 1);

    m_editorCard = new QFrame(box);
    m_editorCard->setObjectName(u"editorCard"_s);
    m_editorCard->setStyleSheet(
        u"#editorCard { background: %1; border: 1px solid %2; border-radius: 10px; }"_s.arg(
            Theme::cardFill().name(QColor::HexArgb), Theme::cardBorder().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(m_editorCard);
    auto* head = new QHBoxLayout;
    m_heading = textLabel({}, Theme::textPrimary(), m_editorCard, true);
    m_busy = new BusyIndicator(2, 0.4, m_editorCard);
    head->addWidget(m_heading, 1);
    head->addWidget(m_busy);
    column->addLayout(head);
    // The filter options load when a user is picked: their loading and their failure share one
    // room kept under the heading, in view as the form opens (above the buttons it was below the
    // view of a short window), and either coming or going moves no control.
    m_filtersLoading = new Banner(Banner::Kind::Info, u"Loading filter options..."_s, box);
    m_filterErrorLabel = new Banner(Banner::Kind::Error, {}, box);
    m_filtersLoading->hide();
    m_filterErrorLabel->hide();
    Banner::addSharingRoom(column, {m_filterErrorLabel, m_filtersLoading});

    // Called only while buildEditor() runs, so it may capture the locals by reference; the slot
    // inside outlives the call and takes its captures by value.
    auto field = [&](const QString& label, void (AdminUserEditor::*set)(const QString&)) {
        auto* f = new FormField(label, m_editorCard);
        // textEdited reports only what the user types. The setText() calls of loadEditorFields()
        // and putBack() do not come through here.
        connect(f->lineEdit(), &QLineEdit::textEdited, this, [this, set](const QString& text) {
            // Read before the setter runs. Typing "ab" into an unchanged form draws the page at
            // "a", which makes Save available; once the editor is dirty, "b" only stores the text.
            const bool wasDirty = m_editor.isDirty();
            (m_editor.*set)(text);
            if (!wasDirty) {
                render();
            }
        });
        column->addWidget(f);
        return f;
    };
    m_loginField = field(u"Username / Login"_s, &AdminUserEditor::setLogin);
    m_realNameField = field(u"Real Name"_s, &AdminUserEditor::setRealName);
    m_emailField = field(u"Email"_s, &AdminUserEditor::setEmail);
    m_cellField = field(u"Cell Phone (email-to-text)"_s, &AdminUserEditor::setCell);
    m_passwordField = field(u"New Password (optional)"_s, &AdminUserEditor::setPassword);
    m_passwordField->lineEdit()->setEchoMode(QLineEdit::Password);
    for (auto* f : {m_emailField, m_cellField}) {
        f->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    }
    // Input method hints steer an on-screen keyboard and do not check the text; the hiding itself
    // comes from the echo mode.
    m_passwordField->lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText |
                                                     Qt::ImhSensitiveData);

    m_levelBox = new QComboBox;
    // Levels 1 to 5 sit at indexes 0 to 4. renderEditor() counts on this order when it selects
    // level minus 1.
    for (int level = 1; level <= 5; ++level) {
        m_levelBox->addItem(levelLabel(level), level);
    }
    // activated comes from a choice by the user, not from setCurrentIndex(), so the drawing in
    // renderEditor() cannot lead back into chooseLevel().
    connect(m_levelBox, &QComboBox::activated, this, [this](int index) {
        m_editor.chooseLevel(m_levelBox->itemData(index).toInt());
        render();
    });
    m_levelField = new FormField(m_levelBox, u"User Level"_s, m_editorCard);
    column->addWidget(m_levelField);

    auto tile = [&](const QString& title, const QString& subtitle,
                    std::function<void(bool)> apply) {
        auto* t = new SwitchTile(title, subtitle, m_editorCard);
        // The whole page is drawn after a switch because one value may show in several controls:
        // Allow Dispatching, for one, is drawn from the level.
        connect(t, &SwitchTile::clicked, this, [this, apply](bool on) {
            apply(on);
            render();
        });
        column->addWidget(t);
        return t;
    };
    m_navTile =
        tile(u"Can Navigate"_s, u"Levels 4/5 always have NAV. Levels 1/2/3 require approval."_s,
             [this](bool on) { m_editor.setCanNavigate(on); });
    m_emailTile = tile(u"Send Email Alerts"_s, {}, [this](bool on) { m_editor.setSendEmail(on); });
    m_voxTile = tile(u"Allow Voxlane Access"_s,
                     u"Level 5 only. Level 1 stays off by default. Levels 2+ are on by default, "
                     u"and this can explicitly allow or deny access."_s,
                     [this](bool on) { m_editor.setVoxlaneAccess(on); });
    m_premiumTile = tile(u"Premium Dispatcher"_s,
                         u"Use for dispatchers averaging 10 dispatches per week. Shows premium "
                         u"badge in reports/detail views."_s,
                         [this](bool on) { m_editor.setPremiumDispatcher(on); });
    m_dispatchTile = tile(u"Allow Dispatching"_s,
                          u"ON = level 2 (dispatcher trainee). OFF = level 1 (subscriber)."_s,
                          [this](bool on) { m_editor.setAllowDispatching(on); });

    m_deptRow = new PickerRow(u"Notification Departments"_s, m_editorCard);
    m_typeRow = new PickerRow(u"Notification Incident Types"_s, m_editorCard);
    column->addWidget(m_deptRow);
    column->addWidget(m_typeRow);
    auto* buttons = new QHBoxLayout;
    m_saveButton = filledButton(u"Save Changes"_s, Theme::info(), m_editorCard);
    // Drawn as unavailable while it only holds the keys after a save (see renderEditor).
    m_saveButton->setStyleSheet(
        m_saveButton->styleSheet() +
        u"QPushButton[nothingLeft=\"true\"] { background: %1; color: %2; }"_s.arg(
            Theme::withAlpha(Theme::info(), 0.3).name(QColor::HexArgb),
            Theme::withAlpha(Theme::onColor(Theme::info()), 0.45).name(QColor::HexArgb)));
    m_saveButton->installEventFilter(this);
    m_resetButton = new ProgressButton(u"Reset Password"_s, m_editorCard);
    connect(m_saveButton, &QPushButton::clicked, this, [this] {
        // Save can be enabled with nothing to save, to hold the keyboard focus, and a press then
        // must do nothing. A new user goes on even with no edit, since creating it is the work.
        if (!m_editor.isDirty() && !m_editor.isNew()) {
            return;
        }
        launch(
            this, [this] { return confirmAndSave(); }, "[admin save]");
    });
    connect(m_resetButton, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return resetPassword(); }, "[admin reset password]");
    });
    buttons->addWidget(m_saveButton, 1);
    buttons->addWidget(m_resetButton, 1);
    column->addLayout(buttons);
    m_deleteButton = new ProgressButton(u"Delete User"_s, m_editorCard);
    m_deleteButton->setStyleSheet(u"QPushButton { color: %1; border: 1px solid %1; "
                                  u"border-radius: 6px; padding: 6px; }"_s.arg(red().name()));
    connect(m_deleteButton, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return confirmDeleteUser(); }, "[admin delete]");
    });
    column->addWidget(m_deleteButton);
    // Under the last button: above them it moved Delete User down under the pointer.
    m_editorRefusal = new Banner(Banner::Kind::Error, {}, m_editorCard);
    m_editorRefusal->setKeepsRoom(false);
    m_editorRefusal->hide();
    column->addWidget(m_editorRefusal);
    outer->addWidget(m_editorCard);
    outer->addStretch(1);
    m_form = new FormWatch(this, {});
    m_form->watch(m_editorCard);
    // Departments and incident types are chosen in pickers and have no input in the card to watch,
    // so their current values are supplied through callbacks.
    m_form->watchValue([this] { return QVariant(m_editor.departments()); });
    m_form->watchValue([this] { return QVariant(m_editor.types()); });
    m_form->sentBy(m_saveButton);
    return box;
}
// The way an existing account gets into the form, from a card, a refreshed list or a save. The
// order counts: m_editor takes the row first, the fields and the drawing read from it, and the
// baseline comes last. Only saveCurrent() passes what was sent.
void ControlPanelPage::bindEditor(const AdminUserRow& row, const AdminSaveUserRequest* sent)
{
    // Compared before the bind replaces the selection. Binding user 7 over user 7 lets Save keep
    // the keys; going from user 7 to user 8, or from no selection, drops that.
    if (const auto& before = m_editor.selected(); !before || before->userId != row.userId) {
        m_saveHoldsKeys = false;
    }
    if (sent) {
        m_editor.bindSaved(row, *sent);
    } else {
        m_editor.bind(row);
    }
    m_filterError.reset();
    m_editorRefusal->hide();
    loadEditorFields();
    render();
    m_form->setWork(u"Your changes to %1 are not saved."_s.arg(PlainText::namedWithIdentity(
        row.effectiveLogin(), u"user #"_s + QString::number(row.userId))));
    // Taken once the fields are filled; any earlier, the loading itself would count as the user's
    // changes.
    m_form->takeAsLoaded();
}

void ControlPanelPage::beginNewUser()
{
    m_editor.beginNewUser();
    m_saveHoldsKeys = false;
    m_filterError.reset();
    loadEditorFields();
    m_requests.message = u"Creating a new user"_s;
    m_requests.error.reset();
    render();
    m_form->setWork(u"The new user has not been created."_s);
    m_form->takeAsLoaded();
    // Started without waiting for it: the empty form can be filled in while the filter options
    // load.
    launch(
        this, [this] { return loadFilterOptionsIfNeeded(); }, "[admin filters]");
}

QCoro::Task<> ControlPanelPage::openNewUser()
{
    ScreenGuard self(this);
    // The order of the two tests matters: self is looked at after the answer, because the page can
    // go away while the question is open.
    if (co_await m_form->mayReplace(u"Begin a new user with work not saved?"_s, u"New User"_s) &&
        self) {
        beginNewUser();
    }
}

// Pairs each text field with its setter, the same pairs that buildEditor() connects. A text field
// added there belongs here and in loadEditorFields() too, or what is typed into it during a save
// is lost when the answer is bound.
QList<std::pair<FormField*, ControlPanelPage::EditorText>> ControlPanelPage::textFields() const
{
    return {{m_loginField, &AdminUserEditor::setLogin},
            {m_realNameField, &AdminUserEditor::setRealName},
            {m_emailField, &AdminUserEditor::setEmail},
            {m_cellField, &AdminUserEditor::setCell},
            {m_passwordField, &AdminUserEditor::setPassword}};
}

// Has to be called before bindEditor(), which overwrites the fields and takes a new baseline.
QList<std::pair<FormField*, QString>> ControlPanelPage::typedSinceTheSave() const
{
    QList<std::pair<FormField*, QString>> typed;
    for (const auto& [field, set] : textFields()) {
        if (m_form->isChangedSinceSent(field->lineEdit())) {
            typed.append({field, field->lineEdit()->text()});
        }
    }
    return typed;
}

// Runs after bindEditor(), so the text put back stands against the saved baseline as work not
// saved. If login "unit7" was sent and the user typed on to "unit7b", the bind shows "unit7" and
// this restores "unit7b".
void ControlPanelPage::putBack(const QList<std::pair<FormField*, QString>>& typed)
{
    if (typed.isEmpty()) {
        return;
    }
    // The typed list carries no setters, so each field is looked up again among the pairs.
    for (const auto& [field, set] : textFields()) {
        for (const auto& [typedInto, text] : typed) {
            if (typedInto == field) {
                // setText() does not emit textEdited, so the setter is called as well; without it
                // the field would show text that m_editor lacks and the next save would not send
                // it.
                field->lineEdit()->setText(text);
                (m_editor.*set)(text);
            }
        }
    }
    render();
}

void ControlPanelPage::loadEditorFields()
{
    m_loginField->lineEdit()->setText(m_editor.login);
    m_realNameField->lineEdit()->setText(m_editor.realName);
    m_emailField->lineEdit()->setText(m_editor.email);
    m_cellField->lineEdit()->setText(m_editor.cell);
    // The password is never filled from the account: the field starts empty at each bind, and a
    // typed password does not carry over to the next user.
    m_passwordField->lineEdit()->clear();
}

QCoro::Task<> ControlPanelPage::confirmAndSave()
{
    if (!m_editor.hasSelection()) {
        co_return;
    }
    ScreenGuard self(this);
    Dialogs::Confirm question;
    if (m_editor.isNew()) {
        question.title = u"Create User?"_s;
        question.message = u"Create this user with current values?"_s;
        question.confirmText = u"Create User"_s;
    } else {
        question.title = u"Save User Changes?"_s;
        question.message = u"Apply these changes now?"_s;
        question.confirmText = u"Save Changes"_s;
    }
    const bool confirmed = co_await Dialogs::confirm(this, question);
    if (!self || !confirmed) {
        co_return;
    }
    co_await saveCurrent();
}

QCoro::Task<> ControlPanelPage::saveCurrent()
{
    // Tested again although confirmAndSave() did so: the selection or the admin's access may have
    // changed while the question was open.
    if (!m_editor.hasSelection() || !canUseAdmin()) {
        co_return;
    }
    ScreenGuard self(this);
    // Holds either the request or the text of a refusal. A refusal is shown under the buttons and
    // nothing is sent.
    const auto prepared = m_editor.saveRequest(sessionLevel(*m_services.session));
    if (const auto* refusal = std::get_if<QString>(&prepared)) {
        m_editorRefusal->setText(*refusal);
        m_editorRefusal->show();
        co_return;
    }
    m_editorRefusal->hide();
    // Saved from the keyboard, Save stays available to the keys once the save is over, though
    // nothing is left to save: the kit gives the focus back to it from wherever the focus passed
    // while it was locked (Back, whose next Space would leave the page).
    const bool keysOnSave = m_saveButton->hasFocus();
    // This and busy below live in the coroutine's frame, so they last across the awaits, the new
    // search included, until the coroutine ends.
    const auto held = m_saveButton->holdBusy();
    // The count of the list stays as it is: the save's outcome is its own message, said once
    // at its end, and the list read again after it says its count only when that is news.
    const auto busy = m_requests.busy(m_saving, AdminRequests::Clears::Error);
    const auto token = adminToken();
    // Kept as a copy because both binds below need what was sent, whatever the form holds by then.
    const AdminSaveUserRequest request = std::get<AdminSaveUserRequest>(prepared);
    const auto saved = co_await m_requests.attempt(Api::adminSaveUser(token, request));
    // A failed save binds nothing, so the edits stay in the form for another try.
    if (!saved) {
        co_return;
    }
    // Set ahead of bindEditor(), which keeps it as long as the user id stays the same.
    m_saveHoldsKeys = keysOnSave;
    // What was typed while the save was out was not sent: it stays in the form, as its work,
    // over the account as saved and as the list reads it again.
    const auto typedBeforeTheAnswer = typedSinceTheSave();
    bindEditor(*saved, &request);
    putBack(typedBeforeTheAnswer);
    // With an empty search runSearch() would clear the list, so the saved login becomes the search
    // and the account shows up in it. A search already entered is left alone.
    if (m_search->text().trimmed().isEmpty()) {
        m_search->setText(saved->effectiveLogin());
    }
    render();
    co_await runSearch();
    if (!self) {
        co_return;
    }
    // The row as the list now reads it replaces the save's answer. If the search does not match
    // the saved user, no row is found and the answer stays bound.
    for (const auto& row : std::as_const(m_users)) {
        if (row.userId == saved->userId) {
            // Collected anew, since typing may have gone on while the search ran.
            const auto typed = typedSinceTheSave();
            bindEditor(row, &request);
            putBack(typed);
            break;
        }
    }
    // Said even when reading the list again failed, because the save itself had succeeded by then.
    SnackBar::show(this, u"User saved."_s, SnackBar::longDuration);
}

QCoro::Task<> ControlPanelPage::resetPassword()
{
    // A copy, so the account named in the question is the one reset, even if another is opened
    // meanwhile. A new user has no id to reset and ends here.
    const auto row = m_editor.selected();
    if (!row || row->userId < 1) {
        co_return;
    }
    ScreenGuard self(this);
    Dialogs::Confirm question;
    question.title = u"Reset Password?"_s;
    question.message = u"Trigger password reset for "_s +
                       PlainText::namedWithIdentity(row->effectiveLogin(),
                                                    u"user #"_s + QString::number(row->userId)) +
                       u'?';
    question.confirmText = u"Reset"_s;
    const bool confirmed = co_await Dialogs::confirm(this, question);
    if (!self || !confirmed) {
        co_return;
    }
    const auto held = m_resetButton->holdBusy();
    // Marks loading, not saving: the request takes nothing from the form, so renderEditor() leaves
    // the switches and pickers usable.
    const auto busy = m_requests.busy(m_loading, AdminRequests::Clears::Error);
    const auto token = adminToken();
    if (co_await m_requests.attempt(Api::adminResetPassword(token, row->userId))) {
        SnackBar::show(this, u"Password reset requested."_s, SnackBar::longDuration);
    }
}

QCoro::Task<> ControlPanelPage::confirmDeleteUser()
{
    // Copied before the question for the same reason as in resetPassword(): the id confirmed is
    // the id deleted.
    const auto row = m_editor.selected();
    if (!row || row->userId < 1) {
        co_return;
    }
    // Refused before the question is asked, so no confirmation can lead to the signed-in account's
    // own removal.
    if (row->userId == sessionUserId(*m_services.session)) {
        m_editorRefusal->setText(u"You cannot delete your own account."_s);
        m_editorRefusal->show();
        co_return;
    }
    m_editorRefusal->hide();
    ScreenGuard self(this);
    Dialogs::Confirm question;
    question.title = u"Delete User?"_s;
    // The id beside the login: a look-alike or a reversed login reads as another user.
    question.message = u"This will permanently remove "_s +
                       PlainText::namedWithIdentity(row->effectiveLogin(),
                                                    u"user #"_s + QString::number(row->userId)) +
                       u'.';
    question.confirmText = u"Delete"_s;
    question.destructive = true;
    const bool confirmed = co_await Dialogs::confirm(this, question);
    if (!self || !confirmed) {
        co_return;
    }
    const auto held = m_deleteButton->holdBusy();
    const auto busy = m_requests.busy(m_saving, AdminRequests::Clears::Banners);
    const auto token = adminToken();
    if (!co_await m_requests.attempt(Api::adminDeleteUser(token, row->userId))) {
        co_return;
    }
    // Both are cleared before runSearch(): edits to the deleted account have nowhere to go, and
    // the empty search makes it clear the list without asking the server.
    m_editor.clear();
    m_search->clear();
    co_await runSearch();
    if (!self) {
        co_return;
    }
    SnackBar::show(this, u"User deleted."_s, SnackBar::longDuration);
}
// Can run at any time, as it only draws the current state. It leaves the contents of the text
// fields alone; setting them here would move the cursor under someone typing.
void ControlPanelPage::renderEditor()
{
    const bool has = m_editor.hasSelection();
    m_editorHint->setVisible(!has);
    m_editorCard->setVisible(has);
    if (!has) {
        // No account in the editor: nothing of it to lose.
        m_form->takeAsLoaded();
        return;
    }
    const bool isNew = m_editor.isNew();
    m_heading->setText(isNew ? u"New User"_s : m_editor.selected()->displayName());
    m_busy->setVisible(isBusy());
    m_passwordField->setLabel(isNew ? u"Temporary Password (required)"_s
                                    : u"New Password (optional)"_s);
    // The items begin at level 1, so level 4 selects index 3.
    m_levelBox->setCurrentIndex(clampLevel(m_editor.level()) - 1);
    m_navTile->setChecked(m_editor.canNavigate());
    m_emailTile->setChecked(m_editor.sendEmail());
    // Depends on the signed-in admin, not on the account shown. The two tiles are still given
    // their state while hidden.
    const bool premium = canManagePremium(*m_services.session);
    m_voxTile->setVisible(premium);
    m_voxTile->setChecked(m_editor.voxlaneShownOn());
    m_premiumTile->setVisible(premium);
    m_premiumTile->setChecked(m_editor.premiumDispatcher());
    m_dispatchTile->setVisible(m_editor.allowDispatchingShown());
    m_dispatchTile->setChecked(m_editor.level() == 2);
    // Locked so that a choice made during a save is not lost when the answer is bound. The text
    // fields stay open, which is why saveCurrent() collects and puts back what was typed.
    for (QWidget* w : std::initializer_list<QWidget*>{m_levelField, m_navTile, m_emailTile,
                                                      m_voxTile, m_premiumTile, m_dispatchTile}) {
        w->setEnabled(!m_saving);
    }
    m_deptRow->setSummary(deptSummary(m_editor.departments()));
    m_typeRow->setSummary(typeSummary(m_editor.types()));
    if (m_saving) {
        // An empty action makes the row inert, so no picker opens over a save under way.
        m_deptRow->setAction({});
        m_typeRow->setAction({});
    } else {
        m_deptRow->setAction([this] {
            launch(
                this, [this] { return openDepartmentPicker(); }, "[admin departments]");
        });
        m_typeRow->setAction([this] {
            launch(
                this, [this] { return openIncidentTypePicker(); }, "[admin types]");
        });
    }
    m_filtersLoading->setVisible(m_loadingFilters);
    m_filterErrorLabel->setText(m_filterError.value_or(QString()));
    m_filterErrorLabel->setVisible(m_filterError.has_value());
    m_saveButton->setText(isNew ? u"Create User"_s : u"Save Changes"_s);
    // An untouched existing account gives false, an untouched new user true, and a running save
    // false for both.
    const bool toSave = !m_saving && (m_editor.isDirty() || isNew);
    // The pressed button stays enabled through its request, so that the keys stay on it.
    m_saveButton->setEnabled(m_saveButton->isBusy() || toSave || (m_saveHoldsKeys && !m_saving));
    // After a keyboard save of an unchanged account, m_saveHoldsKeys keeps the button enabled
    // while toSave is false, so it is drawn as unavailable but keeps the focus.
    const bool nothingLeft = m_saveButton->isEnabled() && !toSave;
    // A style sheet does not follow a changed property by itself; unpolish and polish make it
    // match again. The comparison spares that work on the other draws.
    if (m_saveButton->property("nothingLeft").toBool() != nothingLeft) {
        m_saveButton->setProperty("nothingLeft", nothingLeft);
        m_saveButton->style()->unpolish(m_saveButton);
        m_saveButton->style()->polish(m_saveButton);
    }
    m_saveButton->setAccessibleDescription(nothingLeft ? u"Nothing left to save"_s : QString());
    // A new user has no password on the server to reset. A button whose own request is running
    // stays enabled, as Save does.
    m_resetButton->setEnabled(m_resetButton->isBusy() || (!m_saving && !isNew));
    m_deleteButton->setVisible(!isNew);
    m_deleteButton->setEnabled(m_deleteButton->isBusy() || !m_saving);
    // A filter chosen in a picker changes the form without a field.
    m_form->recheck();
}
