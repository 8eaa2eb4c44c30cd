/*
 * Shows the submit form's agencies of one kind, and its dispatch centres, as searchable sheets.
 * The form held by the controller is the only record of what is chosen: a tap, key or search calls
 * the controller, and redraw then reads the form back into the list. In the agency sheet the rows
 * pass through AgencyListModel, which filters them and works out ticks and badges, to
 * AgencyRowDelegate, which paints them. The sheet uses the delegate's mark rectangle again to tell
 * a tap on the tick from one on the row. Both sheets can outlast the controller, so their methods
 * test it before use.
 */
#include "submit/agency_picker_sheet.h"

#include "submit/agency_directory.h"
#include "submit/agency_selection.h"
#include "submit/submit_controller.h"
#include "ui/accessible_names.h"
#include "ui/busy_indicator.h"
#include "ui/icon_font.h"
#include "ui/kit_accessibility.h"
#include "ui/labels.h"
#include "ui/list_keys.h"
#include "ui/metrics.h"
#include "ui/screen.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace AD = AgencyDirectory;
namespace AS = AgencySelection;

namespace {

QLabel* sheetTitle(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    // Plain text keeps a title with markup characters from being read as rich text.
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    f.setWeight(QFont::Bold);
    title->setFont(f);
    return title;
}

QLineEdit* makeSearchField(QWidget* parent)
{
    auto* search = new QLineEdit(parent);
    search->setPlaceholderText(QStringLiteral("Search…"));
    search->setClearButtonEnabled(true);
    ModalOverlay::markAsSearch(search);
    AccessibleNames::nameField(search, QStringLiteral("Search agencies"));
    return search;
}

void keepRoomWhenHidden(QWidget* widget)
{
    // A layout normally gives a hidden widget's space to its neighbours, which would make the list
    // jump.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

QString agencySubtitle(const Department& d)
{
    // Only filled fields appear, so an agency with a code and a county but no centre reads "Code:
    // 12 • County: Adams". An agency with none gives an empty text, which the delegate draws as a
    // single centred line.
    QStringList parts;
    if (!d.code.isEmpty()) {
        parts.append(QStringLiteral("Code: ") + d.code);
    }
    if (!d.county.isEmpty()) {
        parts.append(QStringLiteral("County: ") + d.county);
    }
    if (!d.dispatchCenter.isEmpty()) {
        parts.append(QStringLiteral("Center: ") + d.dispatchCenter);
    }
    return parts.join(QStringLiteral(" • "));
}

} // namespace

// ---- model ----

void AgencyListModel::show(const SubmitForm::Agencies& agencies, const QString& kind,
                           const QString& query)
{
    // Builds the wanted rows first and compares them with those on show, so that the smallest
    // possible change reaches the view.
    const auto& k = AS::kindOf(agencies, kind);
    const bool fire = AD::normalizeKind(kind) == AD::kFire;
    QList<Row> rows;
    for (qsizetype i = 0; i < k.agencies.size(); ++i) {
        const auto& d = k.agencies[i];
        if (!AD::matchesSearch(d, query)) {
            continue;
        }
        // The row keeps the agency's position in the full list, not its place among the search
        // results, so data() can find it without copying the agency.
        Row row{i, {}, k.selectedIds.contains(d.id)};
        // Only chosen fire agencies have a part to name; rows of the other kinds keep an empty
        // badge.
        if (fire && row.selected) {
            row.badge = AS::roleFor(agencies, d) == AS::kPrimary ? QStringLiteral("Primary")
                                                                 : QStringLiteral("Mutual Aid");
        }
        rows.append(std::move(row));
    }
    // The same agencies with other ticks: the rows stay, and only those that changed say so
    // (assistive technology keeps its place in the list).
    const bool sameRows = k.agencies.constData() == m_agencies.constData() &&
                          rows.size() == m_rows.size() &&
                          std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(),
                                     [](const Row& a, const Row& b) { return a.at == b.at; });
    // The test above compares list buffers by address, not agency by agency. Qt lists share their
    // data until one is written to, and m_agencies keeps its buffer alive, so the same address
    // means the same agencies. A reloaded list has a new buffer and resets the model even if its
    // contents are equal.
    if (!sameRows) {
        beginResetModel();
        // Agencies and rows must change together inside the reset, because each row's position is
        // valid only for the list it was built from.
        m_agencies = k.agencies;
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Choosing one agency can change another's badge, so every row is compared, not just the
        // one tapped.
        if (rows[i].selected != m_rows[i].selected || rows[i].badge != m_rows[i].badge) {
            m_rows[i] = std::move(rows[i]);
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at);
        }
    }
}

