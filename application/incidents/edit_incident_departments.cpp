/*
 * Lets the user tick responding departments in a searchable bottom sheet, and loads the rows it
 * offers. The page owns the ticks, the county and the adjacent-counties switch; the sheet and its
 * model only mirror them. A click or key goes through the model's setData() to the page's
 * setDepartmentTicked(), which changes the set and refreshes the sheet, and the model's show()
 * then announces the rows whose tick changed. Loaded rows come the other way, from the
 * LoadableList through showDepartmentRows(), which ticks the record's own departments before the
 * card and sheet are redrawn.
 */
#include "incidents/edit_incident_departments.h"

#include "backend/api_reference.h"
#include "incidents/edit_incident.h"
#include "incidents/feed_rules.h"
#include "ui/accessible_names.h"
#include "ui/card_list.h"
#include "ui/icon_font.h"
#include "ui/kit_accessibility.h"
#include "ui/list_keys.h"
#include "ui/metrics.h"
#include "ui/panel.h"
#include "ui/screen_task.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace EditIncidentRules;

// ---- model ----

void EditDepartmentModel::show(const QList<EditDept>& departments, const QSet<QString>& selected,
                               const QString& query)
{
    // Trimmed and lower-cased before the comparison, so typing a trailing blank or changing case
    // does not reset the list.
    const QString needle = JsonRead::trim(query).toLower();
    // A reset makes the view forget its current row, so it is kept for changed departments or a
    // changed filter. A change of ticks alone takes the path below and leaves the view's place as
    // it is.
    if (departments != m_departments || needle != m_query) {
        beginResetModel();
        m_departments = departments;
        m_query = needle;
        m_selected = selected;
        // m_rows holds positions in m_departments, in their order. For the names Ash, Oak and
        // Oakdale and the search "oak", matching by name alone, it becomes 1, 2.
        m_rows.clear();
        for (qsizetype i = 0; i < m_departments.size(); ++i) {
            const EditDept& d = m_departments[i];
            if (needle.isEmpty() || d.name.toLower().contains(needle) ||
                d.code.value_or(QString()).toLower().contains(needle) ||
                d.county.toLower().contains(needle)) {
                m_rows.append(i);
            }
        }
        endResetModel();
        return;
    }
    if (selected == m_selected) {
        return;
    }
    // The new set is in place before any signal goes out, because a view answering dataChanged
    // reads the tick through data().
    const QSet<QString> before = std::exchange(m_selected, selected);
    // Only rows that pass the filter are announced; a hidden one is read afresh when a later
    // filter brings it back.
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        const QString& id = m_departments[m_rows[row]].id;
        // Picks the rows whose tick flipped. From {a, b} to {b, c}, a and c are announced and b is
        // not.
        if (before.contains(id) != m_selected.contains(id)) {
            const QModelIndex at = index(int(row));
            Q_EMIT dataChanged(at, at, {Qt::CheckStateRole});
        }
    }
}

int EditDepartmentModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is one of its rows, which has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

// The accessible roles return the same two texts that are painted, so a screen reader hears what
// the row shows.
QVariant EditDepartmentModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const EditDept& d = m_departments[m_rows[index.row()]];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return d.name;
    case SubtitleRole:
    case Qt::AccessibleDescriptionRole:
        return EditIncidentRules::deptSubtitle(d);
    case IdRole:
        return d.id;
    case Qt::CheckStateRole:
        return m_selected.contains(d.id) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

// Changes nothing in the model itself. It hands the wish to the callback, and the new tick comes
// back through show(); true means that the wish was passed on. Other roles, bad indexes and a
// missing callback are refused.
bool EditDepartmentModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= m_rows.size() ||
        !m_onTicked) {
        return false;
    }
    m_onTicked(m_departments[m_rows[index.row()]].id, value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

Qt::ItemFlags EditDepartmentModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
           Qt::ItemNeverHasChildren;
}

// ---- delegate ----

