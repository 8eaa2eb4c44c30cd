#pragma once

#include "backend/app_config.h"
#include "ui/screen.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class NetworkImage;
class QLabel;
class ScreenTimer;

// The photo behind the splash: a blurred, darkened copy that covers the screen, a soft
// gradient, and the photo itself fitted inside. Without a photo, the fallback colour.
class SplashPhotoBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit SplashPhotoBackdrop(QColor fallbackColor, QWidget* parent = nullptr);

    void setPhotoUrl(const std::optional<QString>& url);
    std::optional<QString> photoUrl() const { return m_photoUrl; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Shade;
    void place();

    QColor m_fallback;
    std::optional<QString> m_photoUrl;
    NetworkImage* m_blurred = nullptr;
    QWidget* m_shade = nullptr;
    NetworkImage* m_photo = nullptr;
};

// The first screen of every start: the icon, the deployment's owner and credit lines and the
// copyright footer over a photo from the welcome content. It lasts a fixed time and waits for
// nothing.
class SplashScreen : public Screen {
    Q_OBJECT
public:
    SplashScreen(std::chrono::milliseconds duration, std::function<void()> onFinished,
                 QString iconAsset, QString ownerLine, QString creditLine, QColor backgroundColor,
                 AppConfig deployment, QWidget* parent = nullptr);

    // The lines follow the deployment in use; the gate hands them in again when it changes.
    void setLines(const QString& ownerLine, const QString& creditLine);
    // Says, under the lines, that the start waits for the desktop keyring's own question.
    void setWaitingForKeyring(bool waiting);
    ScreenTimer* timer() const { return m_timer; }
    std::optional<QString> photoUrl() const { return m_backdrop->photoUrl(); }
    QLabel* iconLabel() const { return m_icon; }
    QLabel* ownerLabel() const { return m_owner; }
    QLabel* creditLabel() const { return m_credit; }
    QLabel* footerLabel() const { return m_footer; }

    // Only web addresses are loaded as the backdrop photo.
    static bool isUsablePhotoUrl(const QString& address);

    // Starts reading the icon on a worker thread, so that the first splash takes it decoded and
    // scaled. `iconAsset` is a path in the data folder, or an absolute path.
    // The first image read loads the toolkit's image format plug-ins, which takes longer than
    // the start-up steps that run before the splash is built.
    static void prefetchIcon(const QString& iconAsset);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> loadSplashPhoto();
    void finish();

    AppConfig m_deployment;

    std::function<void()> m_onFinished;
    QColor m_background;
    ScreenTimer* m_timer = nullptr;
    bool m_started = false;
    bool m_finished = false;
    SplashPhotoBackdrop* m_backdrop = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_owner = nullptr;
    QLabel* m_credit = nullptr;
    QLabel* m_keyring = nullptr;
    QLabel* m_footer = nullptr;
};

// What the start says while the desktop keyring asks its user for the credential key.
QString keyringWaitText();
