/*
 * Lets the user choose the agencies that respond to an incident and the dispatch center it belongs
 * to. The agencies card has one button per kind, the other card a single row for the center; both
 * read the controller's form in sync() and send typed text and switches to its agencies() part, so
 * the form stays the one place where a choice is kept. Opening a list first waits for the
 * controller to prepare it, and the sheet is made only if that succeeded and the screen still
 * exists. Each constructor ends with sync(); later changes show only when sync() is called again.
 */
#include "submit/submit_agencies.h"

#include "submit/agency_directory.h"
#include "submit/agency_picker_sheet.h"
#include "submit/agency_selection.h"
#include "submit/submit_controller.h"
#include "submit/submit_widgets.h"
#include "ui/busy_indicator.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/screen.h"
#include "ui/screen_task.h"
#include "ui/switch.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace AD = AgencyDirectory;
namespace AS = AgencySelection;
using JsonRead::trim;

namespace {

constexpr double kDisabledOpacity = 0.55;

void dimWhenDisabled(QWidget* widget, bool enabled)
{
    widget->setEnabled(enabled);
    // The effect is made once and reused, since this runs on each sync(). The widget owns it, and
    // setting a new one would delete the one before.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(enabled ? 1.0 : kDisabledOpacity);
}

// The field shows what the form holds, without reporting it as typed.
void showFieldText(QLineEdit* field, const QString& text)
{
    // While the user types, the form already holds the same text and nothing is written, so the
    // cursor stays where it is.
    if (field->text() != text) {
        const QSignalBlocker block(field);
        field->setText(text);
        field->setCursorPosition(int(text.size()));
    }
}

QLineEdit* typeaheadEdit(const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setAccessibleName(name);
    // Keeps an on-screen keyboard from capitalizing or completing what is typed to search for a
    // name.
    edit->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    return edit;
}

} // namespace

// ---- one kind's button ----

AgencyKindButton::AgencyKindButton(const QString& kind, SubmitController* controller,
                                   QWidget* parent)
    : QFrame(parent), m_kind(AD::normalizeKind(kind)), m_controller(controller)
{
    // The style rule below selects by this name, so the border goes to the frame alone and not to
    // the label, field and arrow inside it.
    setObjectName(QStringLiteral("agencyKindButton"));
    setStyleSheet(QStringLiteral("#agencyKindButton { border: 1px solid rgba(255, 255, 255, 40); "
                                 "border-radius: 8px; }"));
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Metrics::em(this, 0.6), Metrics::em(this, 0.4),
                               Metrics::em(this, 0.4), Metrics::em(this, 0.4));
    column->setSpacing(Metrics::em(this, 0.2));
    auto* row = new QHBoxLayout;
    auto* label = SubmitWidgets::caption(m_kind.toUpper(), this);
    // A common minimum width makes the fields of the different kinds start at the same place, as
    // long as the captions fit into it.
    label->setMinimumWidth(Metrics::em(this, 4));
    row->addWidget(label);
    m_field = typeaheadEdit(m_kind.toUpper(), this);
    row->addWidget(m_field, 1);
    m_busy = new BusyIndicator(1.4, 0.35, this);
    row->addWidget(m_busy);
    m_expand = new QToolButton(this);
    m_expand->setText(QStringLiteral("▾"));
    m_expand->setToolTip(AgencySheet::titleFor(m_kind));
    // Read out, the arrow says which list it opens.
    m_expand->setAccessibleName(AgencySheet::titleFor(m_kind));
    row->addWidget(m_expand);
    column->addLayout(row);
    m_summary = textLabel(QString(), this, {});
    // Two text lines and 2 pixels more: with a line spacing of 16 that is 34. showSummary() cuts
    // the text to fit the same two lines.
    m_summary->setMaximumHeight(m_summary->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(m_summary);

    // textEdited is raised by the user's edits and not by setText(), so what sync() writes does
    // not come back to the controller.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_controller->agencies().setAgencyTypeaheadText(m_kind, text);
    });
    connect(m_expand, &QToolButton::clicked, this, [this]() { Q_EMIT openRequested(m_kind); });
    sync();
}

void AgencyKindButton::sync()
{
    const auto& form = m_controller->form();
    const auto& k = AS::kindOf(form.agencies, m_kind);
    // Agencies can be picked only in the home state and with a county named; a name of only spaces
    // counts as none. Disabling the frame also disables the field and the arrow inside it.
    dimWhenDisabled(this, form.isHomeState() && !trim(form.county.name).isEmpty());
    showFieldText(m_field, k.typeaheadValue);
    m_field->setPlaceholderText(AS::buttonHint(form.agencies, m_kind));
    m_summaryText = AS::buttonSummary(form.agencies, m_kind);
    // The hint reads brighter once it names what was chosen.
    QPalette p = m_field->palette();
    // The usual hint color is read from this frame and not from the field, whose palette may still
    // hold the bright color set by an earlier sync().
    p.setColor(QPalette::PlaceholderText, m_summaryText.isEmpty()
                                              ? palette().color(QPalette::PlaceholderText)
                                              : palette().color(QPalette::Text));
    m_field->setPalette(p);
    // The spinner stands in for the arrow while the list loads, so exactly one of the two is
    // visible.
    m_busy->setVisible(k.loading);
    m_expand->setVisible(!k.loading);
    showSummary();
}