QSize EditDepartmentDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Depends on the font alone and ignores the index, which the list's uniform item sizes rely
    // on.
    const QFontMetrics& fm = option.fontMetrics;
    // Room for two lines and some padding: a line spacing of 20 and a font height of 18 give 20 *
    // 2 + 9 = 49 px.
    return {fm.averageCharWidth() * 30, fm.lineSpacing() * 2 + fm.height() / 2};
}

void EditDepartmentDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The name is taken out of the option before the style draws, or the style would paint it as
    // well, underneath the two lines drawn here.
    const QString name = opt.text;
    opt.text.clear();
    // The style draws the background and focus; the tick box and the two lines are drawn here.
    // The style's box is filled with the palette's base, black on the dark theme, and sits
    // against the text.
    const bool ticked = opt.checkState == Qt::Checked;
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QFontMetrics& fm = opt.fontMetrics;
    const int side = fm.height();
    // The box is as large as the font is high and centred in the row. With side 18, row left 0 and
    // centre 24 it starts at x 9, y 15.
    const QRect box(opt.rect.left() + side / 2, opt.rect.center().y() - side / 2, side, side);
    QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // QRect::right() is the last pixel inside, hence the + 1. For that box the text starts at 26 +
    // 1 + 12 = 39.
    textArea.setLeft(box.right() + 1 + side * 2 / 3);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Drawn one pixel inside the box, so that the antialiased outline is not cut off at its edge.
    const QRectF frame = QRectF(box).adjusted(1, 1, -1, -1);
    if (ticked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(opt.palette.color(QPalette::Highlight));
        painter->drawRoundedRect(frame, 3, 3);
        // The stroke grows with the font but not below 2 px: a side of 18 gives 2.25, a side of 12
        // gives 2.
        QPen tick(opt.palette.color(QPalette::HighlightedText), std::max(2.0, side / 8.0));
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter->setPen(tick);
        painter->setBrush(Qt::NoBrush);
        // The three points are shares of the frame, so the mark scales with it. In a frame 16 wide
        // they lie 3.52, 6.72 and 12.48 from its left edge.
        painter->drawPolyline(
            QPolygonF{{frame.left() + frame.width() * 0.22, frame.center().y()},
                      {frame.left() + frame.width() * 0.42, frame.top() + frame.height() * 0.72},
                      {frame.left() + frame.width() * 0.78, frame.top() + frame.height() * 0.3}});
    } else {
        painter->setPen(QPen(QColor(255, 255, 255, 184), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(frame, 3, 3);
    }
    painter->restore();
    const QString subtitle = index.data(EditDepartmentModel::SubtitleRole).toString();

    painter->save();
    // Each row after the first draws the line above itself, so there is none at the top of the
    // list.
    if (index.row() > 0) {
        // The same pixels as a one-pixel line, filled: the raster engine strokes a line through
        // its thread pool, which costs a row more than the rest of its painting.
        painter->fillRect(QRect(opt.rect.left(), opt.rect.top(), opt.rect.width(), 1),
                          QColor(255, 255, 255, 31));
    }
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Text));
    if (subtitle.isEmpty()) {
        painter->drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                          fm.elidedText(name, Qt::ElideRight, textArea.width()));
    } else {
        // The two lines meet at the row's centre: with centre 24 and line spacing 20 the name
        // starts at 4 and the subtitle at 24.
        const int top = opt.rect.center().y() - fm.lineSpacing();
        painter->drawText(QRect(textArea.left(), top, textArea.width(), fm.lineSpacing()),
                          Qt::AlignVCenter | Qt::AlignLeft,
                          fm.elidedText(name, Qt::ElideRight, textArea.width()));
        painter->setPen(QColor(255, 255, 255, 184));
        painter->drawText(
            QRect(textArea.left(), top + fm.lineSpacing(), textArea.width(), fm.lineSpacing()),
            Qt::AlignVCenter | Qt::AlignLeft,
            fm.elidedText(subtitle, Qt::ElideRight, textArea.width()));
    }
    painter->restore();
}

