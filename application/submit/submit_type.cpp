/*
 * Builds the incident-type block of the submit form and passes what the user does there to the
 * types controller. The constructor lays out every page and button once, and sync() then copies
 * the form's type state into them, so it has to run again after that state changes. The selector
 * opens a picker whose answer goes to selectType(). The Edit button opens a sheet that works on
 * its own copy of the quick buttons, which reaches the form only through saveQuickButtons(). Both
 * dialogs are coroutines, so whatever they touch after a wait may be gone by then.
 */
#include "submit/submit_type.h"

#include "platform/detached.h"
#include "submit/submit_controller.h"
#include "submit/submit_rules.h"
#include "submit/submit_types_controller.h"
#include "submit/submit_widgets.h"
#include "ui/bottom_sheet.h"
#include "ui/form_field.h"
#include "ui/labels.h"
#include "ui/picker_sheet.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/switch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Sends the buttons, then closes the sheet they were edited on: it stays open, its Save busy,
// until the answer is in.
QCoro::Task<> saveThenClose(QPointer<SubmitTypesController> types,
                            QList<QuickDispatchButtonConfig> buttons, QPointer<BottomSheet> sheet)
{
    // The parameters are held by value in the coroutine, and controller and sheet are watched by
    // QPointer since either may be deleted during the wait. With the controller gone nothing is
    // saved, yet the sheet still closes.
    if (types) {
        co_await types->saveQuickButtons(std::move(buttons));
    }
    // The user may have dismissed the sheet while the request was out, so it is finished here only
    // if nothing else has done so. A failed upload is caught inside saveQuickButtons(), so the
    // sheet closes after that as well.
    if (sheet && !sheet->isFinished()) {
        sheet->finish(true);
    }
}
} // namespace

SubmitTypeCard::SubmitTypeCard(SubmitController* controller, Screen* screen, QWidget* parent)
    : Panel(QStringLiteral("Incident Type"), parent), m_controller(controller), m_screen(screen)
{
    m_typeSlot = new QStackedWidget(this);
    m_loading = textLabel(QStringLiteral("Loading incident types…"), m_typeSlot, {});
    m_typeSlot->addWidget(m_loading);
    m_empty = SubmitWidgets::warnCard(QStringLiteral("No incident types returned."), m_typeSlot);
    // As tall as the selector it stands in for: the slot keeps the height of its tallest page,
    // and a roomier card would push the quick buttons down once the types have come.
    m_empty->layout()->setContentsMargins(8, 6, 8, 6);
    m_typeSlot->addWidget(m_empty);
    // A load that failed says only that it failed, on one line: the slot keeps the selector's
    // height.
    m_failed = SubmitWidgets::warnCard(QString(), m_typeSlot);
    m_failed->layout()->setContentsMargins(8, 6, 8, 6);
    // The card's own wrapping label gives way to one that keeps to a line.
    QLayoutItem* blank = m_failed->layout()->takeAt(0);
    // takeAt() only takes the item out of the layout: the label would stay a visible child of the
    // card. The label is deleted first because it is reached through the item.
    delete blank->widget();
    delete blank;
    m_failure = new ElidedLabel(m_failed);
    m_failure->setFullTextToolTip(true);
    m_failed->layout()->addWidget(m_failure);
    m_typeSlot->addWidget(m_failed);
    m_selector = new QPushButton(m_typeSlot);
    m_selector->setObjectName(QStringLiteral("submitTypeSelector"));
    m_selector->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
    m_typeSlot->addWidget(m_selector);
    bodyLayout()->addWidget(m_typeSlot);

    m_quickBox = new QWidget(this);
    auto* box = new QVBoxLayout(m_quickBox);
    box->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    header->addWidget(SubmitWidgets::caption(QStringLiteral("Quick Buttons"), m_quickBox), 1);
    m_edit = new QPushButton(QStringLiteral("Edit"), m_quickBox);
    m_edit->setFlat(true);
    header->addWidget(m_edit);
    box->addLayout(header);
    m_quickRow = new QWidget(m_quickBox);
    // Up to eight buttons: side by side they would not fit a narrow window.
    new SubmitWidgets::FlowLayout(m_quickRow);
    box->addWidget(m_quickRow);
    bodyLayout()->addWidget(m_quickBox);

    connect(m_selector, &QPushButton::clicked, this, [this]() {
        launch(
            m_screen, [this]() { return openTypePicker(); }, "[submit types]");
    });
    connect(m_edit, &QPushButton::clicked, this, [this]() {
        launch(
            m_screen, [this]() { return openQuickButtonsEditor(); }, "[submit quick buttons]");
    });
    // Without this first pass the slot would show its first page, the loading text, whatever the
    // form already holds.
    sync();
}

