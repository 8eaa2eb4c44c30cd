/*
 * Shows the form's county in a text field with a browse button and an auto-set switch, and passes
 * user input on to the location controller. The card keeps no county of its own: input goes to the
 * controller, and sync() copies the form's values back into the widgets. The picker runs as a
 * coroutine that may outlast the screen, so it checks a guard before it uses the answer.
 */
#include "submit/submit_county.h"

#include "region/region_counties.h"
#include "submit/submit_controller.h"
#include "submit/submit_widgets.h"
#include "ui/picker_sheet.h"
#include "ui/screen_task.h"
#include "ui/switch.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

SubmitCountyCard::SubmitCountyCard(SubmitController* controller, Screen* screen, QWidget* parent)
    : Panel(QStringLiteral("County"), parent), m_controller(controller), m_screen(screen)
{
    m_row = new QWidget(this);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    m_caption = SubmitWidgets::caption(QStringLiteral("County"), m_row);
    row->addWidget(m_caption);
    m_edit = new QLineEdit(m_row);
    m_edit->setAccessibleName(QStringLiteral("County"));
    row->addWidget(m_edit, 1);
    m_picker = new QToolButton(m_row);
    m_picker->setText(QStringLiteral("▾"));
    m_picker->setToolTip(QStringLiteral("Browse counties"));
    m_picker->setAccessibleName(QStringLiteral("Browse counties"));
    row->addWidget(m_picker);
    m_row->setGraphicsEffect(new QGraphicsOpacityEffect(m_row));
    bodyLayout()->addWidget(m_row);

    m_auto = new SwitchTile(QStringLiteral("Auto-set county from address"),
                            QStringLiteral("Fill county from typed location without ZIP."), this);
    bodyLayout()->addWidget(m_auto);

    // textEdited comes only from the user's typing, not from setText(), so the texts written by
    // sync() and the picker do not return here as input.
    connect(m_edit, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_controller->location().setCountyTypeaheadText(text); });
    connect(m_picker, &QToolButton::clicked, this, [this]() {
        launch(
            m_screen, [this]() { return openCountyPicker(); }, "[submit county]");
    });
    connect(m_auto, &SwitchTile::clicked, this,
            [this](bool on) { m_controller->location().setAutoCountyFromAddress(on); });
    // Must stay last: sync() uses all the widgets above and the row's opacity effect.
    sync();
}

void SubmitCountyCard::sync()
{
    const auto& form = m_controller->form();
    const bool home = form.isHomeState();
    const auto& value = form.county.typeaheadValue;
    // setText() moves the cursor to the end, so it is skipped when the text already matches;
    // otherwise a sync during typing would disturb the cursor.
    if (m_edit->text() != value) {
        const QSignalBlocker block(m_edit);
        m_edit->setText(value);
    }
    m_edit->setPlaceholderText(form.county.name.isEmpty() ? QStringLiteral("Type or browse county")
                                                          : form.county.name);
    m_edit->setEnabled(home);
    m_picker->setEnabled(home);
    m_caption->setEnabled(home);
    // The cast relies on the constructor having given the row a QGraphicsOpacityEffect; another
    // kind of effect there would break it.
    static_cast<QGraphicsOpacityEffect*>(m_row->graphicsEffect())->setOpacity(home ? 1.0 : 0.55);
    m_auto->setVisible(home);
    m_auto->setChecked(form.county.autoFromAddress);
}

QCoro::Task<> SubmitCountyCard::openCountyPicker()
{
    if (auto* focused = window()->focusWidget()) {
        focused->clearFocus();
    }
    if (!m_controller->form().isHomeState()) {
        co_return;
    }
    // Taken before the wait, so that it can tell afterwards whether the screen is still there.
    ScreenGuard<Screen> guard(m_screen);
    const auto chosenCounty = m_controller->form().county.name;
    // The field shows the chosen county again in place of a half-typed text.
    {
        const QSignalBlocker block(m_edit);
        m_edit->setText(chosenCounty);
    }
    PickerOptions options;
    options.title = QStringLiteral("Select County");
    for (const auto& county : RegionCounties::all()) {
        options.items.append({county, county, {}});
        // The match ignores case but the key keeps the list's spelling, so a form county of
        // "ADAMS" would mark a listed "Adams".
        if (county.compare(chosenCounty, Qt::CaseInsensitive) == 0) {
            options.selectedKeys.append(county);
        }
    }
    const auto chosen = co_await PickerSheet::pick(m_screen, options);
    // The guard is tested first because this card may be gone with its screen. No answer or an
    // empty one leaves the county as it was.
    if (!guard || !chosen || chosen->isEmpty()) {
        co_return;
    }
    m_controller->location().setCountyManual(chosen->first());
}
