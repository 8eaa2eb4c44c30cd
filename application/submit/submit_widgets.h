#pragma once

#include <QFrame>
#include <QLayout>
#include <QList>
#include <QString>

class QLabel;

// Small pieces the submit screen's facets share.
namespace SubmitWidgets {

// A full-width card with an orange outline showing a plain text.
QFrame* warnCard(const QString& text, QWidget* parent = nullptr);
// A caption in the facets' secondary style.
QLabel* caption(const QString& text, QWidget* parent = nullptr);

// Lays its widgets out left to right at their preferred widths and goes on to a new line where
// the next one would not fit, so a row of buttons or chips never needs more width than its widest
// widget: in a narrow window it grows down instead of pushing the form sideways.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The height the items take in `rect`'s width; they are placed too unless `measureOnly`.
    int arrange(const QRect& rect, bool measureOnly) const;
    int gap(Qt::Orientation direction) const;

    QList<QLayoutItem*> m_items;
};

} // namespace SubmitWidgets
