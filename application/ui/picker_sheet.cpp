/*
 * Presents a list of choices that can be searched and ticked, and passes the chosen keys back as
 * the value the sheet finishes with. Clicks, activation, the tick keys and a selection made by
 * assistive technology all meet in itemActivated, which either finishes with one key or changes
 * m_chosen and redraws the ticks. Rows are made once, one for each item in the same order, and the
 * search only hides them, so a row number is also an index into m_options.items. m_chosen decides
 * what is ticked; icons, check states and fonts follow from it.
 */
#include "ui/picker_sheet.h"

#include "ui/accessible_names.h"
#include "ui/icon_font.h"
#include "ui/kit_accessibility.h"
#include "ui/list_keys.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <utility>

namespace {
constexpr int KeyRole = Qt::UserRole + 1;

// The rows' check state is what assistive technology reads as "checked"; the tick the sheet draws
// shows it, so the view's own check box is not drawn.
class TickedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The base class sets this flag from the row's Qt::CheckStateRole, so it can only be
        // cleared after that call. The role itself stays in the model.
        option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
    }
};
} // namespace

// The base class is initialised before m_options, so heightFraction is read before the options are
// moved from.
PickerSheet::PickerSheet(QWidget* context, PickerOptions options)
    : BottomSheet(context, Height::share(options.heightFraction)), m_options(std::move(options))
{
    // Repeated keys are dropped because itemActivated unticks with removeOne, which takes away a
    // single occurrence: with "a" held twice, a tap on its row would leave it ticked.
    for (const QString& key : std::as_const(m_options.selectedKeys)) {
        if (!m_chosen.contains(key)) {
            m_chosen.append(key);
        }
    }
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Metrics::em(this, 0.6));

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(m_options.title, content);
    title->setTextFormat(Qt::PlainText);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    tf.setWeight(QFont::Bold);
    title->setFont(tf);
    header->addWidget(title, 1);
    if (m_options.multiSelect) {
        auto* done = new QPushButton(m_options.doneText, content);
        done->setProperty("nelvoRole", QStringLiteral("primary"));
        connect(done, &QPushButton::clicked, this, [this]() { finish(chosenInOrder()); });
        header->addWidget(done);
    }
    if (!m_options.multiSelect) {
        auto* close = new QPushButton(m_options.closeText, content);
        close->setProperty("nelvoRole", QStringLiteral("text"));
        connect(close, &QPushButton::clicked, this, [this]() { finish(); });
        header->addWidget(close);
    }
    layout->addLayout(header);

    m_search = new QLineEdit(content);
    m_search->setPlaceholderText(m_options.searchHint);
    m_search->setClearButtonEnabled(true);
    markAsSearch(m_search);
    m_search->addAction(IconFont::icon(Icon::Search, Theme::textDimmed()),
                        QLineEdit::LeadingPosition);
    AccessibleNames::nameField(m_search, m_options.searchHint);
    connect(m_search, &QLineEdit::textChanged, this, &PickerSheet::applyFilter);
    layout->addWidget(m_search);

    m_list = new QListWidget(content);
    m_list->setUniformItemSizes(true);
    // A view does not own its delegate, so the list is made its parent to free it.
    m_list->setItemDelegate(new TickedRowDelegate(m_list));
    m_list->setIconSize(QSize(Metrics::em(this, 1.2), Metrics::em(this, 1.2)));
    m_list->setSpacing(Metrics::em(this, 0.1));
    for (const PickerItem& item : std::as_const(m_options.items)) {
        // Passing the list as parent appends the row and gives the list ownership of it.
        auto* row = new QListWidgetItem(
            item.subtitle.isEmpty() ? item.label : item.label + QLatin1Char('\n') + item.subtitle,
            m_list);
        row->setData(KeyRole, item.key);
        row->setSizeHint(QSize(0, Metrics::em(this, item.subtitle.isEmpty() ? 2.2 : 3.2)));
    }
    connect(m_list, &QListWidget::itemClicked, this, &PickerSheet::itemActivated);
    connect(m_list, &QListWidget::itemActivated, this, &PickerSheet::itemActivated);
    // Space and Return tick the keyboard's row (or choose it), as a click does.
    ListKeys::install(m_list, {.tick = [this](const QModelIndex& index) {
                          itemActivated(m_list->item(index.row()));
                      }});
    // Assistive technology chooses a row by selecting it without making it the current row, as
    // the mouse and the keys do: that is a choice too. Told
    // once the selection has settled: the keys select before they move the current row.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                for (const QModelIndex& index : selected.indexes()) {
                    m_selectedRows.append(index.row());
                }
                // The exchange gives the flag's old value, so a burst of selection changes queues
                // one call, which finds all their rows in m_selectedRows.
                if (!std::exchange(m_selectionPending, true)) {
                    QMetaObject::invokeMethod(this, &PickerSheet::selectionSettled,
                                              Qt::QueuedConnection);
                }
            });
    layout->addWidget(m_list, 1);

    setContent(content);
    refreshTicks();
    KitAccessibility::tellTicks(m_list, KeyRole);
}

