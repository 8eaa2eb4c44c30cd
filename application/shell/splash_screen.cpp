#include "shell/splash_screen.h"

#include "backend/api_account.h"
#include "backend/app_config.h"
#include "backend/json_read.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "ui/metrics.h"
#include "ui/network_image.h"

#include <QDebug>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStackedLayout>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <future>
#include <memory>

namespace {
// Assets ship in the data folder beside the program.
QString assetPath(const QString& asset)
{
    if (QFileInfo(asset).isAbsolute()) {
        return QFileInfo::exists(asset) ? asset : QString();
    }
    const QString appDir = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {appDir + QStringLiteral("/data/") + asset, appDir + QStringLiteral("/") + asset}) {
        if (QFileInfo::exists(candidate)) {
            return candidate;
        }
    }
    return QString();
}

// The icon is drawn at most this big (logical pixels).
constexpr int kIconSide = 260;

// The icon at the size it is drawn for a device pixel ratio, in the format a pixmap keeps, so
// that making the pixmap on the interface thread copies nothing more.
QImage iconForRatio(const QImage& read, qreal dpr)
{
    if (read.isNull()) {
        return QImage();
    }
    QImage scaled = read.scaled(QSize(kIconSide, kIconSide) * dpr, Qt::KeepAspectRatio,
                                Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    scaled.setDevicePixelRatio(dpr);
    return scaled;
}

struct IconPrefetch {
    QString path;
    qreal dpr = 1;
    std::shared_future<QImage> image;
};

IconPrefetch& iconPrefetch()
{
    static IconPrefetch prefetch;
    return prefetch;
}

// The icon for a splash drawn at this ratio; from the prefetch when one was started for this
// file and ratio.
QPixmap loadIcon(const QString& path, qreal dpr)
{
    if (path.isEmpty()) {
        return QPixmap();
    }
    IconPrefetch& prefetch = iconPrefetch();
    QImage image;
    if (prefetch.path == path && prefetch.dpr == dpr && prefetch.image.valid()) {
        image = prefetch.image.get();
    } else {
        image = iconForRatio(QImageReader(path).read(), dpr);
    }
    prefetch = IconPrefetch();
    return QPixmap::fromImage(std::move(image));
}

QLabel* shadowedLine(qreal pointSize, bool bold, qreal opacity)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,%1); background: transparent;")
                             .arg(qRound(opacity * 255)));
    // A soft dark shadow keeps the text legible over a bright photo.
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 160));
    label->setGraphicsEffect(shadow);
    return label;
}
// The footer sits on the photo's lower edge, half over the photo and half over the dark
// border: a shadow alone leaves it unreadable where the photo is bright, so it gets a dark
// rounded box of its own.
QLabel* footerLine(const QWidget* screen, qreal pointSize)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPointSizeF(pointSize);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,235); background: rgba(0,0,0,200);"
                                        " border-radius: %1px; padding: %2px %3px;")
                             .arg(Metrics::em(screen, 0.7))
                             .arg(Metrics::em(screen, 0.15))
                             .arg(Metrics::em(screen, 0.7)));
    return label;
}
} // namespace

class SplashPhotoBackdrop::Shade : public QWidget {
public:
    explicit Shade(SplashPhotoBackdrop* owner) : QWidget(owner), m_owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (m_owner->m_blurred->state() == NetworkImage::State::Loaded) {
            p.fillRect(rect(), QColor(0, 0, 0, qRound(0.30 * 255)));
        }
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0.0, QColor(0, 0, 0, qRound(0.18 * 255)));
        g.setColorAt(0.5, QColor(0, 0, 0, qRound(0.10 * 255)));
        g.setColorAt(1.0, QColor(0, 0, 0, qRound(0.34 * 255)));
        p.fillRect(rect(), g);
    }

private:
    SplashPhotoBackdrop* m_owner;
};

SplashPhotoBackdrop::SplashPhotoBackdrop(QColor fallbackColor, QWidget* parent)
    : QWidget(parent), m_fallback(fallbackColor)
{
    m_blurred = new NetworkImage(this);
    m_blurred->setFit(NetworkImage::Fit::Cover);
    m_blurred->setBlurRadius(22);
    m_shade = new Shade(this);
    m_photo = new NetworkImage(this);
    m_photo->setFit(NetworkImage::Fit::Contain);
    // The images show only once they have loaded: while loading, or when loading fails, the
    // backdrop stays the fallback colour.
    for (NetworkImage* image : {m_blurred, m_photo}) {
        image->hide();
        connect(image, &NetworkImage::stateChanged, this, [this, image](NetworkImage::State s) {
            image->setVisible(s == NetworkImage::State::Loaded);
            m_shade->update();
        });
    }
    m_shade->hide();
}

void SplashPhotoBackdrop::setPhotoUrl(const std::optional<QString>& url)
{
    const bool blank = !url || JsonRead::trim(*url).isEmpty();
    m_photoUrl = blank ? std::nullopt : url;
    m_shade->setVisible(!blank);
    if (blank) {
        m_blurred->hide();
        m_photo->hide();
        return;
    }
    const QUrl address(JsonRead::trim(*url));
    m_blurred->setUrl(address);
    m_photo->setUrl(address);
    place();
}

