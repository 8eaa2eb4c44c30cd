#include "ui/dialogs.h"

#include "platform/detached.h"
#include "platform/plain_text.h"
#include "ui/kit_accessibility.h"
#include "ui/metrics.h"
#include "ui/progress_button.h"
#include "ui/screen.h"
#include "ui/theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The message and the content of a dialog, scrolled when the window is too short for them (a
// window of a few hundred pixels): the card asks it for their whole height at its width and
// gives it what the window has room for, so that the title and the buttons always show and
// nothing is drawn over anything else. A content with a scroll pane of its own goes below it
// and scrolls there.
class DialogBody : public QScrollArea {
public:
    explicit DialogBody(QWidget* parent) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("dialogBody"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QWidget* body = widget();
        if (!body) {
            return 0;
        }
        // Laid out no lower than its minimum, as the pane lays it out.
        const int height = body->hasHeightForWidth() ? body->heightForWidth(width) : -1;
        return std::max(height >= 0 ? height : body->sizeHint().height(),
                        body->minimumSizeHint().height());
    }
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return {0, 0}; }
};
} // namespace

Dialog::Dialog(QWidget* context, const QString& title) : ModalOverlay(context)
{
    QWidget* card = surface();
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#overlaySurface { background: %1; border: 1px solid "
                                       "rgba(255,255,255,40); border-radius: 0.9em; }")
                            .arg(Theme::cardFill().name()));
    auto* layout = new QVBoxLayout(card);
    const int pad = Metrics::em(this, 1.2);
    layout->setContentsMargins(pad, pad, pad, Metrics::em(this, 0.8));
    layout->setSpacing(Metrics::em(this, 0.7));

    m_title = new QLabel(card);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont tf = m_title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.25);
    tf.setWeight(QFont::Bold);
    m_title->setFont(tf);
    layout->addWidget(m_title);

    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(layout->spacing());

    m_message = new QLabel(body);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette mp = m_message->palette();
    mp.setColor(QPalette::WindowText, Theme::textSecondary());
    m_message->setPalette(mp);
    m_message->hide();
    bodyLayout->addWidget(m_message);

    m_contentSlot = new QVBoxLayout;
    m_contentSlot->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addLayout(m_contentSlot, 1);
    m_body = new DialogBody(card);
    m_body->setWidget(body);
    body->installEventFilter(this);
    layout->addWidget(m_body, 1);
    m_ownScrollSlot = new QVBoxLayout;
    m_ownScrollSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_ownScrollSlot, 1);

    m_buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    m_buttons->setSpacing(Metrics::em(this, 0.4));
    m_buttons->addStretch(1);
    layout->addSpacing(Metrics::em(this, 0.3));
    layout->addLayout(m_buttons);

    card->installEventFilter(this);
    showBody();
    setTitle(title);
}

void Dialog::setTitle(const QString& title)
{
    m_title->setText(PlainText::shownOnOneLine(title));
    m_title->setVisible(!title.isEmpty());
    relayout();
}

void Dialog::setMessage(const QString& message)
{
    m_message->setText(PlainText::shown(message));
    m_message->setVisible(!message.isEmpty());
    showBody();
    relayout();
}

void Dialog::showInView(QWidget* widget)
{
    if (widget && m_body->isAncestorOf(widget)) {
        m_body->ensureWidgetVisible(widget, 0, 0);
    }
}

void Dialog::showBody()
{
    // An empty pane would still take its share of the card's height.
    m_body->setVisible(!m_message->isHidden() || (m_content && !m_contentScrolls));
}

void Dialog::setContent(QWidget* content)
{
    if (m_content) {
        m_content->deleteLater();
    }
    m_content = content;
    m_contentScrolls = content && (qobject_cast<QAbstractScrollArea*>(content) ||
                                   content->findChild<QAbstractScrollArea*>());
    if (content) {
        (m_contentScrolls ? m_ownScrollSlot : m_contentSlot)->addWidget(content);
        content->installEventFilter(this);
    }
    showBody();
    relayout();
}

QPushButton* Dialog::makeButton(const QString& text, ButtonRole role)
{
    return placeButton(new QPushButton(KitAccessibility::asButtonText(text), surface()), role);
}

