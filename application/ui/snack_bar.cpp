#include "ui/snack_bar.h"

#include "ui/kit_accessibility.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/screen.h"
#include "ui/theme.h"

#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace {

// Where the pointer is in `window`'s coordinates, or nowhere when it is outside the window.
std::optional<QPoint> pointerIn(const QWidget* window)
{
    const QPoint at = window->mapFromGlobal(QCursor::pos());
    if (!window->rect().contains(at)) {
        return std::nullopt;
    }
    return at;
}

// Whether a message drawn at `place` would cover the pointer (with a little room around it: the
// pointer's arrow is drawn below and right of its point).
bool coversPointer(const QWidget* window, const QRect& place)
{
    const std::optional<QPoint> at = pointerIn(window);
    const int reach = Metrics::em(window, 1.0);
    return at && place.adjusted(-reach, -reach, reach, reach).contains(*at);
}

// The screen `context` is part of (itself, or the nearest around it); none for the window itself.
Screen* screenOf(QWidget* context)
{
    for (QWidget* at = context; at && !at->isWindow(); at = at->parentWidget()) {
        if (auto* screen = qobject_cast<Screen*>(at)) {
            return screen;
        }
    }
    return nullptr;
}

} // namespace

SnackBar::SnackBar(QWidget* window, const QString& text, std::chrono::milliseconds duration,
                   Action action)
    : QFrame(window), m_duration(duration)
{
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#snackBar { background: %1; border: 1px solid "
                                 "rgba(255,255,255,40); border-radius: 0.5em; }")
                      .arg(Theme::snackBackground().name()));
    auto* layout = new QHBoxLayout(this);
    const int pad = Metrics::em(this, 0.8);
    layout->setContentsMargins(pad, pad * 3 / 4, pad / 2, pad * 3 / 4);
    layout->setSpacing(pad);

    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    // An outcome may carry a server's words: a bar over the page shows their start.
    setBoundedText(m_label, text);
    QFont f = m_label->font();
    f.setWeight(QFont::Bold);
    m_label->setFont(f);
    QPalette lp = m_label->palette();
    lp.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(lp);
    layout->addWidget(m_label, 1);
    KitAccessibility::markAnnounced(this, m_label);

    if (!action.label.isEmpty()) {
        m_action = new QPushButton(KitAccessibility::asButtonText(action.label), this);
        m_action->setProperty("nelvoRole", QStringLiteral("text"));
        connect(m_action, &QPushButton::clicked, this,
                [this, onPressed = std::move(action.onPressed)]() {
                    // Dismiss first: the action may open a page or another snack bar.
                    dismiss();
                    if (onPressed) {
                        onPressed();
                    }
                });
        layout->addWidget(m_action);
    }
    if (staysUntilDismissed()) {
        m_dismiss = new QPushButton(QStringLiteral("Dismiss"), this);
        m_dismiss->setProperty("nelvoRole", QStringLiteral("text"));
        m_dismiss->setAccessibleName(QStringLiteral("Dismiss"));
        m_dismiss->setAccessibleDescription(text);
        connect(m_dismiss, &QPushButton::clicked, this, &SnackBar::dismiss);
        layout->addWidget(m_dismiss);
    } else if (!m_action) {
        layout->addSpacing(pad / 2);
    }

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(duration);
    connect(m_timer, &QTimer::timeout, this, &SnackBar::dismiss);
    window->installEventFilter(this);
}

QPointer<SnackBar> SnackBar::show(QWidget* context, const QString& text,
                                  std::chrono::milliseconds duration, Action action)
{
    return showOf(context, {}, text, duration, std::move(action));
}

QPointer<SnackBar> SnackBar::tell(QWidget* context, const QString& of, const QString& text,
                                  std::chrono::milliseconds duration)
{
    return showOf(context, of, text, duration, {});
}

void SnackBar::withdraw(const QWidget* context, const QString& of)
{
    if (!context || of.isEmpty()) {
        return;
    }
    const auto bars = context->window()->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly);
    for (SnackBar* bar : bars) {
        if (bar->m_of == of) {
            bar->dismiss();
        }
    }
}

QPointer<SnackBar> SnackBar::showOf(QWidget* context, const QString& of, const QString& text,
                                    std::chrono::milliseconds duration, Action action)
{
    if (!context) {
        return nullptr;
    }
    QWidget* window = context->window();
    // The last outcome of the same action is no longer true once this one is in: a failure
    // left beside the success of its retry would say the work is still not done.
    withdraw(window, of);
    // A passing message replaces the one passing; an outcome waiting to be dismissed stays.
    for (SnackBar* previous : showing(window)) {
        if (!previous->staysUntilDismissed()) {
            previous->dismiss();
        }
    }
    auto* bar = new SnackBar(window, text, duration, std::move(action));
    bar->m_of = of;
    if (bar->staysUntilDismissed()) {
        // Told on the screen the user is on, it is about that screen: it is not carried over
        // the next tab or page, where it would name work that is not there.
        if (Screen* screen = screenOf(context); screen && screen->isVisible()) {
            bar->followScreen(screen);
        }
    }
    // A new bar joins the edge the others stand at; where its place there would cover the
    // pointer, it goes to the other edge. The ones showing stay where they are.
    const QList<SnackBar*> others = showing(window);
    bar->m_atTop = !others.isEmpty() && others.last()->m_atTop;
    bar->QFrame::show();
    placeAll(window);
    if (coversPointer(window, bar->geometry())) {
        bar->m_atTop = !bar->m_atTop;
        placeAll(window);
        if (coversPointer(window, bar->geometry())) {
            // A window too small for either edge to miss the pointer: the bottom, as ever.
            bar->m_atTop = false;
            placeAll(window);
        }
    }
    if (!bar->staysUntilDismissed()) {
        bar->m_timer->start();
    }
    return bar;
}

