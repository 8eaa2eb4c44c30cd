#include "shell/server_selection.h"

#include "backend/json_read.h"
#include "backend/nelvo_deployments.h"
#include "shell/app_services.h"
#include "shell/tab_icons.h"
#include "ui/busy_indicator.h"
#include "ui/icon_font.h"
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
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// One catalogue entry: a tick, its name and code, and a star on the primary one. The whole
// card toggles the tick.
class ServerCard : public QFrame {
public:
    ServerCard(const NelvoDeployment& d, bool ticked, bool primary, std::function<void()> onToggle)
        : m_onToggle(std::move(onToggle))
    {
        setObjectName(QStringLiteral("serverCard"));
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(
            QStringLiteral("QFrame#serverCard { background: %1; border: 1px solid %2; "
                           "border-radius: 0.7em; }")
                .arg(Theme::cardFill().name(QColor::HexArgb),
                     (ticked ? Theme::withAlpha(Theme::current().accent, 0.6) : Theme::cardBorder())
                         .name(QColor::HexArgb)));
        auto* line = new QHBoxLayout(this);
        const int pad = Metrics::em(this, 0.7);
        line->setContentsMargins(pad, pad, pad, pad);
        line->setSpacing(pad);
        m_box = new QCheckBox;
        m_box->setChecked(ticked);
        m_box->setAccessibleName(d.organizationName);
        QObject::connect(m_box, &QCheckBox::clicked, this, [this]() { m_onToggle(); });
        line->addWidget(m_box);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* title = plainLabel(d.organizationName);
        QFont f = title->font();
        f.setWeight(QFont::Bold);
        title->setFont(f);
        texts->addWidget(title);
        auto* subtitle = plainLabel(d.shortCode + QStringLiteral(" • ") + d.databaseReference);
        subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,184);"));
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        line->addWidget(new IconLabel(primary ? ShellIcons::star : ShellIcons::server,
                                      primary ? Theme::warning() : Theme::textSecondary(), 1.4));
    }
    QCheckBox* box() const { return m_box; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QFrame::mouseReleaseEvent(event);
        if (rect().contains(event->position().toPoint())) {
            m_onToggle();
        }
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::function<void()> m_onToggle;
    QCheckBox* m_box = nullptr;
};
} // namespace

ServerSelectionPage::ServerSelectionPage(const AppServices& services, bool initialSetup,
                                         std::function<void()> onContinue, QWidget* parent)
    : Screen(parent), m_store(*services.deployments), m_initialSetup(initialSetup),
      m_onContinue(std::move(onContinue))
{
    setTitle(initialSetup ? QStringLiteral("Choose Servers") : QStringLiteral("Alert Servers"));
    const auto& store = m_store;
    for (const QString& id : store.selectedIds()) {
        if (!m_selectedIds.contains(id)) {
            m_selectedIds << id;
        }
    }
    m_primaryId = store.primaryId();
    rebuild();
    launch(
        this, [this]() { return refreshCatalog(); }, "[servers]");
}

void ServerSelectionPage::rebuildAppBar()
{
    clearAppBarActions();
    m_save = nullptr;
    if (m_store.isRefreshing()) {
        auto* spinner = new BusyIndicator(2.0, 0.3);
        spinner->setAccessibleName(QStringLiteral("Refreshing servers"));
        addAppBarWidget(spinner);
    } else {
        addAppBarAction(Icon::Refresh, QStringLiteral("Refresh servers"), [this]() {
            launch(
                this, [this]() { return refreshCatalog(); }, "[servers]");
        });
    }
    m_save = new QPushButton(m_initialSetup ? QStringLiteral("Continue") : QStringLiteral("Save"));
    m_save->setProperty("nelvoRole", QStringLiteral("text"));
    m_save->setEnabled(!m_selectedIds.isEmpty());
    connect(m_save, &QPushButton::clicked, this, [this]() { save(); });
    addAppBarWidget(m_save);
}

void ServerSelectionPage::rebuild()
{
    rebuildAppBar();
    const auto& store = m_store;

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    const int margin = Metrics::em(this, 1.0);
    outer->setContentsMargins(margin, margin, margin, margin);
    auto* columnWidget = new QWidget;
    columnWidget->setMaximumWidth(Metrics::em(this, 40));
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Metrics::em(this, 0.6));
    // Full width up to a readable measure, centred.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(columnWidget, 100);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);

    column->addWidget(plainLabel(
        m_initialSetup
            ? QStringLiteral("Choose one or more alert servers. The primary server is used for "
                             "login and live in-app data.")
            : QStringLiteral("Select the servers this device should follow. The primary server is "
                             "used for login and live in-app data.")));
    const QString error = JsonRead::trim(store.lastError().value_or(QString()));
    if (!error.isEmpty()) {
        auto* line = plainLabel(error);
        QFont f = line->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        line->setFont(f);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::warning().name()));
        line->setObjectName(QStringLiteral("refreshError"));
        column->addWidget(line);
    }

    QList<NelvoDeployment> selected;
    for (const NelvoDeployment& d : store.catalog()) {
        const QString id = d.id;
        column->addWidget(new ServerCard(d, m_selectedIds.contains(id), m_primaryId == id,
                                         [this, id]() { toggle(id); }));
        if (m_selectedIds.contains(id)) {
            selected << d;
        }
    }

    if (selected.size() > 1) {
        auto* heading = plainLabel(QStringLiteral("Primary Server"));
        QFont f = heading->font();
        f.setWeight(QFont::Bold);
        heading->setFont(f);
        column->addWidget(heading);
        auto* combo = new QComboBox;
        combo->setObjectName(QStringLiteral("primaryChoice"));
        for (const NelvoDeployment& d : selected) {
            combo->addItem(d.organizationName, d.id);
        }
        combo->setCurrentIndex(m_primaryId ? combo->findData(*m_primaryId) : -1);
        connect(combo, &QComboBox::activated, this, [this, combo](int index) {
            const QString id = combo->itemData(index).toString();
            // Rebuilt after the signal returns: the box is part of what is rebuilt.
            QMetaObject::invokeMethod(
                this, [this, id]() { choosePrimary(id); }, Qt::QueuedConnection);
        });
        column->addWidget(combo);
    }
    if (!selected.isEmpty()) {
        const NelvoDeployment* current = &selected.first();
        for (const NelvoDeployment& d : selected) {
            if (m_primaryId == d.id) {
                current = &d;
            }
        }
        auto* panel = new Panel(QStringLiteral("Current Primary"));
        panel->setObjectName(QStringLiteral("currentPrimary"));
        panel->bodyLayout()->addWidget(plainLabel(current->organizationName));
        column->addWidget(panel);
    }

    scroll->setWidget(content);
    m_content = content;
    setBody(scroll);
}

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
    // The card that was tapped is replaced by the rebuild; let its event finish first.
    ScreenGuard self(this);
    QMetaObject::invokeMethod(
        this,
        [self]() {
            if (self) {
                self->rebuild();
            }
        },
        Qt::QueuedConnection);
}

void ServerSelectionPage::choosePrimary(const QString& id)
{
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
        auto refresh = m_store.refreshCatalog();
        rebuildAppBar();
        co_await std::move(refresh);
    } catch (const std::exception& e) {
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
