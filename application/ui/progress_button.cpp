/*
 * Guards and draws a push button through a request. setBusy() is the one switch, and Hold and
 * busyWhile() work it by scope. While m_busy is set, event() swallows presses, a timer advances
 * m_angle and paintEvent() draws the spinner from it. m_lastPress, started by the pressed signal
 * and by refusesKeyPress(), is the shared clock that makes a quick second key part of the first
 * press.
 */
#include "ui/progress_button.h"

#include "ui/keyboard_rules.h"
#include "ui/kit_accessibility.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/screen.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <optional>
#include <utility>

ProgressButton::ProgressButton(const QString& text, QWidget* parent)
    : QPushButton(KitAccessibility::asButtonText(text), parent)
{
    m_spin = new QTimer(this);
    m_spin->setInterval(16 * 3);
    connect(m_spin, &QTimer::timeout, this, [this]() {
        // Twelve steps of 30 degrees make a turn, so at 48 ms a step the ring goes round in 576
        // ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    Navigator::takeOneClickPerDoubleClick(this);
    connect(this, &QAbstractButton::pressed, this, [this] {
        m_lastPress.start();
        // A screen may show busy words ("Saving…") before it sets the button busy.
        if (!m_busy) {
            m_pressedAs = this->text();
        }
    });
}

void ProgressButton::setBusy(bool busy)
{
    // Calls are not counted: after two setBusy(true) a single setBusy(false) ends the wait.
    if (busy == m_busy) {
        return;
    }
    m_busy = busy;
    // Never disabled for the wait: a disabled button hands the focus on to whatever follows it,
    // and the next key would land there (a back arrow, a card's Delete).
    if (busy) {
        // Taken and cleared, so a later wait that no press began is named by its own text, not by
        // this press's.
        m_name = std::exchange(m_pressedAs, {});
        if (m_name.isEmpty()) {
            m_name = text();
        }
        setDown(false);
        m_spin->start();
    } else {
        m_spin->stop();
        KeyboardRules::workEnded(this);
    }
    QAccessible::State changed;
    // The flag says which state changed, not its new value.
    changed.busy = true;
    QAccessibleStateChangeEvent told(this, changed);
    QAccessible::updateAccessibility(&told);
    update();
    Q_EMIT busyChanged(busy);
    // A request that starts or ends is work that starts or ends: a question asked about the
    // screen's work (the window's close question) reads it again, whatever the screen watches.
    for (QWidget* at = parentWidget(); at; at = at->parentWidget()) {
        // The walk does not stop at the first match: a screen nested in another has both told.
        if (auto* screen = qobject_cast<Screen*>(at)) {
            Q_EMIT screen->unsavedWorkChanged();
        }
    }
}

QString ProgressButton::name() const
{
    QString name = m_busy ? m_name : text();
    name.remove(u'&');
    if (name.trimmed().isEmpty()) {
        name = accessibleName().isEmpty() ? toolTip() : accessibleName();
    }
    return name;
}

ProgressButton::Hold::Hold(ProgressButton* button) : m_button(button)
{
    button->setBusy(true);
}

ProgressButton::Hold::~Hold()
{
    // The button may have been deleted while the work ran; the QPointer is null then.
    if (m_button) {
        m_button->setBusy(false);
    }
}

QCoro::Task<> ProgressButton::busyWhile(QPointer<ProgressButton> button,
                                        std::function<QCoro::Task<>()> work)
{
    // The hold and the by-value parameters live in the coroutine's frame, so they outlast each
    // suspension, and the hold goes on a return or an exception alike. With the button already
    // gone the work still runs.
    std::optional<Hold> held;
    if (button) {
        held.emplace(button.data());
    }
    co_await work();
}

bool ProgressButton::isBusyButton(const QWidget* widget)
{
    const auto* button = qobject_cast<const ProgressButton*>(widget);
    return button && button->m_busy;
}

bool ProgressButton::withinLastPress() const
{
    return m_lastPress.isValid() && m_lastPress.elapsed() < QApplication::doubleClickInterval();
}

bool ProgressButton::refusesKeyPress(QWidget* widget)
{
    auto* button = qobject_cast<ProgressButton*>(widget);
    if (!button) {
        return false;
    }
    // A refused key does not restart the clock. With an interval of 400 ms, a key at 0 goes
    // through, one at 300 is refused, and one at 450 goes through, being measured from 0.
    if (button->m_busy || button->withinLastPress()) {
        return true;
    }
    button->m_lastPress.start();
    return false;
}

bool ProgressButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (m_busy) {
            // Accepted, so the press does not travel on to the parent widget.
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Repeats of a held key belong to one press, so they skip the interval check and are
        // stopped only while busy.
        if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) &&
            (m_busy || (!key->isAutoRepeat() && withinLastPress()))) {
            event->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QPushButton::event(event);
}

qreal ProgressButton::spinnerSize() const
{
    return Metrics::emF(this, 1.0);
}

qreal ProgressButton::spinnerGap() const
{
    return Metrics::emF(this, 0.5);
}

QSize ProgressButton::sizeHint() const
{
    QSize s = QPushButton::sizeHint();
    // Room for the spinner beside the label whether busy or not, so the size never changes.
    s.rwidth() += qCeil(spinnerSize() + spinnerGap());
    const QFontMetrics metrics = fontMetrics();
    const int shown = metrics.horizontalAdvance(text());
    int wider = 0;
    for (const QString& kept : m_keptTexts) {
        // With 40 px shown and texts of 70 and 30 kept, the differences are 30 and -10, so 30 is
        // added. Starting from 0 keeps a shorter text from narrowing the button.
        wider = std::max(wider, metrics.horizontalAdvance(kept) - shown);
    }
    s.rwidth() += wider;
    s = s.expandedTo(QSize(Metrics::em(this, 5), Metrics::em(this, 2.2)));
    m_widest = std::max(m_widest, s.width());
    s.setWidth(m_widest);
    return s;
}

void ProgressButton::keepRoomFor(const QString& text)
{
    m_keptTexts.append(KitAccessibility::asButtonText(text));
    updateGeometry();
}

void ProgressButton::paintEvent(QPaintEvent* event)
{
    if (!m_busy) {
        QPushButton::paintEvent(event);
        return;
    }
    // The button's frame, then the spinner and the label side by side in the middle.
    QPainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString label = option.text;
    // Emptied so the style draws the bare frame; the label is drawn by hand below.
    option.text.clear();
    option.icon = QIcon();
    // Drawn in its enabled colours: the button is busy, not unavailable, and its label must read.
    option.state |= QStyle::State_Enabled;
    option.palette.setCurrentColorGroup(QPalette::Active);
    style()->drawControl(QStyle::CE_PushButton, &option, &p, this);

    const QColor ink = palette().color(QPalette::Active, QPalette::ButtonText);
    const QRectF content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const qreal d = spinnerSize();
    const qreal gap = label.isEmpty() ? 0 : spinnerGap();
    const QFontMetricsF metrics(font());
    const QString shown =
        metrics.elidedText(label, Qt::ElideRight, std::max<qreal>(0, content.width() - d - gap));
    const qreal textWidth = shown.isEmpty() ? 0 : metrics.horizontalAdvance(shown);
    // With the centre at 100, a spinner of 16, a gap of 8 and text of 56, the group is 80 wide: it
    // starts at 60 and its text at 84.
    const qreal left = content.center().x() - (d + gap + textWidth) / 2;

    p.setRenderHint(QPainter::Antialiasing);
    QRectF spinner(left, content.center().y() - d / 2, d, d);
    QPen pen(ink, d / 7.0);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the minus sign turns the
    // three-quarter ring clockwise. The inset is half the pen's width, which keeps the stroke
    // inside the square.
    p.drawArc(spinner.adjusted(d / 14, d / 14, -d / 14, -d / 14), -m_angle * 16, 270 * 16);
    if (!shown.isEmpty()) {
        p.setPen(ink);
        p.drawText(QRectF(left + d + gap, content.top(), textWidth + 1, content.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
}