// Turns mouse input into ticks. It calls setData() on the model, as the keyboard handler does, so
// both ways reach the page by the same path.
bool EditDepartmentDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                         const QStyleOptionViewItem& option,
                                         const QModelIndex& index)
{
    const auto toggle = [&] {
        // The current tick is read from the model at the moment of the event, not remembered, so
        // the toggle starts from what the page last passed to show().
        const bool on = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
        return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        // As a check box with its label: the whole row takes the click.
        const auto* e = static_cast<QMouseEvent*>(event);
        // Another button, or a release outside the row, leaves the tick alone; sliding off the row
        // before letting go therefore cancels the click.
        if (e->button() != Qt::LeftButton || !option.rect.contains(e->position().toPoint())) {
            return false;
        }
        return toggle();
    }
    case QEvent::MouseButtonDblClick:
        // Reported as handled without a change, since with the mouse a tick changes on release
        // only.
        return true;
    default:
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
}

// ---- sheet ----

EditDepartmentSheet::EditDepartmentSheet(EditIncidentPage* page)
    : BottomSheet(page, Height::share(0.9)), m_page(page)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Metrics::em(this, 0.6));

    auto* header = new QHBoxLayout;
    header->addWidget(new IconLabel(Icon::Flame, QColor(0xFFFF9800), 1.3, content));
    m_heading = new QLabel(content);
    m_heading->setTextFormat(Qt::PlainText);
    QFont hf = m_heading->font();
    hf.setWeight(QFont::Bold);
    hf.setPointSizeF(hf.pointSizeF() * 1.1);
    m_heading->setFont(hf);
    header->addWidget(m_heading, 1);
    m_clear = new QPushButton(u"Clear"_s, content);
    m_clear->setProperty("nelvoRole", u"text"_s);
    markAsChangingChoices(m_clear);
    // The page empties its set and comes back through refreshRespondersCard(), which refreshes
    // this sheet; nothing is cleared here directly.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_page) {
            m_page->clearDepartments();
        }
    });
    header->addWidget(m_clear);
    layout->addLayout(header);

    m_search = new QLineEdit(content);
    m_search->setPlaceholderText(u"Search departments\u2026"_s);
    markAsSearch(m_search);
    m_search->setClearButtonEnabled(true);
    m_search->addAction(IconFont::icon(Icon::Search, Theme::textDimmed()),
                        QLineEdit::LeadingPosition);
    AccessibleNames::nameField(m_search, u"Search departments"_s);
    // Typing filters the rows already loaded and sends no request. The heading and the switch do
    // not depend on the search, so only the rows are redrawn.
    connect(m_search, &QLineEdit::textChanged, this, &EditDepartmentSheet::redrawRows);
    layout->addWidget(m_search);

    m_adjacent = new SwitchTile(u"Include adjacent counties"_s,
                                u"Adds departments from neighboring Zel counties."_s, content);
    // Hands the new state to the page, which starts a reload. refresh() then sets the tile from
    // the page's flag, which is the one that counts.
    connect(m_adjacent, &SwitchTile::clicked, this, [this](bool on) {
        if (m_page) {
            m_page->setIncludeAdjacentCounties(on);
        }
    });
    layout->addWidget(m_adjacent);

    m_model = new EditDepartmentModel(this);
    m_model->setOnTicked([this](const QString& id, bool ticked) {
        if (m_page) {
            m_page->setDepartmentTicked(id, ticked);
        }
    });
    m_list = new QListView(content);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new EditDepartmentDelegate(m_list));
    // The view may measure one row and use that for all, which spares a size request for each
    // department in a long list.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Keeps text editors from opening. Mouse events still reach the delegate's editorEvent(),
    // which does the ticking.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAccessibleName(u"Departments"_s);
    KitAccessibility::tellTicks(m_list, EditDepartmentModel::IdRole);
    ListKeys::install(
        m_list, {.tick = [this](const QModelIndex& index) {
            const bool on = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
            m_model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }});
    layout->addWidget(m_list, 1);

    m_done = new QPushButton(u"Done"_s, content);
    m_done->setProperty("nelvoRole", u"primary"_s);
    m_done->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Done only closes the sheet. Each tick has already gone to the page, so there is nothing to
    // apply, and closing in another way takes nothing back.
    connect(m_done, &QPushButton::clicked, this, [this] { finish(); });
    layout->addWidget(m_done);

    setContent(content);
    // Under the sheet only the responders card changes while it is open (the count, the names
    // chosen, a reload's progress or failure); the rest of the page is drawn once.
    keepBackdrop({page->m_respondersCard});
    // Last, because it writes to the heading, the switch and the model created above.
    refresh();
}