Qt::ItemFlags AgencyListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                                 Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

int AgencyListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AgencyListModel::data(const QModelIndex& index, int role) const
{
    // An index past the end gives an empty value, so a caller reading an id gets an empty string.
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const auto& row = m_rows[index.row()];
    // Two steps: the visible row gives the position, and the position gives the agency.
    const auto& d = m_agencies[row.at];
    switch (role) {
    case Qt::DisplayRole:
        return d.name;
    case IdRole:
        return d.id;
    case SubtitleRole:
        return agencySubtitle(d);
    case BadgeRole:
        return row.badge;
    case SelectedRole:
        return row.selected;
    // Read out as drawn: the mark is a tick, the badge says which part the agency plays.
    case Qt::CheckStateRole:
        return row.selected ? Qt::Checked : Qt::Unchecked;
    case Qt::AccessibleDescriptionRole:
        return row.badge.isEmpty() ? agencySubtitle(d)
                                   : row.badge + QStringLiteral(", ") + agencySubtitle(d);
    default:
        return {};
    }
}

// ---- delegate ----

QRect AgencyRowDelegate::markRect(const QRect& rect)
{
    // Both painting and tap detection use this rectangle, so the mark is drawn where it reacts. A
    // row 48 high and 300 wide at the origin has a mark of 24 by 24 with its left edge at 299 - 12
    // - 24 = 263.
    const int size = rect.height() / 2;
    const int pad = rect.height() / 4;
    return {rect.right() - pad - size, rect.center().y() - size / 2, size, size};
}

QSize AgencyRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const auto& fm = option.fontMetrics;
    // Two lines of text plus one font height of padding. The size depends on the font alone and
    // not on the row, which the sheet's uniform item sizes rely on.
    return {fm.averageCharWidth() * 30, fm.lineSpacing() * 2 + fm.height()};
}

void AgencyRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    // The view uses one painter for its rows, so pens, brushes and fonts set here must not reach
    // the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const auto& fm = option.fontMetrics;
    const int pad = fm.height() / 2;
    if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(r, QColor(255, 255, 255, 14));
    }
    if (option.state & QStyle::State_HasFocus) {
        // The keyboard's row: the list selects nothing, so this ring is the only mark of it.
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), pad / 2.0, pad / 2.0);
    }
    const bool selected = index.data(AgencyListModel::SelectedRole).toBool();
    const QColor accent = option.palette.color(QPalette::Highlight);
    const QColor text = option.palette.color(QPalette::Text);

    // The mark: a filled check when selected, an empty circle when not.
    const QRect mark = markRect(r);
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawEllipse(mark);
        // The stroke grows with the mark but never falls below 2: a mark 36 wide gives 4, and one
        // of 18 or less gives 2.
        QPen pen(option.palette.color(QPalette::HighlightedText), qMax(2.0, mark.width() / 9.0));
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        QPainterPath tick;
        // The points are fractions of the mark, so the tick keeps its shape at any row height.
        tick.moveTo(mark.left() + mark.width() * 0.27, mark.top() + mark.height() * 0.52);
        tick.lineTo(mark.left() + mark.width() * 0.44, mark.top() + mark.height() * 0.69);
        tick.lineTo(mark.left() + mark.width() * 0.74, mark.top() + mark.height() * 0.34);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
    } else {
        painter->setPen(QPen(Theme::textDimmed(), qMax(1.5, mark.width() / 12.0)));
        painter->setBrush(Qt::NoBrush);
        // Drawn one pixel inside the mark so that the outline does not spill over its edge.
        painter->drawEllipse(mark.adjusted(1, 1, -1, -1));
    }

    // Space is handed out from the right: first the mark, then the badge if there is one, and the
    // text gets what is left.
    int right = mark.left() - pad;
    const QString badge = index.data(AgencyListModel::BadgeRole).toString();
    if (!badge.isEmpty()) {
        const int w = fm.horizontalAdvance(badge) + pad * 2;
        const QRect pill(right - w, r.center().y() - fm.height() / 2 - 2, w, fm.height() + 4);
        // The colour depends on the exact text the model puts in the badge, so a change of wording
        // there has to be made here too.
        const bool primary = badge == u"Primary";
        painter->setPen(Qt::NoPen);
        painter->setBrush(primary ? accent : QColor(255, 255, 255, 40));
        painter->drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
        painter->setPen(primary ? option.palette.color(QPalette::HighlightedText) : text);
        painter->drawText(pill, Qt::AlignCenter, badge);
        right = pill.left() - pad;
    }

    // On a very narrow row the badge can take all the room; the width then stops at 0 and does not
    // go negative.
    const QRect textArea(r.left() + pad, r.top(), qMax(0, right - r.left() - pad), r.height());
    const QString subtitle = index.data(AgencyListModel::SubtitleRole).toString();
    QFont bold = option.font;
    bold.setWeight(QFont::DemiBold);
    // The name is shortened with the bold font's own measurements, since bold text is usually
    // wider and would overrun a width measured in the normal font.
    const QFontMetrics bfm(bold);
    const QString name =
        bfm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textArea.width());
    painter->setFont(bold);
    painter->setPen(text);
    if (subtitle.isEmpty()) {
        painter->drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, name);
    } else {
        // The two lines meet at the row's middle, with the name above it and the details below.
        const int top = r.center().y() - fm.lineSpacing();
        painter->drawText(QRect(textArea.left(), top, textArea.width(), fm.lineSpacing()),
                          Qt::AlignVCenter | Qt::AlignLeft, name);
        painter->setFont(option.font);
        painter->setPen(Theme::textDimmed());
        painter->drawText(
            QRect(textArea.left(), top + fm.lineSpacing(), textArea.width(), fm.lineSpacing()),
            Qt::AlignVCenter | Qt::AlignLeft,
            fm.elidedText(subtitle, Qt::ElideRight, textArea.width()));
    }
    painter->restore();
}

// ---- agency sheet ----

QString AgencySheet::titleFor(const QString& kind)
{
    const auto k = AD::normalizeKind(kind);
    if (k == AD::kFire) {
        return QStringLiteral("Fire Departments");
    }
    if (k == AD::kPolice) {
        return QStringLiteral("Police Agencies");
    }
    return QStringLiteral("EMS Agencies");
}

