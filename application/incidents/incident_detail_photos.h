#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class ClickableFrame;
class QScrollBar;

// One photo of an incident as its row shows it.
struct DetailPhoto {
    bool hasImage = false; // the photo names an address: its row has an image's place
    // The image's address as the record gives it (trimmed). Kept as text and read into an
    // address only when its row is shown: tens of thousands of parsed addresses cost the
    // record's reading most of its time and tens of megabytes.
    QString address;
    QString title; // never empty
    QString meta;  // status and upload time; empty: no line
    // Invalid: a broken image, not clickable.
    QUrl url() const { return QUrl(address, QUrl::StrictMode); }
    bool operator==(const DetailPhoto&) const = default;
};

// The rows of the "Attached Photos" card. An incident may carry tens of thousands of photos:
// the column is as tall as all rows, but only the rows in view (and one screen around them)
// exist as widgets, recycled as the page scrolls, and only the rows in view fetch their image,
// a few at a time, so opening the page costs what a screenful costs.
class DetailPhotoRows : public QWidget {
    Q_OBJECT
public:
    // `open` opens a photo's address; `scroller` is the page's scroll bar, whose moves bring
    // rows into view.
    DetailPhotoRows(std::function<void(const QUrl&)> open, QScrollBar* scroller,
                    QWidget* parent = nullptr);

    void setPhotos(QList<DetailPhoto> photos);
    const QList<DetailPhoto>& photos() const { return m_photos; }
    // The row widgets that exist now, top to bottom: those in view and a screen around them.
    QList<ClickableFrame*> shownRows() const;

    // How many images may be on their way at once.
    static constexpr int kImagesAtOnce = 4;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Row;
    void measure();
    // Makes rows for the part in view and around it and starts the images they wait for.
    void place();
    void placeSoon();
    void fetchImages();
    Row* takeRow();
    void release(Row* row);

    std::function<void(const QUrl&)> m_open;
    QList<DetailPhoto> m_photos;
    // Top of each row, and at the end where a row after the last would start.
    QList<int> m_tops;
    int m_gap = 0;
    int m_titleHeight = 0;
    int m_metaHeight = 0;
    QHash<qsizetype, Row*> m_rows;
    QList<Row*> m_spare;
    // Rows out of view whose image is still on its way.
    QList<Row*> m_leaving;
    bool m_placeQueued = false;
    // The page has given the column its place: what is in view can be told.
    bool m_laidOut = false;
    // The part of the column in view at the last placing.
    QRect m_seen;
};
