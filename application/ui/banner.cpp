#include "ui/banner.h"

#include "ui/metrics.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>

Banner::Banner(Kind kind, const QString& text, QWidget* parent) : QFrame(parent), m_kind(kind)
{
    setObjectName(QStringLiteral("banner"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    const int pad = Metrics::em(this, 0.7);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(pad);
    m_icon = new IconLabel(Icon::InfoOutline, colorFor(kind), 1.3, this);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    m_label = new QLabel(text, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_label, 1);
    restyle();
}

QColor Banner::colorFor(Kind kind)
{
    switch (kind) {
    case Kind::Error:
        return Theme::error();
    case Kind::Success:
        return Theme::success();
    case Kind::Info:
        break;
    }
    return Theme::info();
}

void Banner::setKind(Kind kind)
{
    m_kind = kind;
    restyle();
}

void Banner::setText(const QString& text)
{
    m_label->setText(text);
}

QString Banner::text() const
{
    return m_label->text();
}

void Banner::restyle()
{
    const QColor c = colorFor(m_kind);
    m_icon->setIcon(m_kind == Kind::Error     ? Icon::ErrorOutline
                    : m_kind == Kind::Success ? Icon::CheckCircle
                                              : Icon::InfoOutline);
    m_icon->setColor(c);
    setStyleSheet(QStringLiteral("#banner { background: rgba(%1,%2,%3,34); border: 1px solid "
                                 "rgba(%1,%2,%3,150); border-radius: 0.6em; }")
                      .arg(c.red())
                      .arg(c.green())
                      .arg(c.blue()));
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(p);
    setAccessibleDescription(m_kind == Kind::Error     ? QStringLiteral("error")
                             : m_kind == Kind::Success ? QStringLiteral("success")
                                                       : QStringLiteral("info"));
}