// Draws the sheet from the page's state. The count covers all ticked ids, also those the search
// hides at the moment.
void EditDepartmentSheet::refresh()
{
    if (!m_page) {
        return;
    }
    m_heading->setText(u"Responding Departments ("_s +
                       QString::number(m_page->m_selectedDepartmentIds.size()) + u" selected)"_s);
    m_adjacent->setChecked(m_page->m_includeAdjacentCounties);
    redrawRows();
}

void EditDepartmentSheet::redrawRows()
{
    // The page can go before the sheet does, so every way into its members starts with this check.
    if (!m_page) {
        return;
    }
    // Passes everything each time; show() works out whether that means a reset, a few changed
    // ticks or nothing.
    m_model->show(m_page->departments(), m_page->m_selectedDepartmentIds, m_search->text());
}

// ---- the page's departments ----

namespace {
// The county could not be told from the record's address.
struct NoCounty : std::exception {
    // A marker type: departmentsError() catches it and shows noCountyText, so this text does not
    // reach the user.
    const char* what() const noexcept override { return "no county"; }
};

// Finds the county of the record (handing it to `found` as soon as it is known), then loads its
// departments. Holds no screen: `found` guards its own.
QCoro::Task<QList<EditDept>> countyDepartments(ZelIncident incident, QString zipField,
                                               bool includeAdjacent,
                                               std::function<void(const County&)> found)
{
    const County county = co_await resolveCounty(std::move(incident), std::move(zipField));
    // Called for an empty county as well, so that the page takes over the empty name and code
    // before the failure is reported.
    found(county);
    if (county.name.isEmpty()) {
        // Thrown so that it lands in the list's failure like a failed request, and the card needs
        // only one way to show errors.
        throw NoCounty();
    }
    co_return co_await loadDepartments(county.name, includeAdjacent);
}
} // namespace

// The ZIP field and the switch are copied when the load starts, so typing during the load does not
// affect it. The inner callback holds a QPointer, because the county may be found after the page
// has gone.
QCoro::Task<void> EditIncidentPage::loadCountyAndDepartments(ZelIncident incident)
{
    const QPointer<EditIncidentPage> page(this);
    return m_departments->refresh(
        [page, incident, zip = m_zip->text(), adjacent = m_includeAdjacentCounties] {
            return countyDepartments(incident, zip, adjacent, [page](const County& county) {
                if (page) {
                    page->m_countyName = county.name;
                    page->m_countyFips = county.fips;
                }
            });
        });
}

// Skips the search for the county, which is already known, and asks only for departments. Also
// ends in rowsChanged or stateChanged, like the first load.
QCoro::Task<void> EditIncidentPage::reloadDepartments(QString county)
{
    return m_departments->refresh([county, adjacent = m_includeAdjacentCounties] {
        return loadDepartments(county, adjacent);
    });
}

void EditIncidentPage::showDepartmentRows()
{
    // A department of the record comes ticked when a row for it first shows, also one of a
    // neighbouring county that only this list brings; after "Clear" nothing is ticked for the
    // user.
    if (!m_departmentsCleared) {
        // The rows found are added to the ticks and replace none, so what the user ticked survives
        // a reload. With a and b found, b unticked in restored edits and c ticked by the user, the
        // result is a and c.
        QSet<QString> found = findRecordRows(m_recordDepartments, m_departments->rows());
        found.subtract(m_restoredUnticked);
        m_selectedDepartmentIds.unite(found);
    }
    refreshRespondersCard();
}

