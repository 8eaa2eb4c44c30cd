/*
 * Shows the street, city and state fields and passes edits to the location controller. Data runs
 * in a circle: a keystroke changes the form through the controller, and sync() copies the form
 * back into the fields, touching only those that differ. The city can also come from a picker
 * sheet filled by a backend request.
 */
#include "submit/submit_location.h"

#include "submit/submit_controller.h"
#include "submit/submit_widgets.h"
#include "ui/form_field.h"
#include "ui/labels.h"
#include "ui/picker_sheet.h"
#include "ui/screen_task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

namespace {
// After the dispatcher's own keystroke the form usually equals the field, so nothing is set and
// the cursor stays put, even in the middle of a word. A value that does differ replaces the text
// and puts the cursor at its end.
void setIfDifferent(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text) {
        const QSignalBlocker block(edit);
        edit->setText(text);
        edit->setCursorPosition(int(text.size()));
    }
}
} // namespace

SubmitLocationCard::SubmitLocationCard(SubmitController* controller, Screen* screen,
                                       QWidget* parent)
    : Panel(QStringLiteral("Location"), parent), m_controller(controller), m_screen(screen)
{
    auto* street = new FormField(QStringLiteral("Street"), this);
    m_street = street->lineEdit();
    bodyLayout()->addWidget(street);

    auto* row = new QHBoxLayout;
    auto* cityBox = new QFrame(this);
    auto* cityLayout = new QHBoxLayout(cityBox);
    cityLayout->setContentsMargins(0, 0, 0, 0);
    cityLayout->addWidget(SubmitWidgets::caption(QStringLiteral("City"), cityBox));
    m_city = new QLineEdit(cityBox);
    m_city->setFrame(false);
    m_city->setPlaceholderText(QStringLiteral("Type or browse city"));
    m_city->setAccessibleName(QStringLiteral("City"));
    cityLayout->addWidget(m_city, 1);
    m_cityPicker = new QToolButton(cityBox);
    m_cityPicker->setText(QStringLiteral("▾"));
    m_cityPicker->setToolTip(QStringLiteral("Browse cities"));
    m_cityPicker->setAccessibleName(QStringLiteral("Browse cities"));
    cityLayout->addWidget(m_cityPicker);
    row->addWidget(cityBox, 3);

    auto* stateColumn = new QVBoxLayout;
    auto* state = new FormField(QStringLiteral("State"), this);
    m_state = state->lineEdit();
    m_state->setMaxLength(32);
    stateColumn->addWidget(state);
    m_stateError = textLabel(QStringLiteral("State required"), this, {});
    m_stateError->setStyleSheet(QStringLiteral("color: #FF6B6B;"));
    m_stateError->hide();
    stateColumn->addWidget(m_stateError);
    row->addLayout(stateColumn, 1);
    bodyLayout()->addLayout(row);

    // textEdited fires for the user's typing but not for setText(), so values written by sync() do
    // not come back to the controller as edits.
    connect(m_street, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_controller->location().setStreet(text); });
    connect(m_city, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_controller->location().setCity(text); });
    connect(m_state, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_stateError->hide();
        m_controller->location().setState(text);
    });
    connect(m_cityPicker, &QToolButton::clicked, this, [this]() {
        launchFromPress(
            m_cityPicker, m_screen, [this]() { return openCityPicker(); }, "[submit city]");
    });
    // The form may already hold values, such as the home state, when the card is built.
    sync();
}

void SubmitLocationCard::sync()
{
    const auto& l = m_controller->form().location;
    setIfDifferent(m_street, l.street);
    setIfDifferent(m_city, l.city);
    setIfDifferent(m_state, l.state);
}

// Judges the field's text, not the form's; a state of spaces only counts as blank. The message is
// shown or hidden on each call, and typing in the field hides it too.
bool SubmitLocationCard::validate()
{
    const bool ok = !m_state->text().trimmed().isEmpty();
    m_stateError->setVisible(!ok);
    return ok;
}

QCoro::Task<> SubmitLocationCard::openCityPicker()
{
    ScreenGuard<Screen> guard(m_screen);
    QPointer<SubmitLocationCard> self(this);
    if (auto* focused = window()->focusWidget()) {
        focused->clearFocus();
    }
    const auto query = m_controller->form().location.city.trimmed();
    m_controller->location().setCityQuery(query);
    const auto cities = co_await m_controller->location().fetchCitySuggestions(120, query);
    // Both the screen and this card may have gone during the request, so neither is used before
    // this test.
    if (!guard || !self) {
        co_return;
    }
    m_controller->location().setCitySuggestions(cities);
    PickerOptions options;
    options.title = QStringLiteral("Select City");
    // Read again after the wait, since the city may have changed meanwhile. The comparison ignores
    // case: "albany" in the form marks "Albany" in the list.
    const auto current = m_controller->form().location.city.trimmed();
    for (const auto& city : cities) {
        options.items.append({city, city, {}});
        if (city.compare(current, Qt::CaseInsensitive) == 0) {
            options.selectedKeys.append(city);
        }
    }
    if (options.items.isEmpty()) {
        // The notice is a row with an empty key, which the test after the sheet treats as no
        // choice.
        options.items.append({QString(), QStringLiteral("No city suggestions found."), {}});
    }
    const auto chosen = co_await PickerSheet::pick(m_screen, options);
    if (!guard || !self || !chosen || chosen->isEmpty() || chosen->first().isEmpty()) {
        co_return;
    }
    m_controller->location().applyCitySelection(chosen->first());
}
