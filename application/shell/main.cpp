#include "shell/main.h"

#include "backend/app_config.h"
#include "backend/device_capabilities.h"
#include "backend/nelvo_analytics.h"
#include "backend/nelvo_deployments.h"
#include "platform/credential_protector.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/scheduler.h"
#include "shell/login.h"
#include "shell/server_selection.h"
#include "shell/splash_screen.h"
#include "shell/tabs.h"
#include "shell/theme_store.h"
#include "shell/welcome_gate.h"
#include "ui/app_lifecycle.h"
#include "ui/busy_indicator.h"
#include "ui/icon_font.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDebug>
#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QThreadPool>
#include <QVBoxLayout>
#include <memory>
#include <utility>

namespace {
void bootLog(const QString& line)
{
    qDebug().noquote() << line;
}

// The page between the end of the splash and the end of a slow restore.
class LoadingPage : public Screen {
public:
    LoadingPage()
    {
        setAppBarVisible(false);
        setBackground(Background::None);
        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        layout->addStretch(1);
        auto* spinner = new BusyIndicator(8, 0.4);
        layout->addWidget(spinner, 0, Qt::AlignCenter);
        m_keyring = new QLabel(keyringWaitText());
        m_keyring->setTextFormat(Qt::PlainText);
        m_keyring->setAlignment(Qt::AlignCenter);
        m_keyring->setWordWrap(true);
        m_keyring->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        m_keyring->hide();
        layout->addWidget(m_keyring);
        layout->addStretch(1);
        setBody(body);
    }
    void setWaitingForKeyring(bool waiting) { m_keyring->setVisible(waiting); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }

private:
    QLabel* m_keyring = nullptr;
};

QCoro::Task<void> noWork()
{
    co_return;
}

QString splashIconAsset()
{
    return QStringLiteral("assets/app_icon.png");
}

// Rings once the deployment store has loaded (its catalogue refresh included), or once the
// first frame has waited long enough for it, whichever comes first.
class DeploymentLoad : public QObject {
    Q_OBJECT
public:
    bool isFinished() const { return m_finished; }
    void finish()
    {
        m_finished = true;
        settle();
    }
    // Rings at most once: the waiting start-up is resumed once, whoever comes first.
    void settle()
    {
        if (!m_settled) {
            m_settled = true;
            Q_EMIT settled();
        }
    }

Q_SIGNALS:
    void settled();

private:
    bool m_finished = false;
    bool m_settled = false;
};

// Owns its share of the signal object: the load goes on after the start-up stopped waiting.
QCoro::Task<void> loadDeployments(NelvoDeploymentStore& deployments,
                                  std::shared_ptr<DeploymentLoad> load)
{
    try {
        co_await deployments.load();
    } catch (const std::exception& e) {
        bootLog(QStringLiteral("[boot] deployment store: %1").arg(fullText(e)));
    }
    load->finish();
}

// Storing the catalogue seals its scanner keys with the credential key, which the keyring may
// first ask its user for: the writes stay held until the key is fetched off the window's thread.
QCoro::Task<void> releaseCatalogueWritesWithTheKey(QPointer<NelvoDeploymentStore> deployments)
{
    QFuture<void> key = CredentialProtector::loadKey();
    co_await key;
    if (deployments) {
        deployments->releaseCatalogueWrites();
    }
}
} // namespace

BootGate::BootGate(AppServices services, QWidget* parent)
    : Screen(parent), m_services(std::move(services)),
      m_logic(
          new BootGateLogic(*m_services.prefs, *m_services.session, *m_services.deployments, this)),
      m_pushSync(new PushTonePackSync(this))
{
    setAppBarVisible(false);
    setBackground(Background::None);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    setBody(body);

    connect(m_pushSync, &PushTonePackSync::changed, this, [this]() {
        if (isShown()) {
            redraw();
        }
    });
    redraw();
}

void BootGate::showEvent(QShowEvent* event)
{
    Screen::showEvent(event);
    if (std::exchange(m_firstFrameAsked, true)) {
        return;
    }
    // The restore runs beside the splash, from its first frame on: opening the stored session
    // fetches the credential key (a keyring attempt included), which the window need not wait
    // for.
    afterNextFrame([this]() {
        Q_EMIT firstFrameDrawn();
        loadSession();
    });
}