void SubmitTypeCard::sync()
{
    const auto& t = m_controller->form().types;
    m_failure->setText(QStringLiteral("Incident types failed: ") + t.failure);
    // The order of the tests is the rule: loading hides all else, and the failure page needs an
    // empty list. When a reload fails with 12 types already loaded, the selector stays usable and
    // only the controller's toast tells of the failure.
    m_typeSlot->setCurrentWidget(t.loading ? static_cast<QWidget*>(m_loading)
                                 : t.types.isEmpty() && !t.failure.isEmpty() ? m_failed
                                 : t.types.isEmpty()                         ? m_empty
                                                                             : m_selector);
    // The name is looked up in the current list at each pass, so the selector follows a reload
    // that renames or drops the chosen type.
    const auto name = SubmitRules::selectedTypeName(t.types, t.selectedTypeId);
    const QString shown = name.isEmpty() ? QStringLiteral("Select incident type…") : name;
    m_selector->setText(shown + QStringLiteral("  ▾"));
    // The arrow is drawn, not read.
    m_selector->setAccessibleName(shown);
    m_selector->setStyleSheet(name.isEmpty()
                                  ? QStringLiteral("text-align: left; padding: 8px; color: gray; "
                                                   "font-style: italic;")
                                  : QStringLiteral("text-align: left; padding: 8px;"));

    const auto visible = QuickButtons::visible(t.quickButtons);
    m_quickBox->setVisible(!t.loading && !t.types.isEmpty() && !visible.isEmpty());
    // The same buttons are kept and only marked anew: a button pressed from the keyboard keeps
    // the focus, where deleting it left nothing focused and the next Tab went to the tab bar.
    bool same = m_quick.size() == visible.size();
    // Buttons are compared by position, label and type id; which one is chosen is left out. A
    // click on a button therefore changes only its marking, while one renamed button among six
    // makes all six be built again.
    for (qsizetype i = 0; same && i < visible.size(); ++i) {
        same = m_quick[i]->text() == visible[i].label &&
               m_quick[i]->property("typeId").toLongLong() == visible[i].incidentTypeId;
    }
    if (!same) {
        // Deleted at once, not later: a deleted widget also leaves its layout, so the flow is
        // empty before the new buttons are added. The list is cleared with them, as its pointers
        // no longer lead anywhere.
        qDeleteAll(m_quick);
        m_quick.clear();
        QLayout* flow = m_quickRow->layout();
        for (const auto& b : visible) {
            auto* button = new QPushButton(b.label, m_quickRow);
            button->setCheckable(true);
            const auto typeId = b.incidentTypeId;
            // The id is kept on the button itself, for the comparison above and the marking below,
            // so no second list has to be kept in step with m_quick.
            button->setProperty("typeId", typeId);
            connect(button, &QPushButton::clicked, this,
                    [this, typeId]() { m_controller->types().selectType(typeId); });
            flow->addWidget(button);
            m_quick.append(button);
        }
    }
    for (QPushButton* button : std::as_const(m_quick)) {
        const bool chosen = button->property("typeId").toLongLong() == t.selectedTypeId;
        // A checkable button flips itself when clicked, so pressing the chosen one would switch
        // its mark off; this puts it back to what the form says. setChecked() does not emit
        // clicked, so no new selection starts from here.
        button->setChecked(chosen);
        button->setStyleSheet(chosen ? QStringLiteral("background: #FF9800; color: black; "
                                                      "border-radius: 6px; padding: 4px 10px;")
                                     : QStringLiteral("border: 1px solid #FF9800; color: #FF9800; "
                                                      "border-radius: 6px; padding: 4px 10px;"));
    }
}

