/*
 * Provides the rows that open the notification filter pickers, and the loading and choosing behind
 * them. PickerRow is a framed row that acts as a button once it has an action, by mouse, keyboard
 * or accessibility press. On the page side, opening a picker first loads whichever option lists
 * are still empty, then shows a sheet with the editor's current filters ticked and writes a
 * changed choice back to the editor. Loaded lists stay in the page's members, so later openings
 * need no request. Each wait may outlive the screen, so members are touched again only after the
 * guard has been checked.
 */
#include "admin/control_panel_filter_pickers.h"

#include "admin/approvals_widgets.h"
#include "admin/control_panel.h"
#include "backend/api_reference.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "region/region_counties.h"
#include "ui/kit_accessibility.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/picker_sheet.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSet>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace ApprovalWidgets;
using namespace AdminUsers;

PickerRow::PickerRow(const QString& label, QWidget* parent) : QFrame(parent)
{
    setObjectName(u"pickerRow"_s);
    setStyleSheet(
        u"#pickerRow { border: 1px solid %1; border-radius: 8px; } "
        u"#pickerRow:focus { border: 2px solid %2; }"_s.arg(
            Theme::cardBorder().name(QColor::HexArgb), Theme::info().name(QColor::HexArgb)));
    // A new row has no action yet, so it takes no focus and offers no press until setAction gives
    // it one.
    setFocusPolicy(Qt::NoFocus);
    KitAccessibility::setPressable(this, {});
    auto* row = new QHBoxLayout(this);
    row->addWidget(new IconLabel(Icon::Tune, Theme::textSecondary(), 1.4, this));
    auto* texts = new QVBoxLayout;
    texts->addWidget(textLabel(label, Theme::textPrimary(), this, true));
    m_summary = textLabel({}, Theme::textDimmed(), this);
    QFont small = m_summary->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_summary->setFont(small);
    texts->addWidget(m_summary);
    row->addLayout(texts, 1);
    row->addWidget(new IconLabel(Icon::ChevronRight, Theme::textSecondary(), 1.4, this));
}

void PickerRow::setSummary(const QString& summary)
{
    m_summary->setText(summary);
}

QString PickerRow::summary() const
{
    return m_summary->text();
}

void PickerRow::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    setCursor(m_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Cursor, focus and accessible press change together with the action, so passing an empty
    // function turns the row back into plain text.
    setFocusPolicy(m_action ? Qt::StrongFocus : Qt::NoFocus);
    // The press goes through run instead of holding the action itself, so it too works from a
    // copy.
    KitAccessibility::setPressable(this, m_action ? std::function<void()>([this] { run(); })
                                                  : std::function<void()>());
}

// Needs an action to be set, since calling an empty std::function throws; each caller makes sure
// of that.
void PickerRow::run()
{
    // The action may make this row anew: run it from a copy.
    auto action = m_action;
    action();
}

void PickerRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A button released outside the row does nothing, so a press can be abandoned by dragging
    // away.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_action &&
        isEnabled()) {
        run();
    }
}

void PickerRow::keyPressEvent(QKeyEvent* event)
{
    // The Enter key of the number pad arrives with the keypad modifier, which must not count as a
    // held modifier.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool press = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
                       key == Qt::Key_Select;
    if (!press || modifiers != Qt::NoModifier || !m_action) {
        QFrame::keyPressEvent(event);
        return;
    }
    // The key is consumed even when it is an auto-repeat, but only the first press runs the
    // action, so holding Enter does not open the picker repeatedly.
    event->accept();
    if (isEnabled() && !event->isAutoRepeat()) {
        run();
    }
}

QStringList ControlPanelPage::builtInCounties()
{
    // The first 13 are taken in the region list's own order and sorted afterwards; sorting first
    // would pick different counties.
    auto counties = RegionCounties::all().mid(0, 13);
    counties.sort(Qt::CaseInsensitive);
    return counties;
}

namespace {
QString firstText(const Json& row, std::initializer_list<const char*> keys)
{
    return JsonRead::trim(JsonRead::textOrEmpty(JsonRead::firstOf(row, keys)));
}
} // namespace