BootGate::~BootGate() = default;

void BootGate::redraw()
{
    const QString deploymentId = m_services.deployments->current().id;
    if (m_lastDeploymentId != deploymentId) {
        // Push tone packs follow the deployment; there is no push messaging here to sync.
        m_lastDeploymentId = deploymentId;
    }

    Shown kind = Shown::TabShell;
    if (!m_splashDone) {
        kind = Shown::Splash;
    } else if (m_logic->isLoading()) {
        kind = Shown::Loading;
    } else {
        switch (m_logic->destination()) {
        case BootGateLogic::Destination::DeploymentChoice:
            kind = Shown::DeploymentChoice;
            break;
        case BootGateLogic::Destination::SignIn:
            kind = Shown::SignIn;
            break;
        case BootGateLogic::Destination::WelcomeGate:
            kind = Shown::WelcomeGate;
            break;
        case BootGateLogic::Destination::TabShell:
            kind = Shown::TabShell;
            break;
        }
    }

    if (kind == m_shown && m_content) {
        if (auto* splash = qobject_cast<SplashScreen*>(m_content.data())) {
            const AppConfig deployment = m_services.config();
            splash->setLines(deployment.splashOwnerLine(), deployment.splashCreditLine());
        }
        showKeyringWait();
        return;
    }
    Screen* next = makeContent(kind);
    QWidget* holder = body();
    if (m_content) {
        holder->layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_shown = kind;
    m_content = next;
    holder->layout()->addWidget(next);
    showKeyringWait();
    next->show();
}

void BootGate::showKeyringWait()
{
    if (auto* splash = qobject_cast<SplashScreen*>(m_content.data())) {
        splash->setWaitingForKeyring(m_waitingForKeyring);
    } else if (auto* loading = dynamic_cast<LoadingPage*>(m_content.data())) {
        loading->setWaitingForKeyring(m_waitingForKeyring);
    }
}

Screen* BootGate::makeContent(Shown kind)
{
    QPointer<BootGate> self(this);
    switch (kind) {
    case Shown::None:
    case Shown::Splash:
        return new SplashScreen(
            splashDuration,
            [self]() {
                if (self) {
                    self->onSplashFinished();
                }
            },
            splashIconAsset(), m_services.config().splashOwnerLine(),
            m_services.config().splashCreditLine(), Qt::black, m_services.config());
    case Shown::Loading:
        return new LoadingPage;
    case Shown::DeploymentChoice:
        return new ServerSelectionPage(m_services, true, [self]() {
            if (self && self->isShown()) {
                self->redraw();
            }
        });
    case Shown::SignIn:
        return new LoginScreen(m_services);
    case Shown::WelcomeGate:
        return new WelcomeGatePage(
            *m_logic->user(),
            [self]() -> QCoro::Task<void> {
                return self ? self->handleWelcomeGateCompleted() : noWork();
            },
            m_logic->previousLoginAtMs(), m_services);
    case Shown::TabShell:
        break;
    }
    return new TabsRoot(*m_logic->user(), m_services);
}

void BootGate::onSplashFinished()
{
    if (!isShown()) {
        return;
    }
    m_splashDone = true;
    redraw();
}

QCoro::Task<void> BootGate::handleWelcomeGateCompleted()
{
    if (!m_logic->user()) {
        co_return;
    }
    // A failed write reaches the welcome gate, which stays.
    m_logic->completeWelcomeGate();
    if (isShown()) {
        redraw();
    }
}

QCoro::Task<void> BootGate::loadSession()
{
    QPointer<BootGate> self(this);
    QPointer<BootGateLogic> logic(m_logic);
    // The stored session opens with the credential key, which the desktop keyring may first ask
    // its user for (an unlock, a new keyring's password); the window goes on meanwhile and, past
    // a moment, says what it waits for.
    if (!CredentialProtector::hasKey()) {
        QFuture<void> key = CredentialProtector::loadKey();
        QTimer* notice = makeTimer(keyringWaitNoticeAfter, [this, key] {
            if (!key.isFinished()) {
                m_waitingForKeyring = true;
                redraw();
            }
        });
        notice->setSingleShot(true);
        notice->start();
        co_await key;
        if (!self) {
            co_return;
        }
        notice->stop();
        if (std::exchange(m_waitingForKeyring, false) && isShown()) {
            redraw();
        }
    }
    try {
        co_await logic->restore();
    } catch (const std::exception& e) {
        bootLog(QStringLiteral("[boot] session restore failed: %1").arg(fullText(e)));
    }
    if (!self || !self->isShown()) {
        co_return;
    }
    self->redraw();
}

QuarnApp::QuarnApp(QWidget* view, AppServices services)
    : QObject(view), m_services(std::move(services))
{
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    applyTheme();
    m_navigator = new Navigator;
    layout->addWidget(m_navigator);
    m_gate = new BootGate(m_services);
    m_navigator->push(m_gate);

    connect(m_services.themes, &ThemeStore::changed, this, &QuarnApp::applyTheme);
    connect(m_services.deployments, &NelvoDeploymentStore::changed, this, [this]() {
        // The gate keeps its decision; only what it shows of the deployment follows.
        if (m_gate && m_gate->isShown()) {
            m_gate->redraw();
        }
    });
}

void QuarnApp::applyTheme()
{
    Theme::apply(m_services.themes->themeData());
}

QCoro::Task<void> runNelvoApp(QPointer<QWidget> view, AppServices world)
{
    // Read while the start-up steps below wait for the disk, the credential key and the
    // backend.
    SplashScreen::prefetchIcon(splashIconAsset());
    // The font list is read from the font configuration the first time any text is measured,
    // which the first screen does at once. The database is shared between threads and guarded
    // by the toolkit, so a worker fills it during the same waits. The icon font is registered
    // first: registering a font empties the list, which the first screen would then read again.
    QThreadPool::globalInstance()->start([] {
        IconFont::ensureLoaded();
        QFontDatabase::families();
    });
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    bootLog(QStringLiteral("[boot] main() reached"));
    try {
        co_await DeviceCapabilities::initialize();
    } catch (const std::exception& e) {
        bootLog(QStringLiteral("[boot] device capabilities: %1").arg(fullText(e)));
    }
    // Storing a refreshed catalogue opens the stored one's sealed keys to compare; that waits
    // for the first frame.
    world.deployments->holdCatalogueWrites();
    {
        // A refresh whose sources hang would hold the window back for each source's whole
        // time-out; it goes on behind the splash instead, and its catalogue arrives as a
        // deployment change.
        auto load = std::make_shared<DeploymentLoad>();
        loadDeployments(*world.deployments, load);
        if (!load->isFinished()) {
            const ScheduledHandle giveUp = world.scheduler->after(
                catalogueWaitBeforeFirstFrame, load.get(), [raw = load.get()]() { raw->settle(); });
            co_await qCoro(load.get(), &DeploymentLoad::settled);
            if (!load->isFinished()) {
                bootLog(QStringLiteral("[boot] deployment catalogue still loading"));
            }
        }
    }
    try {
        co_await NelvoAnalytics::captureInitialAcquisition();
    } catch (const std::exception& e) {
        bootLog(QStringLiteral("[boot] acquisition link: %1").arg(fullText(e)));
    }
    try {
        co_await world.themes->load();
    } catch (const std::exception& e) {
        bootLog(QStringLiteral("[boot] theme: %1").arg(fullText(e)));
    }
    bootLog(QStringLiteral("[boot] Firebase push unsupported on this platform"));
    NelvoDeploymentStore* deployments = world.deployments;
    if (!view) {
        deployments->releaseCatalogueWrites();
        co_return;
    }
    // Nobody awaits this task: a failure here would otherwise vanish with it, leaving an empty
    // window and no word why.
    try {
        // Every screen gets the world from the one that made it.
        auto* app = new QuarnApp(view, std::move(world));
        QObject::connect(app->gate(), &BootGate::firstFrameDrawn, deployments, [deployments] {
            Detached::run(releaseCatalogueWritesWithTheKey(deployments), "[boot catalogue]");
        });
    } catch (const std::exception& e) {
        bootLog(QStringLiteral("[boot] could not build the first screen: %1").arg(fullText(e)));
        deployments->releaseCatalogueWrites();
    }
}

#include "main.moc"
