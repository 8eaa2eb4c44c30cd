#pragma once

#include "shell/app_services.h"
#include "shell/boot_gate_logic.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <optional>

class Navigator;
class QWidget;

// The application's push-notification hook. Push messaging is not available on this
// platform, so nothing ever changes it; the boot gate owns one and listens to it all the same.
class PushTonePackSync : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

// What the application shows first: the splash while the session is restored, then the
// deployment choice, the sign-in screen, the welcome gate or the tab shell, first match wins.
class BootGate : public Screen {
    Q_OBJECT
public:
    enum class Shown { None, Splash, Loading, DeploymentChoice, SignIn, WelcomeGate, TabShell };

    static constexpr std::chrono::milliseconds splashDuration{4000};

    // The services are handed on to every screen the gate shows.
    explicit BootGate(AppServices services, QWidget* parent = nullptr);
    ~BootGate() override;

    Shown shown() const { return m_shown; }
    Screen* content() const { return m_content; }
    const BootGateLogic& logic() const { return *m_logic; }
    PushTonePackSync& pushToneSync() const { return *m_pushSync; }

    // Lays out the screen the gate's state calls for; the screen already shown stays as it is
    // when the choice has not changed.
    void redraw();
    void onSplashFinished();
    QCoro::Task<void> handleWelcomeGateCompleted();

Q_SIGNALS:
    // The gate's first frame is on screen; the session restore starts now.
    void firstFrameDrawn();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> loadSession();
    Screen* makeContent(Shown kind);
    // The splash, or the page after it, says whether the start waits for the keyring.
    void showKeyringWait();

    AppServices m_services;
    BootGateLogic* m_logic = nullptr;
    PushTonePackSync* m_pushSync = nullptr;
    bool m_splashDone = false;
    bool m_firstFrameAsked = false;
    bool m_waitingForKeyring = false;
    std::optional<QString> m_lastDeploymentId;
    Shown m_shown = Shown::None;
    QPointer<Screen> m_content;
};

// The root object: the navigator in the engine's view with the boot gate as its home. It
// applies the theme whenever the theme store changes and refreshes the gate whenever the
// deployment store does; the gate itself and its decision stay.
class QuarnApp : public QObject {
    Q_OBJECT
public:
    QuarnApp(QWidget* view, AppServices services);

    Navigator* navigator() const { return m_navigator; }
    BootGate* gate() const { return m_gate; }

private:
    void applyTheme();

    AppServices m_services;
    Navigator* m_navigator = nullptr;
    QPointer<BootGate> m_gate;
};

// How long the key may take before the start says that it waits for the keyring: a keyring that
// answers at once is not worth a line that flashes.
inline constexpr std::chrono::milliseconds keyringWaitNoticeAfter{500};

// The longest the start-up waits for the deployment catalogue refresh before it builds its
// first screen.
inline constexpr std::chrono::milliseconds catalogueWaitBeforeFirstFrame{1000};

// The application's start-up, each step awaited: device capabilities, the deployment store
// (its catalogue refresh for at most catalogueWaitBeforeFirstFrame), the acquisition link, the
// theme; then the root object in the view. Nothing is put into the view before that, so the
// window stays hidden meanwhile.
QCoro::Task<void> runNelvoApp(QPointer<QWidget> view, AppServices world);
