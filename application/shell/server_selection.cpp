/*
 * Lets the user tick alert servers and pick one of them as primary, both in a first-time setup and
 * as a later settings page. The page works on its own copy of the selection, m_selectedIds and
 * m_primaryId; toggle() and choosePrimary() change only that copy and call rebuild(), and save()
 * hands it to the store. refreshCatalog() runs once on opening and again from the app bar, then
 * replaces the copy with the store's selection. Cards are kept by id, so a redraw fills existing
 * ones rather than making new ones.
 */
#include "shell/server_selection.h"

#include "backend/json_read.h"
#include "backend/nelvo_deployments.h"
#include "shell/app_services.h"
#include "shell/tab_icons.h"
#include "ui/busy_indicator.h"
#include "ui/icon_font.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// One catalogue entry: a tick, its name and code, and a star on the primary one. The whole
// card toggles the tick. Kept across refreshes of the page and filled again from the entry.
class ServerCard : public QFrame {
public:
    // The callback is called without a check, so it must not be empty. The card does not change
    // the selection itself: it reports a click and is filled again by the page.
    explicit ServerCard(std::function<void()> onToggle) : m_onToggle(std::move(onToggle))
    {
        setObjectName(QStringLiteral("serverCard"));
        setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(this);
        const int pad = Metrics::em(this, 0.7);
        line->setContentsMargins(pad, pad, pad, pad);
        line->setSpacing(pad);
        m_box = new QCheckBox;
        // QCheckBox emits clicked for a click but not for setChecked(), so fill() does not set off
        // another toggle.
        QObject::connect(m_box, &QCheckBox::clicked, this, [this]() { m_onToggle(); });
        line->addWidget(m_box);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        m_title = textLabel(QString(), nullptr, LabelLook{});
        QFont f = m_title->font();
        f.setWeight(QFont::Bold);
        m_title->setFont(f);
        texts->addWidget(m_title);
        m_subtitle = textLabel(QString(), nullptr, LabelLook{});
        m_subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,184);"));
        texts->addWidget(m_subtitle);
        line->addLayout(texts, 1);
        m_icon = new IconLabel(ShellIcons::server, Theme::textSecondary(), 1.4);
        line->addWidget(m_icon);
    }

    void fill(const NelvoDeployment& d, bool ticked, bool primary)
    {
        // m_ticked is empty before the first fill, so the style is set at least once; later it is
        // set only when the tick changes, which spares needless restyling.
        if (!m_ticked || *m_ticked != ticked) {
            m_ticked = ticked;
            setStyleSheet(QStringLiteral("QFrame#serverCard { background: %1; border: 1px solid "
                                         "%2; border-radius: 0.7em; }")
                              .arg(Theme::cardFill().name(QColor::HexArgb),
                                   (ticked ? Theme::withAlpha(Theme::current().accent, 0.6)
                                           : Theme::cardBorder())
                                       .name(QColor::HexArgb)));
        }
        m_box->setChecked(ticked);
        m_box->setAccessibleName(d.organizationName);
        m_title->setText(d.organizationName);
        m_subtitle->setText(d.shortCode + QStringLiteral(" • ") + d.databaseReference);
        m_icon->setIcon(primary ? ShellIcons::star : ShellIcons::server);
        m_icon->setColor(primary ? Theme::warning() : Theme::textSecondary());
    }

protected:
    // A release outside the card cancels the click. Clicks on the box are taken by the box itself
    // and reported through clicked, so they do not toggle twice.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QFrame::mouseReleaseEvent(event);
        if (rect().contains(event->position().toPoint())) {
            m_onToggle();
        }
    }
    // The base handler would ignore the press and let it travel on to the parent widget.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::function<void()> m_onToggle;
    std::optional<bool> m_ticked;
    QCheckBox* m_box = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    IconLabel* m_icon = nullptr;
};

