/*
 * Draws pill-shaped checkable buttons and keeps a row of them in step with a list of keyed
 * choices. The row holds choices and chips in two parallel lists, so an index found in one is used
 * in the other, and setChoices rebuilds both together. An exclusive button group unchecks the
 * previous chip when another is checked. A click travels from the chip to the row's signal with
 * the choice's key, while checking a chip from code raises no click and so stays silent.
 */
#include "ui/chip.h"

#include "ui/kit_accessibility.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>

Chip::Chip(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    KitAccessibility::install();
    m_label = text;
    setText(KitAccessibility::asButtonText(text));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Chip::sizeHint() const
{
    // Measured in bold, the weight of a checked chip, so that selecting one does not widen it and
    // push its neighbours.
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    const int textWidth = QFontMetrics(bold).horizontalAdvance(m_label);
    return QSize(textWidth + Metrics::em(this, 1.6), Metrics::em(this, 1.9));
}

void Chip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Theme::current().accent;
    // The inset leaves room for the 1.5 pen, half of which falls outside the path. A chip 30 high
    // gets an outline 28 high with radius 14.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool on = isChecked();
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    QColor fill =
        on ? Theme::withAlpha(accent, 0.24) : QColor(255, 255, 255, underMouse() ? 26 : 12);
    QColor edge = on ? accent : (hasFocus() ? accent : QColor(255, 255, 255, 60));
    p.setPen(QPen(edge, on || hasFocus() ? 1.5 : 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    QFont f = font();
    f.setWeight(on ? QFont::Bold : QFont::DemiBold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, m_label);
    if (hasFocus()) {
        // The selected chip already wears the accent edge: the keyboard's place is a ring
        // inside it, on any chip.
        const QRectF ring = r.adjusted(2.5, 2.5, -2.5, -2.5);
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

ChoiceChipRow::ChoiceChipRow(QWidget* parent) : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(Metrics::em(this, 0.4));
    m_layout->addStretch(1);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
}

void ChoiceChipRow::setChoices(const QList<Choice>& choices, const QString& selectedKey)
{
    for (Chip* chip : std::as_const(m_chips)) {
        // Deletion waits for the event loop, since this may run inside a click of one of these
        // chips; leaving the group at once keeps an old chip out of the new selection.
        m_group->removeButton(chip);
        chip->deleteLater();
    }
    m_chips.clear();
    m_choices = choices;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        auto* chip = new Chip(choices[i].label, this);
        m_group->addButton(chip);
        // Inserting at i keeps the new chips in order ahead of the trailing stretch, which packs
        // them to the left.
        m_layout->insertWidget(int(i), chip);
        const QString key = choices[i].key;
        connect(chip, &Chip::clicked, this, [this, key]() { Q_EMIT selected(key); });
        m_chips.append(chip);
    }
    setSelectedKey(selectedKey);
}

void ChoiceChipRow::setSelectedKey(const QString& key)
{
    for (qsizetype i = 0; i < m_choices.size(); ++i) {
        if (m_choices[i].key == key) {
            m_chips[i]->setChecked(true);
            return;
        }
    }
    // No match: nothing selected.
    m_group->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, so this loop works only while
    // exclusivity is off.
    for (Chip* chip : std::as_const(m_chips)) {
        chip->setChecked(false);
    }
    m_group->setExclusive(true);
}

QString ChoiceChipRow::selectedKey() const
{
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        if (m_chips[i]->isChecked()) {
            return m_choices[i].key;
        }
    }
    return {};
}

Chip* ChoiceChipRow::chip(const QString& key) const
{
    for (qsizetype i = 0; i < m_choices.size(); ++i) {
        if (m_choices[i].key == key) {
            return m_chips[i];
        }
    }
    return nullptr;
}