QCoro::Task<> ControlPanelPage::loadFilterOptionsIfNeeded()
{
    // Returns at once when both lists are filled, and also while another call is loading, without
    // waiting for that one. If only one list is empty, only that one is fetched below.
    if (m_loadingFilters || (!m_departmentOptions.isEmpty() && !m_typeOptions.isEmpty())) {
        co_return;
    }
    // The screen can be closed during any wait below. After each one the guard is tested before a
    // member is used, and a closed screen ends the coroutine.
    ScreenGuard self(this);
    m_loadingFilters = true;
    m_filterError.reset();
    // Drawn before the first request, so the page can show that loading is under way and the old
    // error is gone.
    render();
    const auto token = m_services.sessionToken();
    std::optional<QString> typeError;
    std::optional<QString> departmentError;
    if (m_typeOptions.isEmpty()) {
        try {
            const auto rows = co_await Api::fetchIncidentTypesRaw(token);
            if (!self) {
                co_return;
            }
            QStringList names;
            for (const auto& row : rows) {
                names << firstText(row, {"type", "name", "label"});
            }
            m_typeOptions = sortedList(names);
            // An answer without usable names is treated as an error too, and the list stays empty,
            // so the next opening asks again.
            if (m_typeOptions.isEmpty()) {
                typeError = u"Incident type lookup returned 0 rows."_s;
            }
        } catch (const std::exception& e) {
            typeError = AdminKit::failureText(e, AdminKit::ExceptionWord::Any);
        }
        // A failed request also resumes after a wait, so the guard is needed on this path as well
        // as inside the try.
        if (!self) {
            co_return;
        }
    }
    if (m_departmentOptions.isEmpty()) {
        QStringList counties;
        // Tells a failed request from an empty answer: only a failure brings in the built-in
        // counties, while an empty list from the server is taken as it is.
        bool countiesRead = false;
        try {
            counties = co_await Api::fetchCounties(token);
            countiesRead = true;
        } catch (const std::exception&) {
            countiesRead = false;
        }
        if (!self) {
            co_return;
        }
        if (!countiesRead) {
            counties = builtInCounties();
        }
        QStringList names;
        // Counties are asked one after another, and their names gathered in one list that is
        // sorted once at the end.
        for (const auto& county : std::as_const(counties)) {
            try {
                const auto rows = co_await Api::fetchDepartmentsForCounty(county);
                for (const auto& row : rows) {
                    names << firstText(row, {"dept_name", "name", "department"});
                }
            } catch (const std::exception&) {
                // One county that cannot be read leaves the others' departments usable.
            }
            if (!self) {
                co_return;
            }
        }
        m_departmentOptions = sortedList(names);
        if (m_departmentOptions.isEmpty()) {
            departmentError = u"Department lookup returned 0 rows."_s;
        }
    }
    // Cleared before the last redraw, so that the loading state goes away together with the new
    // lists or error.
    m_loadingFilters = false;
    if (!m_departmentOptions.isEmpty() && !m_typeOptions.isEmpty()) {
        m_filterError.reset();
    } else {
        // Names only the lists still missing, types first: a type failure "timeout" with
        // departments loaded gives "Incident types: timeout".
        QStringList parts;
        if (typeError && m_typeOptions.isEmpty()) {
            // A refusal read from the types' own request names them already.
            const QString lead = u"Incident types: "_s;
            parts << (typeError->startsWith(lead) ? *typeError : lead + *typeError);
        }
        if (departmentError && m_departmentOptions.isEmpty()) {
            parts << u"Departments: "_s + *departmentError;
        }
        m_filterError = parts.isEmpty() ? u"Unable to load dropdown options."_s : parts.join(u' ');
    }
    render();
}

QCoro::Task<> ControlPanelPage::openDepartmentPicker()
{
    return openFilterPicker(false);
}

QCoro::Task<> ControlPanelPage::openIncidentTypePicker()
{
    return openFilterPicker(true);
}

QCoro::Task<> ControlPanelPage::openFilterPicker(bool typeMode)
{
    ScreenGuard self(this);
    // Returns normally even when loading failed, so the list itself is tested next. Only the list
    // this picker needs matters: types can be chosen while departments are missing.
    co_await loadFilterOptionsIfNeeded();
    if (!self) {
        co_return;
    }
    // A reference into the page's members, used only up to the point where the sheet opens; the
    // texts are copied into the picker's items.
    const QStringList& options = typeMode ? m_typeOptions : m_departmentOptions;
    if (options.isEmpty()) {
        showError(m_filterError.value_or(typeMode ? u"Incident type list not available."_s
                                                  : u"Department list not available."_s));
        co_return;
    }
    // In type mode an "ALL" row comes first and excludes every other type.
    PickerOptions picker;
    picker.title = typeMode ? u"Notification Incident Types"_s : u"Notification Departments"_s;
    if (typeMode) {
        picker.items.append({allTypes, allTypes});
    }
    for (const QString& option : options) {
        picker.items.append({option, option});
    }
    // Kept as a copy for the comparison after the sheet closes.
    const QStringList before = typeMode ? m_editor.types() : m_editor.departments();
    picker.selectedKeys = before;
    picker.multiSelect = true;
    // Each tick runs through toggleValue, which gets the mode to know whether "ALL" has to exclude
    // the others. The mode is captured by value and the page not at all, so the function does not
    // depend on either staying alive.
    picker.tick = [typeMode](QStringList ticked, const QString& key) {
        return toggleValue(std::move(ticked), key, typeMode);
    };
    picker.searchHint = typeMode ? u"Search incident types"_s : u"Search departments"_s;
    // No value leaves the editor as it was, whereas an empty list is a real choice: going from one
    // ticked department to none clears that filter.
    const auto chosen = co_await PickerSheet::pick(this, std::move(picker));
    // The same ticks in another order are no edit.
    if (!self || !chosen ||
        QSet<QString>(chosen->cbegin(), chosen->cend()) ==
            QSet<QString>(before.cbegin(), before.cend())) {
        co_return;
    }
    // Only the editor's state changes here; no request is made, so the new filters are part of the
    // unsaved edits.
    if (typeMode) {
        m_editor.setTypes(*chosen);
    } else {
        m_editor.setDepartments(*chosen);
    }
    render();
}