void AgencyKindButton::showSummary()
{
    // Starts from m_summaryText, the full text. The label holds only the cut version, from which a
    // wider window could not bring the rest back.
    m_summary->setVisible(!m_summaryText.isEmpty());
    // At most two lines, cut with an ellipsis.
    const int width = qMax(1, m_summary->width());
    // Two widths less an eighth of one, because wrapping at words leaves some of the first line
    // unused. A label 200 pixels wide gets 400 - 25 = 375 pixels of text. The minimum of 1 above
    // keeps this positive for a label that has no width yet.
    m_summary->setText(
        m_summary->fontMetrics().elidedText(m_summaryText, Qt::ElideRight, width * 2 - width / 8));
}

void AgencyKindButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A left click on the frame itself opens the list just as the arrow does. The position is
    // tested at release, so dragging off the frame first cancels the click.
    if (event->button() == Qt::LeftButton && isEnabled() &&
        rect().contains(event->position().toPoint())) {
        Q_EMIT openRequested(m_kind);
    }
    QFrame::mouseReleaseEvent(event);
}

void AgencyKindButton::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The cut depends on the label's width, which can change without any change in the form, so
    // sync() alone would not renew it.
    showSummary();
}

// ---- responding agencies ----

SubmitAgenciesCard::SubmitAgenciesCard(SubmitController* controller, Screen* screen,
                                       QWidget* parent)
    : Panel(QStringLiteral("Responding Agencies"), parent), m_controller(controller),
      m_screen(screen)
{
    m_otherCenters = new SwitchTile(
        QStringLiteral("Include other dispatch centers"),
        QStringLiteral(
            "Allows responders from different dispatching agencies while keeping this incident's "
            "dispatch center."),
        this);
    bodyLayout()->addWidget(m_otherCenters);
    m_adjacent =
        new SwitchTile(QStringLiteral("Include adjacent counties"),
                       QStringLiteral("Adds agencies from neighboring Zel counties."), this);
    bodyLayout()->addWidget(m_adjacent);
    for (const auto& kind : AD::kKinds) {
        auto* button = new AgencyKindButton(kind, controller, this);
        m_buttons.append(button);
        bodyLayout()->addWidget(button);
        // The kind is copied into the inner function, because the signal's reference need not last
        // as long as the work started from it.
        connect(button, &AgencyKindButton::openRequested, this, [this](const QString& k) {
            launch(
                m_screen, [this, k]() { return openSheet(k); }, "[submit agencies]");
        });
    }
    m_summary = textLabel(QString(), this, {});
    bodyLayout()->addWidget(m_summary);

    connect(m_otherCenters, &SwitchTile::clicked, this, [this](bool on) {
        launch(
            m_screen,
            [this, on]() { return m_controller->agencies().setIncludeOtherDispatchCenters(on); },
            "[submit agencies]");
    });
    connect(m_adjacent, &SwitchTile::clicked, this, [this](bool on) {
        launch(
            m_screen,
            [this, on]() { return m_controller->agencies().setIncludeAdjacentCounties(on); },
            "[submit agencies]");
    });
    sync();
}

AgencyKindButton* SubmitAgenciesCard::button(const QString& kind) const
{
    // The buttons keep their kind in normalized form, so the argument is brought to that form
    // before comparing. A kind without a button gives null, and callers have to reckon with that.
    const auto k = AD::normalizeKind(kind);
    for (auto* b : m_buttons) {
        if (b->kind() == k) {
            return b;
        }
    }
    return nullptr;
}

void SubmitAgenciesCard::sync()
{
    const auto& form = m_controller->form();
    // The same condition as in AgencyKindButton::sync(), and the two must stay alike: here it
    // hides the switches, there it dims the buttons.
    const bool scoped = form.isHomeState() && !trim(form.county.name).isEmpty();
    m_otherCenters->setVisible(scoped);
    m_adjacent->setVisible(scoped);
    m_otherCenters->setChecked(form.agencies.includeOtherDispatchCenters);
    m_adjacent->setChecked(form.agencies.includeAdjacentCounties);
    for (auto* b : m_buttons) {
        b->sync();
    }
    QStringList lines;
    for (const auto& [label, text] : AS::summaryRows(form.agencies)) {
        lines.append(label + QStringLiteral(": ") + text);
    }
    m_summary->setText(lines.join(u'\n'));
    // With nothing chosen the label is hidden, so it leaves no empty line in the card.
    m_summary->setVisible(!lines.isEmpty());
}