// The kind is normalised once here, so the title, the model and the controller calls agree on it
// for the life of the sheet.
AgencySheet::AgencySheet(SubmitController* controller, Screen* screen, const QString& kind)
    : BottomSheet(screen, Height::share(0.85)), m_controller(controller), m_screen(screen),
      m_kind(AD::normalizeKind(kind))
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Metrics::em(this, 0.5));

    auto* header = new QHBoxLayout;
    header->addWidget(sheetTitle(titleFor(m_kind), content), 1);
    m_done = new QPushButton(QStringLiteral("Done"), content);
    m_done->setProperty("nelvoRole", QStringLiteral("primary"));
    header->addWidget(m_done);
    layout->addLayout(header);

    m_search = makeSearchField(content);
    layout->addWidget(m_search);

    // The list keeps its place as the sheet's state changes: the bar of a load under way keeps
    // its room when there is none, a failure shows under the list, and "Clear Selection" keeps
    // its room while nothing is chosen. The list's own height gives way instead, from its bottom.
    m_loading = new BusyIndicator(0, 0.3, content);
    keepRoomWhenHidden(m_loading);
    layout->addWidget(m_loading);

    auto* errorRow = new QHBoxLayout;
    m_error = new QLabel(content);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, Theme::error());
    m_error->setPalette(red);
    errorRow->addWidget(m_error, 1);
    m_retry = new QPushButton(QStringLiteral("Retry"), content);
    errorRow->addWidget(m_retry);

    m_model = new AgencyListModel(this);
    m_list = new QListView(content);
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is made its parent and deletes
    // it.
    m_list->setItemDelegate(new AgencyRowDelegate(m_list));
    // Lets the view measure one row and use that size for the rest, which matters with thousands
    // of agencies.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    // The choice lives in the form. A selection in the view would be a second record of it that
    // could disagree.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMinimumHeight(Metrics::em(this, 16));
    // Mouse events in an item view go to its viewport, so a filter on the list itself would miss
    // the taps.
    m_list->viewport()->installEventFilter(this);
    KitAccessibility::tellTicks(m_list, AgencyListModel::IdRole);
    // Space ticks as the mark does, Return presses the row as a tap on its title does.
    ListKeys::install(m_list, {.tick = [this](const QModelIndex& index) { tapMark(index.row()); },
                               .press = [this](const QModelIndex& index) { tapRow(index.row()); }});
    layout->addWidget(m_list, 1);
    layout->addLayout(errorRow);

    m_clear = new QPushButton(QStringLiteral("Clear Selection"), content);
    keepRoomWhenHidden(m_clear);
    layout->addWidget(m_clear, 0, Qt::AlignLeft);

    connect(m_done, &QPushButton::clicked, this, [this]() { finish(); });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_controller) {
            // The query is stored through the controller before redrawing, because redraw takes
            // the search text from the form and not from this field.
            m_controller->agencies().setAgencyQuery(m_kind, text);
            redraw();
        }
    });
    connect(m_retry, &QPushButton::clicked, this, [this]() {
        launch(
            m_screen, [this]() { return retry(); }, "[submit agencies]");
    });
    connect(m_clear, &QPushButton::clicked, this, [this]() {
        if (!m_controller) {
            return;
        }
        launch(
            m_screen, [this]() { return m_controller->agencies().clearAgencySelection(m_kind); },
            "[submit agencies]");
    });
    // The sheet lies over the window, not inside the screen: it ends with the screen's form.
    connect(m_controller, &QObject::destroyed, this, [this]() { finish(); });
    connect(m_controller, &SubmitController::changed, this, [this](unsigned facets) {
        // Changes to other parts of the form are ignored, which spares filtering the whole list
        // for them.
        if (touches(facets, SubmitFacet::Agencies)) {
            redraw();
        }
    });
    setContent(content);
    // The first fill also sets which of the progress bar, error row and clear button show, so it
    // has to come after all of them exist.
    redraw();
}

void AgencySheet::redraw()
{
    if (!m_controller) {
        return;
    }
    const auto& a = m_controller->form().agencies;
    const auto& k = AS::kindOf(a, m_kind);
    // The rows are made anew: the keyboard's row stays the agency it was on.
    const QString current = m_list->currentIndex().data(AgencyListModel::IdRole).toString();
    m_model->show(a, m_kind, k.query);
    // The agency is found again by id because its row number may have changed. If the search has
    // filtered it out, nothing matches and no row is made current here; an empty id means there
    // was no current row to restore.
    for (int row = 0; !current.isEmpty() && row < m_model->rowCount(); ++row) {
        if (m_model->index(row).data(AgencyListModel::IdRole).toString() == current) {
            m_list->setCurrentIndex(m_model->index(row));
            break;
        }
    }
    m_loading->setVisible(k.loading);
    // A load under way hides an earlier failure, so Retry is not offered while a new attempt is
    // running.
    const bool failed = !k.loading && k.error.has_value();
    setBoundedText(m_error, k.error.value_or(QString()));
    m_error->setVisible(failed);
    m_retry->setVisible(failed);
    m_clear->setVisible(!k.selectedIds.isEmpty());
}

