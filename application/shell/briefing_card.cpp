#include "shell/briefing_card.h"

#include "ui/kit_accessibility.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QString trimmed(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}
} // namespace

BriefingCard::Texts BriefingCard::texts(const std::optional<WelcomeContent>& content,
                                        const LoginVisual& visual)
{
    Texts t;
    t.summary =
        (content && content->weatherSummary ? *content->weatherSummary : visual.subtitle).trimmed();
    if (content) {
        QStringList details;
        if (content->weatherTemperatureF) {
            details << QString::number(*content->weatherTemperatureF) + QStringLiteral("°F");
        }
        if (content->weatherWindMph && *content->weatherWindMph > 0) {
            details << QStringLiteral("Wind ") + QString::number(*content->weatherWindMph) +
                           QStringLiteral(" mph");
        }
        if (const QString where = trimmed(content->weatherLocation); !where.isEmpty()) {
            details << where;
        }
        t.details = details.join(QStringLiteral(" • "));
        t.fact = content->factText.trimmed();
        if (const QString source = content->factSource.trimmed(); !source.isEmpty()) {
            t.sourceLine = QStringLiteral("Daily fact • ") + source;
        }
    }
    return t;
}

BriefingCard::BriefingCard(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("briefingCard"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    const int pad = Metrics::em(this, 1.0);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(Metrics::em(this, 0.5));

    auto* row = new QHBoxLayout;
    row->setSpacing(Metrics::em(this, 0.8));
    m_emoji = textLabel({}, this, {.scale = 2.2});
    m_emoji->setWordWrap(false);
    KitAccessibility::setDecoration(m_emoji);
    row->addWidget(m_emoji, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(Metrics::em(this, 0.1));
    m_title = textLabel({}, this, {.color = Qt::white, .scale = 1.15, .weight = QFont::Black});
    m_summary = textLabel({}, this, {.color = Theme::textSecondary()});
    column->addWidget(m_title);
    column->addWidget(m_summary);
    row->addLayout(column, 1);
    layout->addLayout(row);

    m_details = textLabel({}, this, {.weight = QFont::DemiBold});
    layout->addWidget(m_details);
    m_fact = new ClampedLabel(3, this);
    m_fact->setPalette([this] {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, Qt::white);
        return p;
    }());
    layout->addWidget(m_fact);
    m_source = textLabel({}, this, {.color = Theme::textDimmed(), .scale = 0.85});
    layout->addWidget(m_source);
}

void BriefingCard::setContent(const std::optional<WelcomeContent>& content,
                              const LoginVisual& visual)
{
    const Texts t = texts(content, visual);
    const QColor border = Theme::withAlpha(visual.accent, 0.2);
    setStyleSheet(QStringLiteral("#briefingCard { background: rgba(9,13,24,190);"
                                 " border: 1px solid rgba(%1,%2,%3,%4); border-radius: 1em; }")
                      .arg(border.red())
                      .arg(border.green())
                      .arg(border.blue())
                      .arg(border.alpha()));
    m_emoji->setText(visual.emoji);
    m_title->setText(visual.title);
    m_summary->setText(t.summary);
    m_summary->setVisible(!t.summary.isEmpty());
    m_details->setText(t.details);
    setLabelLook(m_details, visual.accent);
    m_details->setVisible(!t.details.isEmpty());
    m_fact->setText(t.fact);
    m_fact->setVisible(!t.fact.isEmpty());
    m_source->setText(t.sourceLine);
    m_source->setVisible(!t.sourceLine.isEmpty());
}