// services.deployments must be set, as it is dereferenced here. The selection is copied without
// duplicates, the widgets are made, and only then do rebuild() and the refresh run, because both
// write to those widgets.
ServerSelectionPage::ServerSelectionPage(const AppServices& services, bool initialSetup,
                                         std::function<void()> onContinue, QWidget* parent)
    : FormPage(initialSetup ? QStringLiteral("Choose Servers") : QStringLiteral("Alert Servers"),
               parent, {.spacingEm = 0.6}),
      m_store(*services.deployments), m_initialSetup(initialSetup),
      m_onContinue(std::move(onContinue))
{
    const auto& store = m_store;
    for (const QString& id : store.selectedIds()) {
        if (!m_selectedIds.contains(id)) {
            m_selectedIds << id;
        }
    }
    m_primaryId = store.primaryId();

    m_refresh = addAppBarAction(Icon::Refresh, QStringLiteral("Refresh servers"), [this]() {
        launch(
            this, [this]() { return refreshCatalog(); }, "[servers]");
    });
    m_spinner = new BusyIndicator(2.0, 0.3);
    m_spinner->setAccessibleName(QStringLiteral("Refreshing servers"));
    addAppBarWidget(m_spinner);
    m_save = new QPushButton(m_initialSetup ? QStringLiteral("Continue") : QStringLiteral("Save"));
    m_save->setProperty("nelvoRole", QStringLiteral("text"));
    connect(m_save, &QPushButton::clicked, this, [this]() { save(); });
    addAppBarWidget(m_save);

    addWidget(textLabel(
        m_initialSetup
            ? QStringLiteral("Choose one or more alert servers. The primary server is used for "
                             "login and live in-app data.")
            : QStringLiteral("Select the servers this device should follow. The primary server is "
                             "used for login and live in-app data."),
        nullptr, LabelLook{}));
    m_refreshError = textLabel(QString(), nullptr, LabelLook{});
    QFont small = m_refreshError->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_refreshError->setFont(small);
    m_refreshError->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::warning().name()));
    m_refreshError->setObjectName(QStringLiteral("refreshError"));
    addWidget(m_refreshError);
    // The cards sit in the column's own rhythm: a holder with the column's spacing, hidden
    // while empty so that it adds no gap.
    m_cards = new QWidget;
    m_cardLayout = new QVBoxLayout(m_cards);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(Metrics::em(this, 0.6));
    addWidget(m_cards);
    m_primaryHeading = textLabel(QStringLiteral("Primary Server"), nullptr, LabelLook{});
    QFont bold = m_primaryHeading->font();
    bold.setWeight(QFont::Bold);
    m_primaryHeading->setFont(bold);
    addWidget(m_primaryHeading);
    m_primaryChoice = new QComboBox;
    m_primaryChoice->setObjectName(QStringLiteral("primaryChoice"));
    connect(m_primaryChoice, &QComboBox::activated, this, [this](int index) {
        const QString id = m_primaryChoice->itemData(index).toString();
        // Refilled after the signal returns: the box's items are part of what is refilled.
        QMetaObject::invokeMethod(
            this, [this, id]() { choosePrimary(id); }, Qt::QueuedConnection);
    });
    addWidget(m_primaryChoice);
    m_currentPrimary = new Panel(QStringLiteral("Current Primary"));
    m_currentPrimary->setObjectName(QStringLiteral("currentPrimary"));
    m_currentPrimaryName = textLabel(QString(), nullptr, LabelLook{});
    m_currentPrimary->bodyLayout()->addWidget(m_currentPrimaryName);
    addWidget(m_currentPrimary);

    // Shows the catalogue the store already holds, so the page need not wait for the refresh.
    rebuild();
    launch(
        this, [this]() { return refreshCatalog(); }, "[servers]");
}

ServerSelectionPage::~ServerSelectionPage() = default;

// Separate from rebuild() so that refreshCatalog() can switch the button for the spinner without
// touching the cards.
void ServerSelectionPage::showAppBar()
{
    const bool refreshing = m_store.isRefreshing();
    m_spinner->setVisible(refreshing);
    m_refresh->setVisible(!refreshing);
    m_save->setEnabled(!m_selectedIds.isEmpty());
}

