#include "ui/modal_overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

ModalOverlay::ModalOverlay(QWidget* context) : QWidget(context ? context->window() : nullptr)
{
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    m_surface = new QWidget(this);
    m_surface->setObjectName(QStringLiteral("overlaySurface"));
    if (QWidget* window = parentWidget()) {
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    hide();
}

ModalOverlay::~ModalOverlay()
{
    m_result.complete(QVariant());
}

void ModalOverlay::open()
{
    if (isFinished()) {
        return;
    }
    m_previousFocus = QApplication::focusWidget();
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
    }
    relayout();
    show();
    raise();
    focusFirst();
}

QCoro::Task<QVariant> ModalOverlay::exec()
{
    AsyncResult result = m_result;
    open();
    co_return co_await result;
}

void ModalOverlay::finish(QVariant result)
{
    if (isFinished()) {
        return;
    }
    m_result.complete(result);
    hide();
    if (m_previousFocus) {
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT finished(result);
    deleteLater();
}

void ModalOverlay::relayout()
{
    m_surface->setGeometry(surfaceGeometry(rect()));
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 140));
}

void ModalOverlay::mousePressEvent(QMouseEvent* event)
{
    if (!m_surface->geometry().contains(event->position().toPoint()) && m_dismissible) {
        finish();
    }
    event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_dismissible) {
            finish();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    relayout();
}

bool ModalOverlay::focusNextPrevChild(bool next)
{
    // Tab cycles inside the layer; the page below is out of reach while it is open.
    QList<QWidget*> chain;
    for (QWidget* w : m_surface->findChildren<QWidget*>()) {
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            chain.append(w);
        }
    }
    if (chain.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    // Order by the window's focus chain.
    QList<QWidget*> ordered;
    QWidget* start = chain.first();
    QWidget* w = start;
    do {
        if (chain.contains(w)) {
            ordered.append(w);
        }
        w = w->nextInFocusChain();
    } while (w && w != start);
    const qsizetype at = ordered.indexOf(QApplication::focusWidget());
    const qsizetype n = ordered.size();
    const qsizetype target = at < 0 ? 0 : (at + (next ? 1 : n - 1)) % n;
    ordered[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ModalOverlay::focusFirst()
{
    setFocus(Qt::OtherFocusReason);
    focusNextPrevChild(true);
}
