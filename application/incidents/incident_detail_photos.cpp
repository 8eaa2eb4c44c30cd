#include "incidents/incident_detail_photos.h"

#include "incidents/incident_widgets.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/network_image.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

// One photo's row: its image (when it has an address), its name and its status line.
class DetailPhotoRows::Row : public ClickableFrame {
public:
    explicit Row(QWidget* parent) : ClickableFrame(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(spacing(this));
        image = new NetworkImage(this);
        image->setFit(NetworkImage::Fit::Cover);
        image->setPlaceholderIcon(Icon::BrokenImage);
        image->setMinimumHeight(Metrics::em(this, 8));
        layout->addWidget(image);
        title = textLabel({}, Qt::white, this, true);
        // One line each, so that every row of a kind is as tall as the next and the column's
        // height is known without laying tens of thousands of texts out.
        title->setWordWrap(false);
        layout->addWidget(title);
        meta = textLabel({}, Theme::textSecondary(), this);
        meta->setWordWrap(false);
        layout->addWidget(meta);
    }

    void setPhoto(const DetailPhoto& photo, const std::function<void(const QUrl&)>& open)
    {
        image->setVisible(photo.hasImage);
        image->setUrl(QUrl());
        const QUrl url = photo.url();
        wanted = photo.hasImage && url.isValid() ? url : QUrl();
        title->setText(photo.title);
        meta->setText(photo.meta);
        meta->setVisible(!photo.meta.isEmpty());
        if (url.isValid()) {
            setOnClick([open, url] { open(url); });
        } else {
            setOnClick({});
        }
    }
    static int spacing(const QWidget* widget)
    {
        return widget->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing);
    }
    // The image is wanted and not asked for yet.
    bool waiting() const { return !wanted.isEmpty() && image->url() != wanted; }

    NetworkImage* image = nullptr;
    QLabel* title = nullptr;
    QLabel* meta = nullptr;
    QUrl wanted;
};

DetailPhotoRows::DetailPhotoRows(std::function<void(const QUrl&)> open, QScrollBar* scroller,
                                 QWidget* parent)
    : QWidget(parent), m_open(std::move(open))
{
    m_gap = Metrics::em(this, 0.6);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (scroller) {
        connect(scroller, &QScrollBar::valueChanged, this, &DetailPhotoRows::place);
        connect(scroller, &QScrollBar::rangeChanged, this, &DetailPhotoRows::placeSoon);
    }
}

void DetailPhotoRows::setPhotos(QList<DetailPhoto> photos)
{
    if (photos == m_photos) {
        return;
    }
    m_photos = std::move(photos);
    for (Row* row : std::as_const(m_rows)) {
        release(row);
    }
    m_rows.clear();
    measure();
    place();
}

QList<ClickableFrame*> DetailPhotoRows::shownRows() const
{
    QList<qsizetype> indexes = m_rows.keys();
    std::sort(indexes.begin(), indexes.end());
    QList<ClickableFrame*> out;
    for (qsizetype index : indexes) {
        out.append(m_rows.value(index));
    }
    return out;
}

void DetailPhotoRows::measure()
{
    if (m_titleHeight == 0) {
        // A row's line heights, from a row that then waits among the spare ones.
        Row* sample = takeRow();
        sample->hide();
        sample->title->setText(u"Incident Photo"_s);
        sample->meta->setText(u"pending"_s);
        m_titleHeight = sample->title->sizeHint().height();
        m_metaHeight = sample->meta->sizeHint().height();
        m_spare.append(sample);
    }
    // Laid out as a row's column lays it out: the image, the name, the status line. The parts'
    // heights are asked of the style once: asked per row, they cost tens of thousands of photos
    // several frames.
    const int gap = Row::spacing(this);
    const int imageHeight = Metrics::em(this, 8) + gap;
    const int metaHeight = m_metaHeight + gap;
    m_tops.clear();
    m_tops.reserve(m_photos.size() + 1);
    qint64 top = 0;
    for (const DetailPhoto& photo : std::as_const(m_photos)) {
        m_tops.append(int(std::min<qint64>(top, QWIDGETSIZE_MAX)));
        top += m_titleHeight + (photo.hasImage ? imageHeight : 0) +
               (photo.meta.isEmpty() ? 0 : metaHeight) + m_gap;
    }
    // The end of the last row's place, gap included as after every other row, so that the last
    // row is as tall as the others of its kind; the column ends without that gap.
    m_tops.append(int(std::min<qint64>(top, QWIDGETSIZE_MAX)));
    const qint64 total = m_photos.isEmpty() ? 0 : top - m_gap;
    setFixedHeight(int(std::min<qint64>(total, QWIDGETSIZE_MAX)));
}