void ServerSelectionPage::showCards()
{
    // Entries keep their card from one refresh to the next: ticking one keeps the focus where
    // it is, and only the catalogue's own changes add or remove a card.
    QStringList order;
    for (const NelvoDeployment& d : m_store.catalog()) {
        // A repeated id gets one card; the last entry with that id fills it below.
        if (!order.contains(d.id)) {
            order << d.id;
        }
    }
    for (auto it = m_cardById.begin(); it != m_cardById.end();) {
        if (!order.contains(it.key())) {
            // Deleting the widget takes it out of the layout too; erase() gives the next valid
            // iterator.
            delete it.value();
            it = m_cardById.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype i = 0; i < order.size(); ++i) {
        // A reference into the map: a new id starts as a null pointer and the card made below is
        // stored through it.
        ServerCard*& card = m_cardById[order[i]];
        if (!card) {
            // Copied for the callback, which outlives order.
            const QString id = order[i];
            card = new ServerCard([this, id]() { toggle(id); });
        }
        // indexOf() is -1 for a new card, so this covers inserting and moving. Going from A, B, C
        // to C, A, B moves only C: it is put at 0, and A and B are then already at 1 and 2.
        if (m_cardLayout->indexOf(card) != i) {
            m_cardLayout->removeWidget(card);
            m_cardLayout->insertWidget(int(i), card);
            card->show();
        }
    }
    for (const NelvoDeployment& d : m_store.catalog()) {
        m_cardById.value(d.id)->fill(d, m_selectedIds.contains(d.id), m_primaryId == d.id);
    }
    m_cards->setVisible(!order.isEmpty());
}

void ServerSelectionPage::rebuild()
{
    showAppBar();
    const auto& store = m_store;

    const QString error = JsonRead::trim(store.lastError().value_or(QString()));
    setBoundedText(m_refreshError, error);
    m_refreshError->setVisible(!error.isEmpty());
    showCards();

    // Holds the ticked entries in catalogue order, not in the order of ticking; ids the catalogue
    // lacks are left out.
    QList<NelvoDeployment> selected;
    for (const NelvoDeployment& d : store.catalog()) {
        if (m_selectedIds.contains(d.id)) {
            selected << d;
        }
    }

    m_primaryHeading->setVisible(selected.size() > 1);
    m_primaryChoice->setVisible(selected.size() > 1);
    {
        // Clearing and filling move the current index; the blocker keeps those changes from being
        // signalled.
        const QSignalBlocker quiet(m_primaryChoice);
        m_primaryChoice->clear();
        if (selected.size() > 1) {
            for (const NelvoDeployment& d : selected) {
                m_primaryChoice->addItem(d.organizationName, d.id);
            }
            // An unset or unlisted primary gives -1, which leaves the box without a chosen entry.
            m_primaryChoice->setCurrentIndex(m_primaryId ? m_primaryChoice->findData(*m_primaryId)
                                                         : -1);
        }
    }
    m_currentPrimary->setVisible(!selected.isEmpty());
    if (!selected.isEmpty()) {
        // Falls back to the first ticked entry when the primary is unset or not among them; only
        // the shown name falls back, m_primaryId stays.
        const NelvoDeployment* current = &selected.first();
        for (const NelvoDeployment& d : selected) {
            if (m_primaryId == d.id) {
                current = &d;
            }
        }
        m_currentPrimaryName->setText(current->organizationName);
    }
}

// When the primary is unticked, the first remaining id takes over. With A and B ticked and A
// primary, unticking A makes B primary; unticking B too leaves none, and the next one ticked, say
// C, becomes primary.
void ServerSelectionPage::toggle(const QString& id)
{
    if (m_selectedIds.contains(id)) {
        m_selectedIds.removeAll(id);
        if (m_primaryId == id) {
            m_primaryId = m_selectedIds.isEmpty() ? std::nullopt
                                                  : std::optional<QString>(m_selectedIds.first());
        }
    } else {
        m_selectedIds << id;
        if (!m_primaryId) {
            m_primaryId = id;
        }
    }
    rebuild();
}

void ServerSelectionPage::choosePrimary(const QString& id)
{
    // The call arrives queued, so the id may have been unticked since the choice.
    if (!m_selectedIds.contains(id)) {
        return;
    }
    m_primaryId = id;
    rebuild();
}

QCoro::Task<void> ServerSelectionPage::refreshCatalog()
{
    ScreenGuard self(this);
    try {
        // QCoro tasks start when created, so the store can already report a refresh when
        // showAppBar() runs before the wait.
        auto refresh = m_store.refreshCatalog();
        showAppBar();
        co_await std::move(refresh);
    } catch (const std::exception& e) {
        // A failure is only logged here; the code goes on to rebuild(), which shows the store's
        // lastError().
        qDebug().noquote()
            << QStringLiteral("[deployments] refresh failed: %1").arg(QString::fromUtf8(e.what()));
    }
    if (!self) {
        co_return;
    }
    // Unsaved ticks give way to the store's selection as it is after the refresh.
    const auto& store = self->m_store;
    self->m_selectedIds.clear();
    for (const QString& id : store.selectedIds()) {
        if (!self->m_selectedIds.contains(id)) {
            self->m_selectedIds << id;
        }
    }
    self->m_primaryId = store.primaryId();
    self->rebuild();
}

void ServerSelectionPage::save()
{
    auto& store = m_store;
    // Passed in catalogue order; ticked ids that the catalogue lacks are dropped.
    QStringList ids;
    for (const NelvoDeployment& d : store.catalog()) {
        if (m_selectedIds.contains(d.id)) {
            ids << d.id;
        }
    }
    if (ids.isEmpty() && m_selectedIds.isEmpty()) {
        return;
    }
    const bool changed = store.applySelection(m_primaryId, ids);
    // In first-time setup the callback takes over and this page does not pop itself; otherwise it
    // closes with a result telling whether the selection changed.
    if (m_initialSetup) {
        if (m_onContinue) {
            m_onContinue();
        }
        return;
    }
    if (auto* nav = navigator()) {
        nav->pop(QVariant::fromValue(NelvoDeploymentSelectionResult{changed}));
    }
}
