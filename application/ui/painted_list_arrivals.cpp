// Rows that arrive while the pointer is on the cards wait unseen under a sign that counts them.
#include "ui/kit_accessibility.h"
#include "ui/painted_list.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// The button that tells of rows waiting: Return and Enter press it, as Space does.
class ArrivalsButton final : public QPushButton {
public:
    explicit ArrivalsButton(QWidget* parent) : QPushButton(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};
} // namespace

void PaintedList::makeArrivalsSign()
{
    m_arrivals = new ArrivalsButton(viewport());
    m_arrivals->setObjectName(u"arrivals"_s);
    m_arrivals->setCursor(Qt::PointingHandCursor);
    m_arrivals->hide();
    // Drawn by the sign; read as a message of its own, shown while rows wait.
    m_arrivalsTold = new QLabel(viewport());
    // With no size the label draws nothing, yet it can count as visible, which updateArrivals()
    // relies on when it decides whether to announce.
    m_arrivalsTold->setFixedSize(0, 0);
    m_arrivalsTold->setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::markAnnounced(m_arrivalsTold, m_arrivalsTold);
    m_arrivalsTold->hide();
    // The list takes the focus first because showWaitingRows() ends by hiding this button.
    // Scrolling to the top comes last, once the waiting rows have their heights.
    connect(m_arrivals, &QPushButton::clicked, this, [this] {
        setFocus(Qt::OtherFocusReason);
        showWaitingRows();
        verticalScrollBar()->setValue(0);
    });
}

void PaintedList::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    // A hidden view has no pointer or press to hold still for, so both are cleared and the waiting
    // rows are laid out at once.
    m_pointerIn = false;
    m_pressing = false;
    showWaitingRows();
}

bool PaintedList::holdsStill() const
{
    if (m_arrivalOne.isEmpty()) {
        return false;
    }
    // Tested before the pointer's position: a press keeps the hold even if the pointer has since
    // left the cards or moved over the header.
    if (m_pressing) {
        return true;
    }
    if (!m_pointerIn || !isVisible()) {
        return false;
    }
    // Over the header (filters, search) no card is under the pointer.
    return !m_pointerOnHeader;
}

int PaintedList::pointedRow()
{
    // The pressed card stays the reference when the pointer is dragged off it. Otherwise the
    // pointer's height in the view plus the scroll value gives the content position: 40 with a
    // scroll of 300 looks up 340.
    if (m_pressing && m_pressRow >= 0) {
        return m_pressRow;
    }
    return rowAtY(m_pointer.y() + verticalScrollBar()->value());
}

void PaintedList::pointerChanged()
{
    if (m_waitingCount > 0 && !holdsStill()) {
        showWaitingRows();
    }
}

void PaintedList::setArrivalWords(const QString& one, const QString& many)
{
    m_arrivalOne = one;
    m_arrivalMany = many;
    updateArrivals();
}

void PaintedList::showWaitingRows()
{
    if (m_waitingCount == 0) {
        return;
    }
    // The flags are cleared before the heights are applied, since a row still marked as waiting is
    // laid out with no height. The sign is updated last, from the zeroed count.
    std::fill(m_waiting.begin(), m_waiting.end(), 0);
    m_waitingCount = 0;
    m_offsetsDirty = true;
    applyHeights();
    syncVisible();
    updateArrivals();
}

void PaintedList::updateArrivals()
{
    if (m_waitingCount <= 0) {
        if (m_arrivals->isVisible()) {
            if (m_arrivals->hasFocus()) {
                // Hiding a focused button would pass the focus on to some other widget; the list
                // takes it beforehand.
                setFocus(Qt::OtherFocusReason);
            }
            m_arrivals->hide();
        }
        m_arrivalsTold->hide();
        return;
    }
    // With "new call" and "new calls", a count of 1 gives "1 new call" and 3 gives "3 new calls".
    // The button, its accessible name and the spoken message are all built from these words.
    const QString words = m_waitingCount == 1
                              ? u"1 "_s + m_arrivalOne
                              : QString::number(m_waitingCount) + u' ' + m_arrivalMany;
    m_arrivals->setText(u"\u2191 "_s + words);
    m_arrivals->setAccessibleName(u"Show "_s + words);
    const QString told = words + u" waiting above"_s;
    // Calls that change neither the count nor the words pass by here while the label shows, so the
    // same message is not spoken twice.
    if (m_arrivalsTold->text() != told || !m_arrivalsTold->isVisible()) {
        m_arrivalsTold->setText(told);
        // Spoken as it shows, and again when more have come while it shows.
        if (m_arrivalsTold->isVisible()) {
            KitAccessibility::announce(m_arrivalsTold);
        } else {
            m_arrivalsTold->show();
        }
    }
    const QColor accent = Theme::current().accent;
    // The radius is half the height, which rounds the ends fully: a line height of 20 gives a
    // height of 38 and a radius and side padding of 19.
    const int height = qRound(QFontMetricsF(font()).height() * 1.9);
    m_arrivals->setStyleSheet(
        u"QPushButton { background: %1; color: %2; border: 2px solid %1; border-radius: %3px;"
        u" padding: 0 %4px; font-weight: bold; } QPushButton:focus { border-color: %2; }"_s.arg(
            accent.name(), Theme::onColor(accent).name(), QString::number(height / 2),
            QString::number(height / 2)));
    m_arrivals->setFixedHeight(height);
    m_arrivals->adjustSize();
    if (!m_arrivals->isVisible()) {
        // The place is chosen only as the button appears. It is first laid out at the top to learn
        // its rectangle; if the pointer is within a gap of that, it goes to the foot. Later
        // updates keep the choice, so it does not jump while it shows.
        m_arrivalsAtFoot = false;
        placeArrivals();
        const int margin = gap();
        if (m_pointerIn &&
            m_arrivals->geometry().adjusted(-margin, -margin, margin, margin).contains(m_pointer)) {
            m_arrivalsAtFoot = true;
        }
        placeArrivals();
        m_arrivals->show();
        m_arrivals->raise();
        return;
    }
    placeArrivals();
}

// Centred at the top of the cards in view, between the header and the first card while the
// header shows.
void PaintedList::placeArrivals()
{
    if (m_waitingCount <= 0) {
        return;
    }
    const QSize size = m_arrivals->size();
    const int x = (viewport()->width() - size.width()) / 2;
    int y = 0;
    if (m_arrivalsAtFoot) {
        y = viewport()->height() - size.height() - gap();
    } else {
        const int cardsTop = contentTop() - verticalScrollBar()->value() - gap() / 2;
        // Centred on the middle of the gap above the first card, but never higher than one gap
        // into the view. With contentTop 120, gap 12 and height 38, y is 114 - 19 = 95 unscrolled;
        // scrolled by 300 it is held at 12.
        y = std::max(gap(), cardsTop - size.height() / 2);
    }
    m_arrivals->move(x, y);
}
