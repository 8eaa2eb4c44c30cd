#include "shell/tabs.h"

#include "backend/app_session.h"
#include "backend/json_read.h"
#include "backend/system_settings_store.h"
#include "platform/errors.h"
#include "platform/outbox.h"
#include "shell/page_registry.h"
#include "shell/tab_icons.h"
#include "shell/tab_order_store.h"
#include "ui/app_lifecycle.h"
#include "ui/badge.h"
#include "ui/icon_font.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QVBoxLayout>

namespace {
const char* const tabKeyProperty = "nelvoTabKey";

void logFailure(const QString& what, const std::exception& e)
{
    qDebug().noquote() << QStringLiteral("[tabs] %1 failed: %2").arg(what, fullText(e));
}

// The bar's tabs share the window's width; the stock label puts the icon at the tab's left edge,
// far from its text. This bar draws each tab's icon and text as one centred group, so each reads
// as one entry, over the shape the style sheet gives the tab.
class ShellTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QFont font = painter.font();
        font.setBold(true);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        // Labels cut to a syllable read worse than icons: when one tab's label does not fit
        // whole, every tab shows its icon alone (its tooltip and accessible name keep the label).
        bool labelsFit = true;
        for (int i = 0; i < count() && labelsFit; ++i) {
            const int room = tabRect(i).width() - iconRoom(i) - metrics.height() / 2;
            labelsFit = metrics.horizontalAdvance(tabText(i)) <= room;
        }
        for (int i = 0; i < count(); ++i) {
            QStyleOptionTab option;
            initStyleOption(&option, i);
            painter.drawControl(QStyle::CE_TabBarTabShape, option);

            const QSize iconSize = option.iconSize.isValid() ? option.iconSize : iconSizeFallback();
            const int gap = option.icon.isNull() ? 0 : iconSize.width() / 2;
            const int iconWidth = option.icon.isNull() ? 0 : iconSize.width();
            const int spare =
                std::max(0, option.rect.width() - iconWidth - gap - metrics.height() / 2);
            // The option's text is already cut to the style's padding; the label is cut here.
            const QString text = labelsFit || option.icon.isNull()
                                     ? metrics.elidedText(tabText(i), Qt::ElideRight, spare)
                                     : QString();
            const int groupWidth =
                iconWidth + (text.isEmpty() ? 0 : gap + metrics.horizontalAdvance(text));
            const int left = option.rect.left() + (option.rect.width() - groupWidth) / 2;
            const int middle = option.rect.center().y();
            if (!option.icon.isNull()) {
                painter.drawPixmap(
                    QRect(left, middle - iconSize.height() / 2, iconWidth, iconSize.height()),
                    option.icon.pixmap(iconSize));
            }
            QColor ink = option.palette.color(QPalette::WindowText);
            if (!(option.state & QStyle::State_Selected)) {
                ink.setAlpha(190);
            }
            painter.setPen(ink);
            painter.drawText(
                QRect(left + iconWidth + gap, option.rect.top(), groupWidth, option.rect.height()),
                Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }

    // The tabs share the bar's width: however narrow the window, each keeps room for its icon,
    // so none is pushed out of it.
    QSize minimumTabSizeHint(int index) const override
    {
        const QSize icon = iconSize().isValid() ? iconSize() : iconSizeFallback();
        return {icon.width() + fontMetrics().height(), QTabBar::minimumTabSizeHint(index).height()};
    }

private:
    // The icon and the gap after it.
    int iconRoom(int index) const
    {
        if (tabIcon(index).isNull()) {
            return 0;
        }
        const QSize icon = iconSize().isValid() ? iconSize() : iconSizeFallback();
        return icon.width() + icon.width() / 2;
    }
    QSize iconSizeFallback() const { return QSize(fontMetrics().height(), fontMetrics().height()); }
};
} // namespace

LazyTabPage::LazyTabPage(QString key, Builder builder, QWidget* parent)
    : QWidget(parent), m_key(std::move(key)), m_builder(std::move(builder))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void LazyTabPage::setActive(bool active)
{
    if (!active || m_page || !m_builder) {
        return;
    }
    m_page = m_builder();
    if (m_page) {
        layout()->addWidget(m_page);
    }
}