std::function<void(const QString&)>
SnackBar::overWindowOf(QWidget* context, std::chrono::milliseconds duration, const QString& of)
{
    // The window outlives a pushed screen: its snack bar shows above whatever page the user went
    // on to. While the screen is still the one shown, it is told there, as any of its outcomes.
    QPointer<QWidget> window(context ? context->window() : nullptr);
    QPointer<Screen> screen(screenOf(context));
    return [window, screen, duration, of](const QString& text) {
        if (screen && screen->isShown() && screen->isVisible()) {
            showOf(screen, of, text, duration, {});
        } else if (window) {
            showOf(window, of, text, duration, {});
        }
    };
}

void SnackBar::followScreen(QWidget* screen)
{
    m_screen = screen;
    screen->installEventFilter(this);
    // A screen removed is disposed at once and deleted later: its outcome goes with it.
    connect(screen, &QObject::destroyed, this, &SnackBar::dismiss);
    if (auto* owner = qobject_cast<Screen*>(screen)) {
        connect(owner, &Screen::disposed, this, &SnackBar::dismiss);
    }
}

QList<SnackBar*> SnackBar::showing(const QWidget* context)
{
    QList<SnackBar*> out;
    if (!context) {
        return out;
    }
    const auto bars = context->window()->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly);
    for (SnackBar* bar : bars) {
        if (!bar->m_dismissed && bar->isVisible()) {
            out.append(bar);
        }
    }
    return out;
}

SnackBar* SnackBar::current(const QWidget* context)
{
    const QList<SnackBar*> bars = showing(context);
    return bars.isEmpty() ? nullptr : bars.last();
}

QString SnackBar::text() const
{
    return m_label->text();
}

void SnackBar::dismiss()
{
    if (m_dismissed) {
        return;
    }
    m_dismissed = true;
    m_timer->stop();
    QWidget* window = parentWidget();
    hide();
    deleteLater();
    if (window) {
        placeAll(window);
    }
}

void SnackBar::placeAll(QWidget* window)
{
    QList<SnackBar*> bars = showing(window);
    std::stable_partition(bars.begin(), bars.end(),
                          [](const SnackBar* bar) { return bar->staysUntilDismissed(); });
    const int margin = Metrics::em(window, 1.0);
    const int gap = Metrics::em(window, 0.5);
    int bottom = window->height() - margin;
    int top = margin;
    for (SnackBar* bar : bars) {
        const int width = qMin(window->width() - 2 * margin, Metrics::em(bar, 34));
        const int height = bar->layout()->hasHeightForWidth()
                               ? bar->layout()->totalHeightForWidth(width)
                               : bar->sizeHint().height();
        const int x = (window->width() - width) / 2;
        if (bar->m_atTop) {
            bar->setGeometry(x, top, width, height);
            top += height + gap;
        } else {
            bar->setGeometry(x, bottom - height, width, height);
            bottom -= height + gap;
        }
        bar->raise();
    }
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        placeAll(parentWidget());
    }
    if (m_screen && watched == m_screen && !m_dismissed &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        QFrame::setVisible(m_screen->isVisible());
        if (QWidget* window = parentWidget()) {
            placeAll(window);
        }
    }
    return QFrame::eventFilter(watched, event);
}

void SnackBar::keyPressEvent(QKeyEvent* event)
{
    if (staysUntilDismissed() && event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

Toast::Toast(QWidget* window, const QString& text, std::chrono::milliseconds duration)
    : QFrame(window)
{
    setObjectName(QStringLiteral("toast"));
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("#toast { background: rgba(40,44,52,235); border-radius: 1em; }"));
    auto* layout = new QHBoxLayout(this);
    const int pad = Metrics::em(this, 0.5);
    layout->setContentsMargins(pad * 2, pad, pad * 2, pad);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    setBoundedText(m_label, text);
    m_label->setAlignment(Qt::AlignCenter);
    QPalette lp = m_label->palette();
    lp.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(lp);
    layout->addWidget(m_label);
    KitAccessibility::markAnnounced(this, m_label);
    m_expiry = Scheduler::instance().after(duration, this, [this]() {
        hide();
        deleteLater();
    });
    window->installEventFilter(this);
}

QPointer<Toast> Toast::show(QWidget* context, const QString& text,
                            std::chrono::milliseconds duration)
{
    if (!context) {
        return nullptr;
    }
    QWidget* window = context->window();
    for (Toast* old : window->findChildren<Toast*>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    auto* toast = new Toast(window, text, duration);
    toast->place();
    if (coversPointer(window, toast->geometry())) {
        toast->m_atTop = true;
        toast->place();
        if (coversPointer(window, toast->geometry())) {
            toast->m_atTop = false;
            toast->place();
        }
    }
    toast->QFrame::show();
    toast->raise();
    return toast;
}

QString Toast::text() const
{
    return m_label->text();
}

void Toast::place()
{
    QWidget* window = parentWidget();
    const int maxWidth = qMin(window->width() - Metrics::em(this, 2), Metrics::em(this, 24));
    QSize hint = sizeHint();
    const int width = qMin(hint.width(), maxWidth);
    const int height = layout()->totalHeightForWidth(width) > 0
                           ? layout()->totalHeightForWidth(width)
                           : hint.height();
    const int y = m_atTop ? Metrics::em(this, 1) : window->height() - Metrics::em(this, 5) - height;
    setGeometry((window->width() - width) / 2, y, width, height);
    raise();
}

bool Toast::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QFrame::eventFilter(watched, event);
}
