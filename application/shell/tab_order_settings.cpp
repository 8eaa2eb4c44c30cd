/*
 * Shows the tabs open to the current account as a draggable list and passes each new order to
 * TabOrderStore. load() fetches the settings and the stored order, then fills m_order, and
 * showRows() redraws the list from it. A drop goes through handleDrop(), which changes m_order
 * first, redraws, and then starts persist(). Reset replaces the order in the store and runs load()
 * again. Row 0 is the hint box, so the key at m_order[p - 1] sits in row p.
 */
#include "shell/tab_order_settings.h"

#include "backend/system_settings_store.h"
#include "platform/errors.h"
#include "shell/tab_icons.h"
#include "shell/tab_order_store.h"
#include "shell/tab_table.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/icon_font.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/reorderable_list.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const QString hintText =
    QStringLiteral("Drag to reorder your tabs. Only tabs available to your account are shown.");

// The row ignores the mouse, so presses reach the list underneath and can start a drag. The
// context widget serves only to size the padding.
QWidget* rowWidget(const TabItem& tab, QWidget* context)
{
    auto* row = new QWidget;
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* line = new QHBoxLayout(row);
    const int pad = Metrics::em(context, 0.7);
    line->setContentsMargins(pad, 0, pad, 0);
    line->setSpacing(pad);
    line->addWidget(new IconLabel(tabIcon(tab.iconName), Qt::white, 1.3));
    line->addWidget(textLabel(tab.label, nullptr, {.wrap = false}), 1);
    line->addWidget(new IconLabel(Icon::DragHandle, Theme::textDimmed(), 1.3));
    return row;
}
} // namespace

TabOrderSettingsPage::TabOrderSettingsPage(AppServices services, QWidget* parent)
    : FormPage(QStringLiteral("Tab Order"), parent, {.spacingEm = 0.6}),
      m_services(std::move(services))
{
    // Black whatever the theme; painted by this page.
    setBackground(Background::None);

    m_reset = new QPushButton(QStringLiteral("Reset"));
    m_reset->setProperty("nelvoRole", QStringLiteral("text"));
    m_reset->setEnabled(false);
    connect(m_reset, &QPushButton::clicked, this, [this]() {
        launchFromPress(
            m_reset, this, [this]() { return reset(); }, "[tab order reset]");
    });
    addAppBarWidget(m_reset);

    m_error = new Banner(Banner::Kind::Error);
    m_error->hide();
    addWidget(m_error);
    // A QStackedWidget shows the first widget added to it, so the spinner stays up until load()
    // switches to the list.
    m_stack = new QStackedWidget;
    auto* spinnerHolder = new QWidget;
    auto* spinnerLine = new QVBoxLayout(spinnerHolder);
    auto* spinner = new BusyIndicator(8, 0.4);
    spinnerLine->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(spinnerHolder);
    m_list = new ReorderableList;
    m_list->setAccessibleName(QStringLiteral("Tab order"));
    m_list->setWordWrap(true);
    m_stack->addWidget(m_list);
    // The list scrolls itself; it takes the page's height below the banner.
    addFill(m_stack);

    connect(m_list, &ReorderableList::moved, this,
            [this](int from, int to) { handleDrop(from, to); });
    launch(
        this, [this]() { return load(); }, "[tab order]");
}

// The gates are read afresh on each call, so load() has to refresh the settings before asking for
// the keys.
QStringList TabOrderSettingsPage::availableKeys() const
{
    return TabTable::availableKeys(
        TabGates::current(*m_services.session, *m_services.systemSettings, m_services.config()));
}