MorePage::MorePage(QList<TabItem> tabs, std::function<void(const QString&)> onOpen, QWidget* parent)
    : Screen(parent), m_onOpen(std::move(onOpen))
{
    setTitle(QStringLiteral("More"));
    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(QStringLiteral("More"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    const int margin = Metrics::em(this, 1.0);
    outer->setContentsMargins(margin, margin, margin, margin);
    auto* column = new QWidget;
    column->setMaximumWidth(Metrics::em(this, 40));
    m_rows = new QVBoxLayout(column);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(Metrics::em(this, 0.5));
    // Full width up to a readable measure, centred.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(column, 100);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);
    scroll->setWidget(content);
    setBody(scroll);
    setTabs(tabs);
}

// One overflow tab as a card: its icon, its name and a chevron. Kept while the page shows as
// many tabs, and filled again when the tabs change.
class MoreRow : public QPushButton {
public:
    MoreRow(const QString& style, std::function<void(const QString&)> onOpen)
        : m_onOpen(std::move(onOpen))
    {
        setObjectName(QStringLiteral("moreRow"));
        setStyleSheet(style);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(Metrics::em(this, 3.2));
        auto* line = new QHBoxLayout(this);
        const int pad = Metrics::em(this, 0.8);
        line->setContentsMargins(pad, 0, pad, 0);
        line->setSpacing(pad);
        m_icon = new IconLabel(Icon::Info, Qt::white, 1.4);
        m_label = textLabel({}, nullptr, {.weight = QFont::DemiBold, .wrap = false});
        auto* chevron = new IconLabel(ShellIcons::chevronRight, Theme::textDimmed(), 1.4);
        for (QWidget* w : {static_cast<QWidget*>(m_icon), static_cast<QWidget*>(m_label),
                           static_cast<QWidget*>(chevron)}) {
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        line->addWidget(m_icon);
        line->addWidget(m_label, 1);
        line->addWidget(chevron);
        connect(this, &QPushButton::clicked, this, [this]() {
            if (m_onOpen) {
                m_onOpen(m_key);
            }
        });
    }

    void fill(const TabItem& tab)
    {
        m_key = tab.key;
        setAccessibleName(tab.label);
        m_icon->setIcon(tabIcon(tab.iconName));
        m_label->setText(tab.label);
    }

private:
    std::function<void(const QString&)> m_onOpen;
    QString m_key;
    IconLabel* m_icon = nullptr;
    QLabel* m_label = nullptr;
};

void MorePage::setTabs(const QList<TabItem>& tabs)
{
    if (tabs == m_tabs && m_rowWidgets.size() == tabs.size()) {
        return;
    }
    m_tabs = tabs;
    // The rows stay where they are and show the new tabs; only a change in the number of tabs
    // adds or removes rows, so the row under the pointer or with the focus is not replaced.
    while (m_rowWidgets.size() > m_tabs.size()) {
        delete m_rowWidgets.takeLast();
    }
    if (m_rowWidgets.size() < m_tabs.size()) {
        const QString card =
            QStringLiteral("QPushButton#moreRow { background: %1; border: 1px solid %2; "
                           "border-radius: 0.7em; padding: 0; text-align: left; }"
                           "QPushButton#moreRow:hover { border: 1px solid rgba(255,255,255,90); }")
                .arg(Theme::cardFill().name(QColor::HexArgb),
                     Theme::cardBorder().name(QColor::HexArgb));
        while (m_rowWidgets.size() < m_tabs.size()) {
            auto* row = new MoreRow(card, [this](const QString& key) {
                if (m_onOpen) {
                    m_onOpen(key);
                }
            });
            m_rows->addWidget(row);
            m_rowWidgets.append(row);
        }
    }
    for (qsizetype i = 0; i < m_tabs.size(); ++i) {
        m_rowWidgets[i]->fill(m_tabs[i]);
    }
}

TabsRoot::TabsRoot(ZelUser user, AppServices services, QWidget* parent)
    : Screen(parent), m_user(std::move(user)), m_services(std::move(services))
{
    setAppBarVisible(false);
    setBackground(Background::Top);
    // The smallest window every page is laid out for: below it a form's controls would fall
    // outside the window.
    setMinimumSize(minimumWindowSize);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack = new QStackedWidget;
    m_empty = new QWidget;
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);

    m_tabBar = new ShellTabBar;
    m_tabBar->setObjectName(QStringLiteral("tabShellBar"));
    m_tabBar->setShape(QTabBar::RoundedSouth);
    m_tabBar->setExpanding(true);
    m_tabBar->setDrawBase(false);
    m_tabBar->setDocumentMode(true);
    m_tabBar->setUsesScrollButtons(false);
    m_tabBar->setElideMode(Qt::ElideRight);
    m_tabBar->setIconSize(QSize(Metrics::em(this, 1.3), Metrics::em(this, 1.3)));
    auto* barHolder = new QWidget;
    barHolder->setObjectName(QStringLiteral("tabShellBarHolder"));
    auto* barLine = new QHBoxLayout(barHolder);
    const int pad = Metrics::em(this, 0.35);
    barLine->setContentsMargins(pad, pad, pad, pad);
    barLine->addWidget(m_tabBar);
    column->addWidget(barHolder);
    setBody(body);

    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_rebuilding) {
            chooseTab(index);
        }
    });
    // Ctrl+Tab and Ctrl+Page Down go to the next tab, Ctrl+Shift+Tab and Ctrl+Page Up to the
    // previous one, round the ends, from anywhere in the shell (not from a page over it).
    const auto stepper = [this](const QList<QKeySequence>& keys, int step) {
        auto* shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step]() { stepTab(step); });
    };
    stepper({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    // An X keyboard's Ctrl+Shift+Tab reaches the shortcut map both as Ctrl+Shift+Tab and as
    // Ctrl+Backtab: were both listed, the one press would match this shortcut twice, which Qt
    // reports as ambiguous and does not activate. Ctrl+Shift+Backtab is the same press as other
    // platforms and synthetic events report it.
    stepper({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
             QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
            -1);
    connect(m_services.lifecycle, &AppLifecycle::resumed, this, [this]() {
        startLoadPrefsAndApply();
        startLoadSystemAndTabOrder();
    });
    connect(m_services.tabOrder, &TabOrderStore::changed, this,
            [this]() { startLoadPrefsAndApply(); });

    m_selectedIndex = 0;
    // The stored selection is read at once, so the page of the tab the user left is the first
    // page built; the first tab's page is only built when no selection could be applied.
    startLoadPrefsAndApply();
    startLoadSystemAndTabOrder();
    if (m_pages.isEmpty()) {
        rebuild();
    }
}

TabsRoot::~TabsRoot() = default;

Screen* TabsRoot::buildPage(const QString& key) const
{
    Screen* page =
        m_services.pages ? m_services.pages->build(key, PageContext{m_services, m_user}) : nullptr;
    if (page) {
        page->setProperty(tabKeyProperty, key);
    }
    return page;
}

TabLayout TabsRoot::currentLayout() const
{
    return TabLayout::current(
        TabGates::current(*m_services.session, *m_services.systemSettings, m_services.config()),
        *m_services.tabOrder);
}

Screen* TabsRoot::builtPage(const QString& key) const
{
    const auto* holder = m_pages.value(key);
    return holder ? holder->page() : nullptr;
}

QString TabsRoot::chatBadgeText() const
{
    return m_chatBadge ? m_chatBadge->text() : QString();
}

void TabsRoot::rebuild()
{
    m_layout = currentLayout();
    m_selectedIndex = m_layout.clampIndex(m_selectedIndex);
    const QList<TabItem>& bar = m_layout.bar();

    // A page whose tab has left the bar is discarded; it is built anew if the tab comes back.
    QSet<QString> barKeys;
    for (const TabItem& tab : bar) {
        barKeys.insert(tab.key);
    }
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (!barKeys.contains(it.key())) {
            m_stack->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }

    for (int i = 0; i < bar.size(); ++i) {
        const QString key = bar[i].key;
        LazyTabPage* holder = m_pages.value(key);
        if (!holder) {
            LazyTabPage::Builder builder;
            if (key == TabKeys::more) {
                builder = [this]() -> Screen* {
                    return new MorePage(m_layout.overflow(),
                                        [this](const QString& k) { openOverflowPage(k); });
                };
            } else {
                builder = [this, key]() { return buildPage(key); };
            }
            holder = new LazyTabPage(key, std::move(builder));
            m_stack->addWidget(holder);
            m_pages.insert(key, holder);
        }
        holder->setActive(i == m_selectedIndex);
    }
    // The More page follows the overflow of the latest layout rather than of its first build.
    if (auto* more = qobject_cast<MorePage*>(builtPage(TabKeys::more))) {
        more->setTabs(m_layout.overflow());
    }
    m_stack->setCurrentWidget(bar.isEmpty() ? m_empty : m_pages.value(bar[m_selectedIndex].key));
    rebuildBar();
    closeOverflowPagesOfGoneTabs();

    if (const auto pending = m_layout.pendingOverflowTab(m_selectedIndex, m_pendingOverflowKey)) {
        const QString key = pending->key;
        QPointer<TabsRoot> self(this);
        afterNextFrame([self, key]() {
            if (!self || !self->isShown()) {
                return;
            }
            self->m_pendingOverflowKey.clear();
            // Settings that arrived within the frame may have taken the tab away.
            if (self->isAvailable(key)) {
                self->openOverflowPage(key);
            }
        });
    } else {
        m_pendingOverflowKey.clear();
    }
}

void TabsRoot::rebuildBar()
{
    const QList<TabItem>& bar = m_layout.bar();
    const QSignalBlocker blocker(m_tabBar);
    m_rebuilding = true;
    bool same = m_tabBar->count() == bar.size();
    for (int i = 0; same && i < bar.size(); ++i) {
        same = m_tabBar->tabData(i).toString() == bar[i].key;
    }
    if (!same) {
        while (m_tabBar->count() > 0) {
            m_tabBar->removeTab(0);
        }
        delete m_chatBadge.data();
        for (const TabItem& tab : bar) {
            const int i =
                m_tabBar->addTab(IconFont::icon(tabIcon(tab.iconName), Qt::white), tab.label);
            m_tabBar->setTabData(i, tab.key);
            m_tabBar->setTabToolTip(i, tab.label);
            if (tab.key == TabKeys::chat) {
                m_chatBadge = new Badge;
                m_tabBar->setTabButton(i, QTabBar::RightSide, m_chatBadge);
            }
        }
        // A hidden bar does not tell its layout that its tabs changed; its old size would stay.
        m_tabBar->updateGeometry();
    }
    if (m_chatBadge) {
        m_chatBadge->setCount(m_unreadCount);
    }
    if (!bar.isEmpty()) {
        m_tabBar->setCurrentIndex(m_selectedIndex);
    }
    m_tabBar->setVisible(!bar.isEmpty());
    m_rebuilding = false;
}

void TabsRoot::stepTab(int step)
{
    const int count = m_tabBar->count();
    if (count < 2 || !m_tabBar->isVisible()) {
        return;
    }
    QWidget* focused = QApplication::focusWidget();
    const bool focusInPage = focused && m_stack->isAncestorOf(focused);
    m_tabBar->setCurrentIndex((m_tabBar->currentIndex() + step + count) % count);
    // The keyboard was in the page just left, now hidden: it goes to the bar, on the new tab.
    if (focusInPage && !focused->isVisible()) {
        m_tabBar->setFocus(Qt::ShortcutFocusReason);
    }
}

QString TabsRoot::unsavedWork() const
{
    return m_services.outbox ? m_services.outbox->keptWork().join(u'\n') : QString();
}

void TabsRoot::chooseTab(int index)
{
    const auto tab = m_layout.barTabAt(index);
    if (!tab) {
        return;
    }
    m_selectedIndex = index;
    rebuild();
    if (tab->key != TabKeys::more) {
        try {
            TabShellPrefs::saveSelectedKey(tab->key, m_services.prefs);
        } catch (const std::exception& e) {
            logFailure(QStringLiteral("storing the selected tab"), e);
        }
    }
    if (tab->key == TabKeys::chat) {
        try {
            TabShellPrefs::clearUnread(m_services.prefs);
            m_unreadCount = 0;
            if (m_chatBadge) {
                m_chatBadge->setCount(0);
            }
        } catch (const std::exception& e) {
            logFailure(QStringLiteral("clearing the unread count"), e);
        }
    }
}

bool TabsRoot::isAvailable(const QString& key) const
{
    for (const TabItem& tab : m_layout.ordered()) {
        if (tab.key == key) {
            return true;
        }
    }
    return false;
}

void TabsRoot::closeOverflowPagesOfGoneTabs()
{
    // The shell opened these pages for its tabs; once settings take a tab away (chat switched
    // off on the server), its page must not stay over the shell as if the tab were still there.
    // A page with others opened above it is left to the user, who is busy in them.
    Navigator* nav = navigator();
    const QList<QPointer<Screen>> pages = m_overflowPages;
    for (const auto& page : pages) {
        if (nav && page && page->isShown() && nav->top() == page &&
            !isAvailable(page->property(tabKeyProperty).toString())) {
            nav->pop();
        }
    }
}

bool TabsRoot::isOverflowPageOpen(const QString& key) const
{
    for (const auto& page : m_overflowPages) {
        if (page && page->isShown() && page->property(tabKeyProperty).toString() == key) {
            return true;
        }
    }
    return false;
}

void TabsRoot::openOverflowPage(const QString& key)
{
    m_overflowPages.removeAll(QPointer<Screen>());
    // A resume or a tab-order change re-applies the stored key while its page is still open;
    // a second copy on top of it would only have to be closed again.
    if (isOverflowPageOpen(key)) {
        return;
    }
    Navigator* nav = navigator();
    Screen* page = buildPage(key);
    if (!nav || !page) {
        delete page;
        return;
    }
    m_overflowPages.append(page);
    nav->push(page);
}

QCoro::Task<void> TabsRoot::loadPrefsAndApply()
{
    const QString storedKey = TabShellPrefs::readSelectedKey(m_services.prefs);
    const int unread = TabShellPrefs::readUnreadCount(m_services.prefs);
    QPointer<TabsRoot> self(this);
    // The tabs the stored key is looked up in follow the cached settings (a tab switched off
    // since the last session must not come back), which this reads without waiting.
    co_await m_services.systemSettings->loadCached();
    if (!self || !isShown()) {
        co_return;
    }
    const TabLayout layout = currentLayout();
    const TabSelection selection = layout.selectionForStoredKey(storedKey);
    m_unreadCount = unread;
    m_pendingOverflowKey = selection.pendingOverflowKey;
    m_selectedIndex = layout.clampIndex(selection.index);
    rebuild();
}

QCoro::Task<void> TabsRoot::loadSystemAndTabOrder()
{
    QPointer<TabsRoot> self(this);
    const QString token = JsonRead::trim(m_services.session->token().value_or(QString()));
    co_await m_services.systemSettings->loadCached();
    if (!self || !self->isShown()) {
        co_return;
    }
    if (!token.isEmpty()) {
        co_await m_services.systemSettings->refreshIfPossible(token);
        if (!self || !self->isShown()) {
            co_return;
        }
    }
    co_await m_services.tabOrder->load();
    if (!self || !self->isShown()) {
        co_return;
    }
    self->rebuild();
}

QCoro::Task<void> TabsRoot::startLoadPrefsAndApply()
{
    try {
        co_await loadPrefsAndApply();
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("restoring the selected tab"), e);
    }
}

QCoro::Task<void> TabsRoot::startLoadSystemAndTabOrder()
{
    try {
        co_await loadSystemAndTabOrder();
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("loading the settings and the tab order"), e);
    }
}
