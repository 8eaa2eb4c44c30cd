/*
 * Makes the widgets that the chat home page and the chat room share: a styled card, a bold title,
 * the body shown to users without chat access, and a busy bar. The lock body is itself built from
 * the card, inside a centred column. Each widget is created under the parent passed in, which owns
 * it by Qt's rules.
 */
#include "incidents/chat_parts.h"

#include "incidents/incident_widgets.h"
#include "ui/busy_indicator.h"
#include "ui/centred_column.h"
#include "ui/icon_font.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kLock = static_cast<Icon>(0xe897);
} // namespace

namespace ChatParts {
QFrame* card(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    // The style sheet selects by this name, so the border and fill stay on the card and do not
    // spread to the labels inside it.
    frame->setObjectName(u"chatCard"_s);
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(u"#chatCard { background: %1; border: 1px solid rgba(255,255,255,31);"
                         u" border-radius: 0.9em; }"_s.arg(Theme::cardFill().name()));
    // Callers cast the card's layout to QVBoxLayout without a check, here and in the room's
    // header; another layout type would break them.
    auto* layout = new QVBoxLayout(frame);
    const int pad = Metrics::em(frame, 0.9);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(Metrics::em(frame, 0.4));
    return frame;
}

QLabel* titleLabel(const QString& text, QWidget* parent)
{
    return textLabel(text, parent,
                     {.color = Theme::textPrimary(), .scale = 1.15, .weight = QFont::Bold});
}

QWidget* disabledBody(QWidget* parent, const QString& shortCode)
{
    const CentredColumn page = makeCentredColumn(parent, 36, 1.0, 0.8);
    QFrame* box = card(page.column);
    auto* row = new QHBoxLayout;
    row->setSpacing(Metrics::em(box, 0.8));
    // Aligned to the top so that the lock stays beside the first line when the text wraps over
    // several.
    row->addWidget(new IconLabel(kLock, IncidentWidgets::orangeAccent(), 2.0, box), 0,
                   Qt::AlignTop);
    row->addWidget(textLabel(u"Chat is not available for Subscriber accounts.\n\nIf you believe "
                             u"you should have dispatcher access, contact "_s +
                                 shortCode + u" Admin."_s,
                             Theme::textPrimary(), box),
                   1);
    static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
    page.list->addWidget(box);
    // Takes up the spare height below, which keeps the card at the top of the page.
    page.list->addStretch(1);
    return page.page;
}

BusyIndicator* busyBar(QWidget* parent, qreal widthEm)
{
    return new BusyIndicator(widthEm, 0.4, parent);
}

} // namespace ChatParts