bool EditIncidentPage::isDepartmentsLoading() const
{
    return m_departments->isLoading();
}

std::optional<QString> EditIncidentPage::departmentsError() const
{
    // A load under way stands in for the failure of the one before it.
    if (m_departments->isLoading() || !m_departments->failure()) {
        return std::nullopt;
    }
    try {
        // An exception_ptr can only be looked into by throwing it again; the catch order puts the
        // missing county before the general case it derives from.
        std::rethrow_exception(m_departments->failure());
    } catch (const NoCounty&) {
        return noCountyText;
    } catch (const std::exception& error) {
        return FeedRules::errorText(error);
    } catch (...) {
        return std::nullopt;
    }
}

const QList<EditDept>& EditIncidentPage::departments() const
{
    return m_departments->rows();
}

QCoro::Task<void> EditIncidentPage::openDeptPicker()
{
    // The tests run from the most basic to the last: no county, still loading, failed, already
    // open. The first three tell the user why nothing opens. A failure keeps the sheet shut even
    // if rows of an earlier load are still held.
    if (JsonRead::trim(m_countyName).isEmpty()) {
        snack(u"County unknown \u2013 can't load departments."_s);
        co_return;
    }
    if (isDepartmentsLoading()) {
        snack(u"Loading departments\u2026"_s);
        co_return;
    }
    if (const std::optional<QString> error = departmentsError()) {
        snack(*error);
        co_return;
    }
    if (m_sheet) {
        co_return;
    }
    ScreenGuard self(this);
    auto* sheet = new EditDepartmentSheet(this);
    // Set before exec(), so that refreshes during the sheet's life reach it and a second press
    // finds it open.
    m_sheet = sheet;
    // The sheet covers the window, not the screen: it goes when the screen goes.
    connect(this, &Screen::disposed, sheet, [sheet] { sheet->finish(); });
    co_await sheet->exec();
    // The wait lasts as long as the sheet is open, and the page may have been closed meanwhile.
    if (!self) {
        co_return;
    }
    refreshRespondersCard();
}

void EditIncidentPage::setDepartmentTicked(const QString& id, bool ticked)
{
    // Counts actions, not differences: ticking a row and unticking it again adds 2, though the set
    // is as it was.
    ++m_tickEdits;
    if (ticked) {
        m_selectedDepartmentIds.insert(id);
    } else {
        m_selectedDepartmentIds.remove(id);
    }
    // The row and the sheet's count change in this turn; the card under the sheet follows on the
    // next, once however many ticks this turn brought: its new text relays out the whole form,
    // which with the sheet's own frame made one turn longer than a frame.
    if (m_sheet) {
        m_sheet->refresh();
    }
    if (!m_respondersCardPending) {
        m_respondersCardPending = true;
        // The page is the context object, so Qt drops the posted call if the page is destroyed
        // first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_respondersCardPending) {
                    refreshRespondersCard();
                }
            },
            Qt::QueuedConnection);
    }
}

// Sets a flag that this code does not take back, so a later reload does not tick the record's
// departments again. Rows the user ticks afterwards still count, since setDepartmentTicked() does
// not look at it.
void EditIncidentPage::clearDepartments()
{
    ++m_tickEdits;
    m_selectedDepartmentIds.clear();
    m_departmentsCleared = true;
    refreshRespondersCard();
}

// Counted as an edit like a tick. The ticks themselves stay as they are, on or off, and the reload
// can only add to them through showDepartmentRows().
void EditIncidentPage::setIncludeAdjacentCounties(bool on)
{
    ++m_tickEdits;
    // Must be set before the reload is launched, because reloadDepartments() copies the flag as it
    // starts.
    m_includeAdjacentCounties = on;
    refreshRespondersCard();
    const QString county = m_countyName;
    launch(
        this, [this, county] { return reloadDepartments(county); }, "[edit departments]");
}