QCoro::Task<> AgencySheet::retry()
{
    if (!m_controller) {
        co_return;
    }
    // The counties are asked for at the moment of the retry and not remembered from when the sheet
    // opened.
    co_await m_controller->agencies().fetchAgenciesForKind(
        m_kind, m_controller->agencies().agencyCountyScope());
}

void AgencySheet::tapRow(int row)
{
    if (!m_controller) {
        return;
    }
    // The id is read before the task starts and captured by value. A redraw can move the rows, so
    // a row number kept by the task could come to mean another agency.
    const auto id = m_model->index(row).data(AgencyListModel::IdRole).toString();
    launch(
        m_screen, [this, id]() { return m_controller->agencies().tapAgencyRow(m_kind, id); },
        "[submit agencies]");
}

void AgencySheet::tapMark(int row)
{
    if (!m_controller) {
        return;
    }
    // As in tapRow, the id stands for the agency from here on. The two differ only in the
    // controller call, which decides what a tap on the tick does as against one on the rest of the
    // row.
    const auto id = m_model->index(row).data(AgencyListModel::IdRole).toString();
    launch(
        m_screen, [this, id]() { return m_controller->agencies().tapAgencyMark(m_kind, id); },
        "[submit agencies]");
}

bool AgencySheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* e = static_cast<QMouseEvent*>(event);
        const auto index = m_list->indexAt(e->position().toPoint());
        // Other buttons, and releases below the last row, fall through to the base class.
        if (e->button() == Qt::LeftButton && index.isValid()) {
            const QRect mark = AgencyRowDelegate::markRect(m_list->visualRect(index));
            // The mark reacts 4 pixels beyond its edge on each side, so one drawn 24 wide takes
            // taps over a width of 32.
            if (mark.adjusted(-4, -4, 4, 4).contains(e->position().toPoint())) {
                tapMark(index.row());
            } else {
                tapRow(index.row());
            }
            // Taking the event here keeps the list from handling the same release a second time.
            return true;
        }
    }
    return BottomSheet::eventFilter(watched, event);
}

// ---- dispatch-centre sheet ----

DispatchCenterSheet::DispatchCenterSheet(SubmitController* controller, Screen* screen)
    : BottomSheet(screen, Height::content(0.85)), m_controller(controller), m_screen(screen)
{
    // Unlike the agency sheet, this one fills a plain list widget directly, so its rows are made
    // afresh on each redraw.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Metrics::em(this, 0.5));
    auto* header = new QHBoxLayout;
    header->addWidget(sheetTitle(QStringLiteral("Dispatch Centers"), content), 1);
    auto* close = new QPushButton(QStringLiteral("Close"), content);
    close->setProperty("nelvoRole", QStringLiteral("text"));
    header->addWidget(close);
    layout->addLayout(header);
    m_search = makeSearchField(content);
    layout->addWidget(m_search);
    m_list = new QListWidget(content);
    m_list->setMinimumHeight(Metrics::em(this, 14));
    const int icon = Metrics::em(this, 1.1);
    m_list->setIconSize(QSize(icon, icon));
    m_list->setSpacing(Metrics::em(this, 0.15));
    m_tick = IconFont::icon(Icon::Check, palette().color(QPalette::Highlight));
    QPixmap blank(icon, icon);
    blank.fill(Qt::transparent);
    m_noTick = QIcon(blank);
    layout->addWidget(m_list, 1);

    connect(close, &QPushButton::clicked, this, [this]() { finish(); });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_controller) {
            m_controller->agencies().setDispatchCenterQuery(text);
            redraw();
        }
    });
    connect(m_controller, &QObject::destroyed, this, [this]() { finish(); });
    // Mouse and keyboard both end in choose(), so its checks hold for either.
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { choose(m_list->row(item)); });
    ListKeys::install(m_list, {.tick = [this](const QModelIndex& index) { choose(index.row()); }});
    setContent(content);
    redraw();
}