DetailPhotoRows::Row* DetailPhotoRows::takeRow()
{
    if (!m_spare.isEmpty()) {
        return m_spare.takeLast();
    }
    auto* row = new Row(this);
    connect(row->image, &NetworkImage::stateChanged, this, [this, row](NetworkImage::State state) {
        // An image that ended (loaded or failed) makes room for the next.
        if (state == NetworkImage::State::Loading || state == NetworkImage::State::Empty) {
            return;
        }
        if (m_leaving.removeOne(row)) {
            m_spare.append(row);
        }
        fetchImages();
    });
    return row;
}

void DetailPhotoRows::release(Row* row)
{
    row->hide();
    // A row whose image is on its way waits for it before it shows another photo: the image
    // still counts among those fetched at once.
    if (row->image->state() == NetworkImage::State::Loading) {
        m_leaving.append(row);
    } else {
        m_spare.append(row);
    }
}

void DetailPhotoRows::place()
{
    m_placeQueued = false;
    if (m_photos.isEmpty() || !isVisible()) {
        return;
    }
    // The part of the column in view, and a screen's height above and below it so that a
    // short scroll finds its rows made.
    // Before the page is laid out nothing of the column is in view yet; its top is what will be.
    const QWidget* window = this->window();
    const int margin = window ? window->height() : 0;
    QRect seen = visibleRegion().boundingRect();
    if (!m_laidOut) {
        seen = QRect(0, 0, 1, margin);
    }
    m_seen = seen;
    const int from = seen.isEmpty() ? 0 : seen.top() - margin;
    const int to = seen.isEmpty() ? -1 : seen.bottom() + margin;
    qsizetype first = 0;
    qsizetype last = -1;
    if (to >= from) {
        const auto begin = m_tops.cbegin();
        const auto end = m_tops.cbegin() + m_photos.size();
        first = std::max<qsizetype>(0, (std::upper_bound(begin, end, from) - begin) - 1);
        last = (std::upper_bound(begin, end, to) - begin) - 1;
    }
    // Rows that left the range are recycled for the ones that came into it.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (it.key() < first || it.key() > last) {
            release(it.value());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    const int w = width();
    bool made = false;
    for (qsizetype i = first; i <= last; ++i) {
        if (m_rows.contains(i)) {
            m_rows[i]->setGeometry(0, m_tops[i], w, m_tops[i + 1] - m_tops[i] - m_gap);
            continue;
        }
        Row* row = takeRow();
        row->setPhoto(m_photos[i], m_open);
        row->setGeometry(0, m_tops[i], w, m_tops[i + 1] - m_tops[i] - m_gap);
        row->show();
        m_rows.insert(i, row);
        made = true;
    }
    if (made) {
        // A row made again for another photo keeps its old place in the focus order: Tab would
        // jump about the column. The rows are put back in the photos' order.
        QWidget* previous = nullptr;
        for (ClickableFrame* row : shownRows()) {
            if (row->focusPolicy() & Qt::TabFocus) {
                if (previous) {
                    QWidget::setTabOrder(previous, row);
                }
                previous = row;
            }
        }
    }
    fetchImages();
}

void DetailPhotoRows::placeSoon()
{
    if (m_placeQueued) {
        return;
    }
    m_placeQueued = true;
    QMetaObject::invokeMethod(this, &DetailPhotoRows::place, Qt::QueuedConnection);
}

void DetailPhotoRows::fetchImages()
{
    // Until the page is laid out, which rows are in view is a guess: no image on a guess.
    if (!m_laidOut) {
        return;
    }
    int loading = int(m_leaving.size());
    for (const Row* row : std::as_const(m_rows)) {
        loading += row->image->state() == NetworkImage::State::Loading ? 1 : 0;
    }
    // Top to bottom: what the reader meets first comes first.
    for (ClickableFrame* frame : shownRows()) {
        auto* row = static_cast<Row*>(frame);
        // Rows made around the view wait until they come into it.
        if (!row->waiting() || !row->geometry().intersects(m_seen)) {
            continue;
        }
        const bool cached = NetworkImage::isCached(row->wanted);
        if (!cached && loading >= kImagesAtOnce) {
            break;
        }
        row->image->setUrl(row->wanted);
        if (row->image->state() == NetworkImage::State::Loading) {
            ++loading;
        }
    }
}

void DetailPhotoRows::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_laidOut = m_laidOut || width() > 0;
    place();
}

void DetailPhotoRows::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeSoon();
}

void DetailPhotoRows::paintEvent(QPaintEvent*)
{
    // The column moved in its page (a card above it grew or went): the part in view may have
    // changed without a scroll.
    placeSoon();
}