QPushButton* Dialog::placeButton(QPushButton* button, ButtonRole role)
{
    switch (role) {
    case ButtonRole::Primary:
        button->setProperty("nelvoRole", QStringLiteral("primary"));
        break;
    case ButtonRole::Text:
        button->setProperty("nelvoRole", QStringLiteral("text"));
        break;
    case ButtonRole::Destructive:
        button->setProperty("nelvoRole", QStringLiteral("destructive"));
        break;
    case ButtonRole::Normal:
        break;
    }
    button->setAutoDefault(false);
    if (!m_safe || (role == ButtonRole::Text && !m_safeChosen)) {
        m_safe = button;
        m_safeChosen = role == ButtonRole::Text;
    }
    m_buttons->addWidget(button);
    relayout();
    return button;
}

QWidget* Dialog::initialFocus() const
{
    if (m_content) {
        for (QWidget* w : m_content->findChildren<QWidget*>()) {
            if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                return nullptr; // a form starts on its first field
            }
        }
    }
    return m_safe && m_safe->isEnabled() ? m_safe.data() : nullptr;
}

QPushButton* Dialog::addButton(const QString& text, ButtonRole role, QVariant result)
{
    QPushButton* button = makeButton(text, role);
    connect(button, &QPushButton::clicked, this, [this, result]() { finish(result); });
    return button;
}

QPushButton* Dialog::addButton(const QString& text, ButtonRole role, std::function<void()> onClick)
{
    QPushButton* button = makeButton(text, role);
    connect(button, &QPushButton::clicked, this, [onClick = std::move(onClick)]() {
        if (onClick) {
            onClick();
        }
    });
    return button;
}

ProgressButton* Dialog::addSendingButton(const QString& text, ButtonRole role,
                                         std::function<QCoro::Task<>()> send)
{
    auto* button = new ProgressButton(text, surface());
    placeButton(button, role);
    connect(button, &QPushButton::clicked, this, [button, send = std::move(send)]() {
        if (!button->isBusy() && send) {
            Detached::run(ProgressButton::busyWhile(button, send), "[dialog send]");
        }
    });
    return button;
}

int Dialog::buttonRowWidth() const
{
    int width = 0;
    int shown = 0;
    for (int i = 0; i < m_buttons->count(); ++i) {
        QWidget* button = m_buttons->itemAt(i)->widget();
        if (!button || button->isHidden()) {
            continue;
        }
        // The style sheet's padding and bold face count only once the button is polished.
        button->ensurePolished();
        width += button->sizeHint().width();
        ++shown;
    }
    return shown > 1 ? width + m_buttons->spacing() * (shown - 1) : width;
}

int Dialog::preferredWidth() const
{
    return Metrics::em(this, 28);
}

QRect Dialog::surfaceGeometry(const QRect& area) const
{
    const int margin = Metrics::em(this, 1.5);
    const int room = area.width() - 2 * margin;
    int width = qMin(room, preferredWidth());
    QWidget* card = surface();
    const QMargins pad = card->layout() ? card->layout()->contentsMargins() : QMargins();
    const int row = buttonRowWidth() + pad.left() + pad.right();
    // A row that does not fit would cut the buttons' texts, so that the user could not tell
    // which one declines: the card grows for it, or the buttons stack where the window is too
    // narrow. Decided here, with the width, so that the height below counts the stacked buttons.
    const bool stacked = row > room;
    if (!stacked) {
        width = qMax(width, row);
    }
    m_buttons->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    const int wanted = card->layout() ? card->layout()->totalHeightForWidth(width) : -1;
    const int height =
        qMin(area.height() - 2 * margin, wanted > 0 ? wanted : card->sizeHint().height());
    QRect r(0, 0, qMax(width, 1), qMax(height, 1));
    r.moveCenter(area.center());
    // Once drawn, the card holds still: what appears in it (a message, a busy button's longer
    // text) grows it downwards and never narrows it, so that no control of it moves under the
    // pointer. A window that changes size places it afresh.
    if (card->isVisible() && m_placed.isValid() && m_placedIn == area && !stacked) {
        const int bottom = area.bottom() - margin;
        r.setWidth(qMin(room, qMax(r.width(), m_placed.width())));
        r.moveLeft(m_placed.width() >= r.width() ? m_placed.left()
                                                 : area.center().x() - r.width() / 2);
        r.moveTop(qMax(area.top() + margin, qMin(m_placed.top(), bottom - r.height() + 1)));
    }
    m_placed = r;
    m_placedIn = area;
    return r;
}