QCoro::Task<> SubmitAgenciesCard::openSheet(QString kind)
{
    // Keys pressed while the sheet is being prepared then no longer go into a field behind it. The
    // focus widget is null when nothing in the window has the focus.
    if (auto* focused = window()->focusWidget()) {
        focused->clearFocus();
    }
    ScreenGuard<Screen> guard(m_screen);
    const bool ready = co_await m_controller->agencies().prepareAgencySheet(kind);
    // The screen may have closed during the wait, so the guard is asked before m_controller and
    // m_screen are read again. If the preparation reports false, no sheet opens.
    if (!guard || !ready) {
        co_return;
    }
    auto* sheet = new AgencySheet(m_controller, m_screen, kind);
    co_await sheet->exec();
}

// ---- dispatch centre ----

SubmitDispatchCenterCard::SubmitDispatchCenterCard(SubmitController* controller, Screen* screen,
                                                   QWidget* parent)
    : Panel(QStringLiteral("Dispatch Center"), parent), m_controller(controller), m_screen(screen)
{
    // The row is a widget of its own so that sync() can dim the field and arrow while the note
    // below stays readable.
    m_row = new QWidget(this);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(SubmitWidgets::caption(QStringLiteral("Dispatch Center"), m_row));
    m_field = typeaheadEdit(QStringLiteral("Dispatch Center"), m_row);
    row->addWidget(m_field, 1);
    m_expand = new QToolButton(m_row);
    m_expand->setText(QStringLiteral("▾"));
    m_expand->setToolTip(QStringLiteral("Dispatch Centers"));
    m_expand->setAccessibleName(QStringLiteral("Dispatch Centers"));
    row->addWidget(m_expand);
    bodyLayout()->addWidget(m_row);
    m_note = SubmitWidgets::caption(QString(), this);
    m_note->setWordWrap(true);
    bodyLayout()->addWidget(m_note);

    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_controller->agencies().setDispatchCenterTypeaheadText(text);
    });
    connect(m_expand, &QToolButton::clicked, this, [this]() {
        launchFromPress(
            m_expand, m_screen, [this]() { return openPicker(); }, "[submit centers]");
    });
    sync();
}

void SubmitDispatchCenterCard::sync()
{
    const auto& form = m_controller->form();
    const auto& center = form.dispatchCenter;
    // Unlike the agency buttons, this row does not wait for a county, since choosing a center is
    // one way to fill the county in.
    dimWhenDisabled(m_row, form.isHomeState());
    showFieldText(m_field, center.typeaheadValue);
    const auto chosen = trim(center.name);
    // The chosen center appears as the hint, so it can be seen whenever the field holds no typed
    // text.
    m_field->setPlaceholderText(chosen.isEmpty() ? QStringLiteral("All Dispatch Centers") : chosen);
    const bool county = !trim(form.county.name).isEmpty();
    const auto filter = AS::effectiveDispatchCenterFilter(form);
    // The county's centres come with its agencies: a kind that failed to load leaves them
    // unknown, not none.
    const auto& a = form.agencies;
    const bool failed = a.fire.error || a.police.error || a.ems.error;
    QString note;
    // The order of these branches counts. A failed load also meets the next condition, so it must
    // be tested first or it would be reported as a county without centers.
    if (center.directory.isEmpty() && county && failed) {
        note = QStringLiteral("Dispatch centers could not be loaded.");
    } else if (center.directory.isEmpty() && county) {
        note = QStringLiteral("No dispatch centers found for this county yet.");
    } else if (center.directory.isEmpty()) {
        note = QStringLiteral("Select a dispatch center to auto-populate county.");
    } else if (county && !filter) {
        // With a county set, no filter and 12 centers in the directory, this reads "Showing all
        // centers (12 available)".
        note = QStringLiteral("Showing all centers (%1 available)").arg(center.directory.size());
    } else if (county) {
        // The branch above has taken the case without a filter, so there is a value to read here.
        note = QStringLiteral("Filtering agencies to ") + *filter;
    } else {
        note = QStringLiteral("Selecting a center will auto-populate county.");
    }
    m_note->setText(note);
}

QCoro::Task<> SubmitDispatchCenterCard::openPicker()
{
    if (auto* focused = window()->focusWidget()) {
        focused->clearFocus();
    }
    ScreenGuard<Screen> guard(m_screen);
    const bool ready = co_await m_controller->agencies().prepareDispatchCenterPicker();
    // As in openSheet(), the guard comes first: after the wait, this card may have gone together
    // with its screen.
    if (!guard || !ready) {
        co_return;
    }
    auto* sheet = new DispatchCenterSheet(m_controller, m_screen);
    co_await sheet->exec();
}
