#pragma once

#include "ui/icon_font.h"

#include <QCoroTask>
#include <QImage>
#include <QUrl>
#include <QWidget>

// An image loaded from an address over the process-wide network manager, kept in a shared
// in-memory cache. Until it has loaded (or when it cannot be loaded) a placeholder is shown.
// Decoding and blurring run on the process's thread pool: a photo of a few hundred kilobytes
// takes longer than a frame to decode, and its blur longer again.
class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Cover, Contain };
    enum class State { Empty, Loading, Loaded, Failed };

    explicit NetworkImage(QWidget* parent = nullptr);

    void setUrl(const QUrl& url);
    QUrl url() const { return m_url; }
    void setFit(Fit fit);
    Fit fit() const { return m_fit; }
    // A Gaussian-like blur of the shown image, in logical pixels; 0 for none.
    void setBlurRadius(qreal radius);
    void setPlaceholderIcon(Icon icon);
    State state() const { return m_state; }
    QImage image() const { return m_image; }

    // Where an image of `imageSize` is drawn inside `area` for a fit (cover may overflow it).
    static QRectF targetRect(const QSizeF& imageSize, const QRectF& area, Fit fit);
    static void clearCache();
    static bool isCached(const QUrl& url);

    QSize sizeHint() const override;

Q_SIGNALS:
    void stateChanged(NetworkImage::State state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What a blur is made for: the address's generation, the size it fills and its radius, both
    // in device pixels.
    struct BlurKey {
        quint64 generation = 0;
        QSize size;
        qreal radius = 0;
        bool operator==(const BlurKey&) const = default;
    };

    // Shows `image`, the address's image when it was cached, or fetches it when that is null.
    QCoro::Task<void> load(QUrl url, quint64 generation, QImage image);
    // Makes blurs on the pool until one for what is shown now lands.
    QCoro::Task<void> blurWhileStale();
    void setState(State state);
    BlurKey wantedBlur(const QSize& imageSize) const;
    void updateBlur();

    QUrl m_url;
    QImage m_image;
    // The latest blur made, for m_blurredFor; drawn scaled while the one for a new size is made.
    QImage m_blurred;
    BlurKey m_blurredFor;
    // A blur is being made by blurWhileStale.
    bool m_blurring = false;
    Fit m_fit = Fit::Cover;
    qreal m_blurRadius = 0;
    Icon m_placeholder = Icon::Image;
    State m_state = State::Empty;
    quint64 m_generation = 0;
};