QCoro::Task<std::optional<QStringList>> PickerSheet::pick(QWidget* context, PickerOptions options)
{
    auto* sheet = new PickerSheet(context, std::move(options));
    const QVariant result = co_await sheet->exec();
    // An invalid value means no choice was made. An empty list is still a valid value, so Done
    // with nothing ticked gives an empty list, not nullopt.
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    co_return result.toStringList();
}

// Goes by the hidden flag applyFilter sets, so rows merely scrolled out of view are included.
QStringList PickerSheet::visibleKeys() const
{
    QStringList keys;
    for (int i = 0; i < m_list->count(); ++i) {
        if (!m_list->item(i)->isHidden()) {
            keys.append(m_list->item(i)->data(KeyRole).toString());
        }
    }
    return keys;
}

void PickerSheet::applyFilter()
{
    // Text of spaces alone trims to nothing and shows every row; " Rock " becomes "rock" and keeps
    // "Hard Rock". Subtitles are not searched, and a hidden row keeps its tick because m_chosen is
    // not touched.
    const QString needle = m_search->text().trimmed().toLower();
    for (int i = 0; i < m_list->count(); ++i) {
        const QString label = m_options.items.at(i).label.toLower();
        m_list->item(i)->setHidden(!needle.isEmpty() && !label.contains(needle));
    }
}

void PickerSheet::itemActivated(QListWidgetItem* item)
{
    if (!item || isFinished()) {
        return;
    }
    const QString key = item->data(KeyRole).toString();
    if (!m_options.multiSelect) {
        finish(QStringList{key});
        return;
    }
    // The callback's result replaces the whole list. Without one, the key is toggled: removeOne
    // returns false when the key was absent, and only then is it appended.
    if (m_options.tick) {
        m_chosen = m_options.tick(m_chosen, key);
    } else if (!m_chosen.removeOne(key)) {
        m_chosen.append(key);
    }
    refreshTicks();
}

void PickerSheet::selectionSettled()
{
    // Both are reset before anything else, so that a later selection change queues a call of its
    // own.
    m_selectionPending = false;
    const QList<int> selected = std::exchange(m_selectedRows, {});
    const int current = m_list->currentRow();
    QListWidgetItem* chosen = nullptr;
    for (int row : selected) {
        QListWidgetItem* item = m_list->item(row);
        // Arrowing from row 2 to row 3 reports row 3, but row 3 is current by now, so nothing is
        // chosen. If row 5 was selected while row 2 stayed current, row 5 is the choice. A row
        // deselected meanwhile is passed over.
        if (row != current && item && item->isSelected()) {
            chosen = item;
        }
    }
    if (!chosen) {
        return;
    }
    // Nothing stays selected or current after such a choice, so that the next one, of any row,
    // is a selection again.
    {
        // Unblocked, clearing would report another selection change and queue this method again.
        // The view does not hear of the change either, hence the explicit repaint below.
        const QSignalBlocker quiet(m_list->selectionModel());
        m_list->selectionModel()->clear();
    }
    m_list->viewport()->update();
    itemActivated(chosen);
}

void PickerSheet::refreshTicks()
{
    const QIcon tick = IconFont::icon(Icon::Check, Theme::current().accent);
    // An empty mark of the tick's size keeps every label in the same column.
    QPixmap blank(m_list->iconSize());
    // A new pixmap's pixels are undefined until it is filled.
    blank.fill(Qt::transparent);
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* row = m_list->item(i);
        const bool on = m_chosen.contains(row->data(KeyRole).toString());
        row->setIcon(on ? tick : QIcon(blank));
        row->setData(Qt::AccessibleDescriptionRole, on ? QStringLiteral("selected") : QString());
        row->setData(Qt::CheckStateRole, on ? Qt::Checked : Qt::Unchecked);
        QFont f = row->font();
        f.setWeight(on ? QFont::Bold : QFont::Normal);
        row->setFont(f);
    }
}

// With items a, b, c and m_chosen holding c, x, a, the first loop gives a, c and the second adds
// x. Both loops skip keys already taken, so repeats from a tick callback or from the items are
// dropped.
QStringList PickerSheet::chosenInOrder() const
{
    QStringList keys;
    for (const PickerItem& item : m_options.items) {
        if (m_chosen.contains(item.key) && !keys.contains(item.key)) {
            keys.append(item.key);
        }
    }
    // A key chosen before that no row offers now stays chosen.
    for (const QString& key : m_chosen) {
        if (!keys.contains(key)) {
            keys.append(key);
        }
    }
    return keys;
}

// With several choices a dismissal keeps the ticks made so far; with one it gives the invalid
// value that pick() turns into nullopt.
QVariant PickerSheet::dismissedWith() const
{
    return m_options.multiSelect ? QVariant(chosenInOrder()) : QVariant();
}