void DispatchCenterSheet::redraw()
{
    if (!m_controller) {
        return;
    }
    const auto& center = m_controller->form().dispatchCenter;
    // An empty search text is contained in every name, so clearing the field brings all rows back
    // without a special case.
    const auto needle = JsonRead::trim(m_search->text()).toLower();
    // Names are compared in normalised form, so a form holding "metro" still ticks the directory's
    // "Metro". A blank centre gives an empty key, which ticks the "All" row.
    const auto chosen = AD::normKey(center.name);
    // This deletes the items, so no item pointer may be kept across a redraw.
    m_list->clear();
    const auto addRow = [this](const QString& title, const QString& subtitle, const QString& key,
                               bool ticked) {
        auto* item = new QListWidgetItem(
            subtitle.isEmpty() ? title : title + QLatin1Char('\n') + subtitle, m_list);
        // The key is the plain centre name, because the visible text may also carry the counties
        // on a second line. The "All" row has an empty key.
        item->setData(Qt::UserRole, key);
        item->setData(Qt::AccessibleDescriptionRole, ticked ? QStringLiteral("chosen") : QString());
        // Unticked rows get an empty icon of the same size, so the names line up.
        item->setIcon(ticked ? m_tick : m_noTick);
        return item;
    };
    // "All" is a row like the others: a search leaves it only where its words match, so that
    // the keyboard goes from the search straight to the centres it names.
    const QString all = QStringLiteral("All Dispatch Centers");
    if (all.toLower().contains(needle)) {
        addRow(all, {}, QString(), chosen.isEmpty());
    }
    // Counts centres only. The notice below can therefore appear under the "All" row, for example
    // when a search matches that row but no centre.
    int shown = 0;
    for (const auto& name : center.directory) {
        if (!name.toLower().contains(needle)) {
            continue;
        }
        ++shown;
        addRow(name,
               m_controller->agencies().countiesForDispatchCenter(name).join(QStringLiteral(" • ")),
               name, AD::normKey(name) == chosen);
    }
    if (shown == 0) {
        // Centres that failed to load are not known to be none.
        const auto& a = m_controller->form().agencies;
        // Only an empty directory together with a failed kind is put down to loading. If centres
        // are there and the search matches none, the plain "not found" text is right even after a
        // failure.
        const bool failed =
            center.directory.isEmpty() && (a.fire.error || a.police.error || a.ems.error);
        auto* none =
            new QListWidgetItem(failed ? QStringLiteral("Dispatch centers could not be loaded.")
                                       : QStringLiteral("No dispatch centers found."),
                                m_list);
        // Without flags the notice is disabled, and choose() turns away disabled items, so it
        // can't be picked as a centre.
        none->setFlags(Qt::NoItemFlags);
        none->setData(Qt::UserRole, QVariant());
    }
}

void DispatchCenterSheet::choose(int row)
{
    auto* item = m_list->item(row);
    // The item is null when the row is out of range, for instance when no row is current.
    if (!m_controller || !item || !(item->flags() & Qt::ItemIsEnabled)) {
        return;
    }
    // The name is copied out before the task starts, since a redraw during the task deletes the
    // item.
    const auto name = item->data(Qt::UserRole).toString();
    launch(
        m_screen, [this, name]() { return chooseAndClose(name); }, "[submit centers]");
}

// The name is taken by value so that the coroutine owns its copy for as long as it is suspended; a
// reference could outlive the caller's string.
QCoro::Task<> DispatchCenterSheet::chooseAndClose(QString name)
{
    // The sheet may be destroyed while the selection is being applied. The guarded pointer then
    // turns null, so after the wait the sheet may be reached only through it.
    QPointer<DispatchCenterSheet> self(this);
    if (!m_controller) {
        co_return;
    }
    co_await m_controller->agencies().applyDispatchCenterSelection(name);
    // The sheet may also have been closed in the meantime, by the Close button or by the end of
    // the controller, and must not be finished twice.
    if (self && !self->isFinished()) {
        self->finish();
    }
}