QCoro::Task<> SubmitTypeCard::openTypePicker()
{
    if (auto* focused = window()->focusWidget()) {
        focused->clearFocus();
    }
    const auto& t = m_controller->form().types;
    if (t.types.isEmpty()) {
        co_return;
    }
    // Made before the wait, so that it can tell afterwards whether the screen went while the
    // picker was open.
    ScreenGuard<Screen> guard(m_screen);
    PickerOptions options;
    options.title = QStringLiteral("Incident Type");
    for (const auto& type : t.types) {
        // The picker works with text keys, so an id makes a round trip: 42 goes in as "42" and
        // toLongLong() gives 42 back below.
        const auto key = QString::number(type.id);
        options.items.append({key, type.name, {}});
        if (type.id == t.selectedTypeId) {
            options.selectedKeys.append(key);
        }
    }
    const auto chosen = co_await PickerSheet::pick(m_screen, options);
    // The guard is tested first, since m_controller is a member of a card that may be deleted with
    // its screen. A picker closed without a choice leaves the selection as it was.
    if (!guard || !chosen || chosen->isEmpty()) {
        co_return;
    }
    m_controller->types().selectType(chosen->first().toLongLong());
}

QCoro::Task<> SubmitTypeCard::openQuickButtonsEditor()
{
    ScreenGuard<Screen> guard(m_screen);
    // Types are fetched only if there are none and no load is under way. If the load fails the
    // editor opens all the same, with "Disabled" as the only entry in each type list.
    if (m_controller->form().types.types.isEmpty() && !m_controller->form().types.loading) {
        co_await m_controller->types().loadIncidentTypes();
        if (!guard) {
            co_return;
        }
    }
    auto copies = m_controller->types().editableQuickButtons();
    // A copy, not a reference: a load that ends while the sheet is open may replace the form's
    // list, and the Defaults button still reads this one.
    const auto types = m_controller->form().types.types;

    auto* sheet = new BottomSheet(m_screen, BottomSheet::Height::content(0.9));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* header = new QHBoxLayout;
    auto* title = textLabel(QStringLiteral("Edit Quick Buttons"), content, {});
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 16px;"));
    header->addWidget(title, 1);
    auto* defaults = new QPushButton(QStringLiteral("Defaults"), content);
    defaults->setFlat(true);
    ModalOverlay::markAsChangingChoices(defaults);
    header->addWidget(defaults);
    layout->addLayout(header);

    auto* scroll = new QScrollArea(content);
    scroll->setAccessibleName(QStringLiteral("Edit Quick Buttons"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* cards = new QWidget;
    auto* cardsLayout = new QVBoxLayout(cards);
    struct Row {
        SwitchTile* enabled;
        QLineEdit* label;
        QComboBox* type;
    };
    // Both lists are shared with the handlers below, which keep them alive for as long as they are
    // connected. Row i always belongs to entry i of the working list.
    auto rows = std::make_shared<QList<Row>>();
    auto working = std::make_shared<QList<QuickDispatchButtonConfig>>(copies);
    for (int i = 0; i < working->size(); ++i) {
        auto* card = new Panel(QString(), cards);
        auto* toggle =
            new SwitchTile(QStringLiteral("Button %1").arg(working->at(i).slot), {}, card);
        card->bodyLayout()->addWidget(toggle);
        auto* labelField = new FormField(QStringLiteral("Label"), card);
        card->bodyLayout()->addWidget(labelField);
        auto* combo = new QComboBox(card);
        // Six alike but for their button: a reader says which one the choice is for.
        combo->setAccessibleDescription(QStringLiteral("Button %1").arg(working->at(i).slot));
        // The value 0 stands for no type; sync() and the lookup in show() below rely on the entry
        // being a qint64 like the real ids.
        combo->addItem(QStringLiteral("Disabled"), qint64(0));
        for (const auto& type : types) {
            combo->addItem(type.name, type.id);
        }
        card->bodyLayout()->addWidget(new FormField(combo, QStringLiteral("Incident Type"), card));
        cardsLayout->addWidget(card);
        rows->append({toggle, labelField->lineEdit(), combo});
        connect(toggle, &SwitchTile::clicked, card,
                [working, i](bool on) { (*working)[i].enabled = on; });
        // textEdited comes only from the user's typing, not from setText(), so filling the fields
        // in show() does not write back into the working list.
        connect(labelField->lineEdit(), &QLineEdit::textEdited, card,
                [working, i](const QString& text) { (*working)[i].label = text; });
        // activated likewise comes only from a choice by the user. An entry whose type is missing
        // from the list thus keeps its id when show() sets the index.
        connect(combo, &QComboBox::activated, card, [working, i, combo](int index) {
            (*working)[i].incidentTypeId = combo->itemData(index).toLongLong();
        });
    }
    // Copies the working list into the widgets, at the start and again after Defaults has replaced
    // entries.
    const auto show = [rows, working]() {
        for (int i = 0; i < rows->size(); ++i) {
            const auto& b = working->at(i);
            rows->at(i).enabled->setChecked(b.enabled);
            rows->at(i).label->setText(b.label);
            // An id of 0 or less finds "Disabled" at index 0. An id of 7 that is not in the list
            // gives -1, which leaves the box blank while the working entry still holds 7.
            const int index =
                rows->at(i).type->findData(b.incidentTypeId > 0 ? b.incidentTypeId : 0);
            // A type that is no longer loaded keeps its id until another is chosen.
            rows->at(i).type->setCurrentIndex(index);
        }
    };
    show();
    cardsLayout->addStretch(1);
    scroll->setWidget(cards);
    layout->addWidget(scroll, 1);
    auto* save = new ProgressButton(QStringLiteral("Save Quick Buttons"), content);
    layout->addWidget(save);
    // Changes the working list only; nothing is stored until Save. The loop stops at the shorter
    // list: with six rows and four defaults, the last two rows stay as edited.
    connect(defaults, &QPushButton::clicked, content, [working, types, show]() {
        const auto table = QuickButtons::defaultsFromTypes(types);
        for (int i = 0; i < working->size() && i < table.size(); ++i) {
            auto b = table.at(i);
            b.enabled = true;
            (*working)[i] = b;
        }
        show();
    });
    QPointer<SubmitTypesController> typesController(&m_controller->types());
    connect(save, &QPushButton::clicked, sheet, [save, sheet, working, typesController]() {
        // The sheet stays open during the upload, so a second click can arrive; it must not start
        // another save.
        if (save->isBusy()) {
            return;
        }
        const QPointer<BottomSheet> open(sheet);
        // The working list is copied when saveThenClose() is called, so edits made during the
        // upload are not part of it. The copies live in that coroutine, which may go on after this
        // lambda has ended.
        Detached::run(ProgressButton::busyWhile(
                          save, [typesController, working,
                                 open] { return saveThenClose(typesController, *working, open); }),
                      "[submit quick buttons]");
    });
    // The result is dropped because Save has done its work before the sheet finishes. Closing the
    // sheet any other way discards the working list.
    sheet->setContent(content);
    (void)co_await sheet->exec();
}