bool Dialog::eventFilter(QObject* watched, QEvent* event)
{
    // A form that grows or shrinks while open keeps the card fitted to it.
    if (event->type() == QEvent::LayoutRequest &&
        (watched == surface() || watched == m_content || watched == m_body->widget())) {
        // The card's layout keeps the pane's height for a width from the last time it asked:
        // told nothing, it would fit the card to the empty pane of before the content came.
        if (watched != surface()) {
            m_body->updateGeometry();
        }
        // A button whose text changes while the card shows (Run, then Running...) keeps the
        // widest it has been: the buttons beside it stay where the pointer found them.
        if (watched == surface() && surface()->isVisible()) {
            for (int i = 0; i < m_buttons->count(); ++i) {
                if (QWidget* button = m_buttons->itemAt(i)->widget()) {
                    button->setMinimumWidth(
                        qMax(button->minimumWidth(), button->sizeHint().width()));
                }
            }
        }
        relayout();
    }
    // Content given before the card showed was not told to the card's layout (a hidden pane
    // tells nothing): the card measures it again once it shows.
    if (event->type() == QEvent::Show && watched == surface()) {
        m_body->updateGeometry();
        relayout();
    }
    return ModalOverlay::eventFilter(watched, event);
}

QString Dialog::workName() const
{
    return m_title ? m_title->text() : QString();
}

namespace Dialogs {

QCoro::Task<bool> confirmDiscard(QWidget* context, QString message)
{
    co_return co_await confirm(context, {.title = QStringLiteral("Discard what you typed?"),
                                         .message = message,
                                         .confirmText = QStringLiteral("Discard"),
                                         .cancelText = QStringLiteral("Keep Editing"),
                                         .destructive = true});
}

QCoro::Task<bool> confirm(QWidget* context, Confirm options)
{
    // A question often carries a name from a server: none of its characters may start a line
    // of its own or turn the words around it ("Delete draft?" over a line "Delete ALL drafts").
    const auto asWritten = [](const QString& text) {
        return PlainText::withoutDirectionControls(PlainText::withOnlyNewlines(text));
    };
    auto* dialog = new Dialog(context, PlainText::oneLine(asWritten(options.title)));
    dialog->setMessage(asWritten(options.message));
    dialog->setDismissible(options.dismissible);
    dialog->setOpensByItself(options.opensByItself);
    dialog->addButton(options.cancelText, Dialog::ButtonRole::Text, QVariant(false));
    dialog->addButton(options.confirmText,
                      options.destructive ? Dialog::ButtonRole::Destructive
                                          : Dialog::ButtonRole::Primary,
                      QVariant(true));
    if (options.cause && options.causeEnded) {
        // Read once the change has settled (a button's request ended and the screen has told
        // its outcome), and only while the screen is shown.
        const auto reread = [dialog, cause = QPointer<Screen>(options.cause),
                             ended = options.causeEnded, now = options.messageNow, asWritten] {
            if (dialog->isFinished()) {
                return;
            }
            if (!cause || !cause->isShown() || ended()) {
                dialog->finish(QVariant(false));
            } else if (now) {
                dialog->setMessage(asWritten(now()));
            }
        };
        const auto later = [dialog, reread] {
            QMetaObject::invokeMethod(dialog, reread, Qt::QueuedConnection);
        };
        QList<Screen*> watched{options.cause};
        if (options.causeInWholeWindow && options.cause->window()) {
            watched = options.cause->window()->findChildren<Screen*>();
        }
        for (Screen* screen : watched) {
            QObject::connect(screen, &Screen::unsavedWorkChanged, dialog, later);
        }
        QObject::connect(options.cause, &Screen::disposed, dialog, later);
    }
    const QVariant answer = co_await dialog->exec();
    co_return answer.isValid() && answer.toBool();
}

QCoro::Task<void> info(QWidget* context, QString title, QString message, QString buttonText,
                       bool dismissible)
{
    auto* dialog = new Dialog(context, title);
    dialog->setMessage(message);
    dialog->setDismissible(dismissible);
    dialog->addButton(buttonText, Dialog::ButtonRole::Primary, QVariant(true));
    co_await dialog->exec();
}

} // namespace Dialogs
