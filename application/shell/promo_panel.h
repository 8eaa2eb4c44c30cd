#pragma once

#include "ui/icon_font.h"

#include <QAbstractButton>
#include <QColor>

class QLabel;

// One tappable promotion panel: an icon tile, a heading, the text and a link icon.
class PromoPanel : public QAbstractButton {
    Q_OBJECT
public:
    PromoPanel(Icon icon, const QString& heading, const QColor& color, Icon linkIcon,
               QWidget* parent = nullptr);
    void setBodyText(const QString& text);
    QString heading() const;
    QString bodyText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QLabel* m_heading = nullptr;
    QLabel* m_body = nullptr;
};

// The promotion colours the sign-in screen and the welcome gate share.
namespace PromoColors {
QColor sponsored();
QColor volunteer();
QColor donation();
} // namespace PromoColors