void SplashPhotoBackdrop::place()
{
    m_blurred->setGeometry(rect());
    m_shade->setGeometry(rect());
    m_photo->setGeometry(rect().adjusted(18, 24, -18, -24));
}

void SplashPhotoBackdrop::resizeEvent(QResizeEvent*)
{
    place();
}

void SplashPhotoBackdrop::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_fallback);
}

SplashScreen::SplashScreen(std::chrono::milliseconds duration, std::function<void()> onFinished,
                           QString iconAsset, QString ownerLine, QString creditLine,
                           QColor backgroundColor, AppConfig deployment, QWidget* parent)
    : Screen(parent), m_deployment(deployment), m_onFinished(std::move(onFinished)),
      m_background(backgroundColor)
{
    setAppBarVisible(false);
    setBackground(Background::None);

    m_timer = makeScheduledTimer(duration, [this]() { finish(); });
    m_timer->setSingleShot(true);

    auto* body = new QWidget;
    auto* layers = new QStackedLayout(body);
    layers->setStackingMode(QStackedLayout::StackAll);
    m_backdrop = new SplashPhotoBackdrop(backgroundColor);
    layers->addWidget(m_backdrop);
    auto* front = new QWidget;
    front->setAttribute(Qt::WA_TranslucentBackground);
    layers->addWidget(front);
    layers->setCurrentWidget(front);
    auto* column = new QVBoxLayout(front);
    const int margin = Metrics::em(this, 1.5);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(Metrics::em(this, 0.35));
    column->addStretch(1);

    m_icon = new QLabel;
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setStyleSheet(QStringLiteral("background: transparent;"));
    const QPixmap icon = loadIcon(assetPath(iconAsset), devicePixelRatioF());
    if (!icon.isNull()) {
        m_icon->setPixmap(icon);
    }
    auto* iconOpacity = new QGraphicsOpacityEffect(m_icon);
    iconOpacity->setOpacity(0.74);
    m_icon->setGraphicsEffect(iconOpacity);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);

    m_owner = shadowedLine(15, true, 1.0);
    m_credit = shadowedLine(13, false, 0.85);
    m_keyring = shadowedLine(13, false, 0.85);
    m_keyring->setText(keyringWaitText());
    m_keyring->hide();
    m_footer = footerLine(this, 12);
    column->addWidget(m_owner);
    column->addWidget(m_credit);
    column->addWidget(m_keyring);
    column->addWidget(m_footer, 0, Qt::AlignHCenter);
    setLines(ownerLine, creditLine);
    setBody(body);

    loadSplashPhoto();
}

void SplashScreen::setLines(const QString& ownerLine, const QString& creditLine)
{
    m_owner->setText(ownerLine);
    m_owner->setVisible(!JsonRead::trim(ownerLine).isEmpty());
    m_credit->setText(creditLine);
    m_credit->setVisible(!JsonRead::trim(creditLine).isEmpty());
    // The holder's name belongs to the deployment too.
    m_footer->setText(QStringLiteral("© ") + QString::number(Clock::now().date().year()) +
                      QStringLiteral(" ") + m_deployment.legalName());
}

void SplashScreen::setWaitingForKeyring(bool waiting)
{
    m_keyring->setVisible(waiting);
}

QString keyringWaitText()
{
    return QStringLiteral("Waiting for the desktop keyring…");
}

void SplashScreen::prefetchIcon(const QString& iconAsset)
{
    const QString path = assetPath(iconAsset);
    if (path.isEmpty()) {
        return;
    }
    // A splash not yet shown takes the primary screen's ratio, as this one will.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
    auto promise = std::make_shared<std::promise<QImage>>();
    iconPrefetch() = IconPrefetch{path, dpr, promise->get_future().share()};
    // The global pool is joined when the application object goes, so the read never outlives
    // the toolkit it uses.
    QThreadPool::globalInstance()->start(
        [promise, path, dpr] { promise->set_value(iconForRatio(QImageReader(path).read(), dpr)); });
}

bool SplashScreen::isUsablePhotoUrl(const QString& address)
{
    const QUrl url(JsonRead::trim(address));
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

void SplashScreen::showEvent(QShowEvent* event)
{
    Screen::showEvent(event);
    // The length counts from the moment the splash is first on screen.
    if (!m_started) {
        m_started = true;
        m_timer->start();
    }
}

void SplashScreen::finish()
{
    if (m_finished || !isShown()) {
        return;
    }
    m_finished = true;
    if (m_onFinished) {
        m_onFinished();
    }
}

QCoro::Task<void> SplashScreen::loadSplashPhoto()
{
    if (m_deployment.isDemoDeployment()) {
        co_return;
    }
    QPointer<SplashScreen> self(this);
    try {
        const WelcomeContent content = co_await Api::getWelcomeContent();
        if (!self || !self->isShown()) {
            co_return;
        }
        const QStringList& urls = content.splashPhotoURLs;
        if (urls.isEmpty()) {
            co_return;
        }
        const QString chosen = urls.at(int(Clock::nowMs() % urls.size()));
        // The address comes from the server: anything but a web address (a local file, another
        // scheme) is not loaded, and the backdrop stays plain.
        if (!isUsablePhotoUrl(chosen)) {
            co_return;
        }
        self->m_backdrop->setPhotoUrl(chosen);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[splash] no photo: %1").arg(fullText(e));
    }
}

void SplashScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_background);
}