void TabOrderSettingsPage::showRows()
{
    // The list's signals stay blocked during the refill, so clearing and adding rows cannot come
    // back to handleDrop().
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    m_list->addRow(QString(), hintText);
    QListWidgetItem* hint = m_list->item(0);
    // The hint box is not a tab: it cannot be dragged, and a drop above it lands first.
    hint->setFlags(Qt::ItemIsEnabled);
    hint->setIcon(IconFont::icon(Icon::InfoOutline, Theme::textSecondary()));
    hint->setForeground(Theme::textSecondary());
    hint->setSizeHint(QSize(0, Metrics::em(this, 3.2)));
    // Row positions match m_order only while no key is skipped here. That holds because load()
    // takes the keys from availableKeys(), which come from the tab table.
    for (const QString& key : std::as_const(m_order)) {
        const auto tab = TabTable::tabForKey(key);
        if (!tab) {
            continue;
        }
        // The item's own text stays empty because rowWidget() draws the label; the name is given
        // again as accessible text and tooltip.
        m_list->addRow(key, QString());
        QListWidgetItem* item = m_list->item(m_list->count() - 1);
        item->setIcon(QIcon());
        item->setToolTip(tab->label);
        item->setData(Qt::AccessibleTextRole, tab->label);
        m_list->setItemWidget(item, rowWidget(*tab, this));
    }
}

// With a, b, c, d shown, dragging a from row 1 to row 3 gives dropAt 4, and the order becomes b,
// c, a, d. Moving up needs no correction: row 3 to row 1 gives dropAt 1.
void TabOrderSettingsPage::handleDrop(int fromRow, int toRow)
{
    // The list reports where the row ended up; the order counts the drop position before the
    // row is taken out.
    const int dropAt = toRow > fromRow ? toRow + 1 : toRow;
    m_order = TabOrderStore::orderAfterDrop(m_order, fromRow, dropAt);
    // The redraw also runs when the hint was moved, which puts it back in row 0; the order is
    // unchanged then, so nothing is stored.
    showRows();
    if (fromRow > 0) {
        launch(this, persist(), "[tab order store]");
    }
}

QCoro::Task<void> TabOrderSettingsPage::persist()
{
    // Only the tabs shown here were reordered; the store merges them into the full order so
    // that tabs hidden at the moment keep their places.
    const QStringList shown = m_order;
    // A failed write is only logged. The page and the store's memory both keep the new order.
    try {
        co_await m_services.tabOrder->persistShownOrder(shown);
    } catch (const std::exception& e) {
        qDebug().noquote()
            << QStringLiteral("[tabs] storing the tab order failed: %1").arg(fullText(e));
    }
}

// The page may be destroyed during any wait, so self is tested after each one and members are then
// reached through it.
QCoro::Task<void> TabOrderSettingsPage::load()
{
    ScreenGuard self(this);
    std::optional<QString> failure;
    try {
        co_await m_services.systemSettings->loadCached();
        if (!self) {
            co_return;
        }
        // Without a session token the refresh is skipped and the cached settings decide which tabs
        // appear.
        const QString token = self->m_services.sessionToken();
        if (!token.isEmpty()) {
            co_await self->m_services.systemSettings->refreshIfPossible(token);
            if (!self) {
                co_return;
            }
        }
        co_await self->m_services.tabOrder->load();
    } catch (const std::exception& e) {
        // The page goes on with the order in memory instead of spinning for good.
        failure = displayText(e);
        qDebug().noquote()
            << QStringLiteral("[tabs] loading the tab order failed: %1").arg(fullText(e));
    }
    // This test stands outside the try block because a wait that ends in an exception can also
    // outlive the page.
    if (!self) {
        co_return;
    }
    self->m_order = self->m_services.tabOrder->resolvedOrder(self->availableKeys());
    self->m_loading = false;
    // A load that succeeds clears and hides the error left by an earlier one.
    self->m_error->setText(failure.value_or(QString()));
    self->m_error->setVisible(failure.has_value());
    self->m_reset->setEnabled(true);
    self->showRows();
    self->m_stack->setCurrentWidget(self->m_list);
}

// A failed reset is logged and the reload still runs. Once the store is loaded, its load() returns
// at once, so the rows show the default order that resetToDefault() put in memory.
QCoro::Task<void> TabOrderSettingsPage::reset()
{
    ScreenGuard self(this);
    try {
        co_await m_services.tabOrder->resetToDefault();
    } catch (const std::exception& e) {
        qDebug().noquote()
            << QStringLiteral("[tabs] resetting the tab order failed: %1").arg(fullText(e));
    }
    if (!self) {
        co_return;
    }
    co_await self->load();
}

void TabOrderSettingsPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}
