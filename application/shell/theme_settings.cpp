/*
 * Draws the theme picker and carries a click on a row through to the theme store. The page builds
 * one row per theme option and keeps plain pointers to the rows. A row holds no selection state of
 * its own: it compares its option with the store whenever it paints, so a change of theme needs
 * only a repaint and a refresh of the accessibility state. A click starts a coroutine that awaits
 * the store, then refreshes the rows if the page still exists.
 */
#include "shell/theme_settings.h"

#include "backend/nelvo_deployments.h"
#include "shell/app_services.h"
#include "ui/icon_font.h"
#include "ui/kit_accessibility.h"
#include "ui/metrics.h"
#include "ui/panel.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

// Both stores are kept by reference and read again on later paints, so they must outlive the row.
ThemeOptionRow::ThemeOptionRow(const ThemeStore& store, const NelvoDeploymentStore& deployments,
                               AppThemeOption option, QWidget* parent)
    : QAbstractButton(parent), m_store(store), m_deployments(deployments), m_option(option)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // paintEvent draws the label itself and never calls the base class, so this text is not what
    // appears on screen.
    setText(AppThemeOptionX::label(option));
    setAccessibleName(AppThemeOptionX::label(option));
}

bool ThemeOptionRow::isSelectedOption() const
{
    return m_store.selected() == m_option;
}

QSize ThemeOptionRow::sizeHint() const
{
    // The vertical policy is Fixed, so this height is binding, while the width may grow beyond the
    // hint.
    return QSize(Metrics::em(this, 20), Metrics::em(this, 3.8));
}

void ThemeOptionRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // These are the colours of the row's own option, not of the theme in use, so each row previews
    // its theme.
    const ThemeColors colors = AppThemeOptionX::colors(m_option);
    const bool selected = isSelectedOption();
    const qreal em = Metrics::emF(this);
    // The inset leaves room for the border: a 1.6 wide pen reaches 0.8 outside its path and would
    // be clipped at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);

    QColor border = selected ? Theme::withAlpha(colors.accent, 0.55) : Theme::cardBorder();
    if (hasFocus() && !selected) {
        border = QColor(255, 255, 255, 110);
    }
    p.setPen(QPen(border, selected ? 1.6 : 1.0));
    p.setBrush(underMouse() ? QColor(255, 255, 255, 14) : QColor(255, 255, 255, 5));
    p.drawRoundedRect(frame, em * 0.7, em * 0.7);
    if (hasFocus() && selected) {
        // The selected row already wears its accent edge: the keyboard's place is a ring inside.
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame.adjusted(2.5, 2.5, -2.5, -2.5), em * 0.55, em * 0.55);
    }

    const qreal pad = em * 0.6;
    // The swatch is a square filling the frame's height less the padding: in a row 38 high with an
    // em of 10, the frame is 36, the padding 6 and the swatch 24.
    const qreal swatchSize = frame.height() - 2 * pad;
    const QRectF swatch(frame.left() + pad, frame.top() + pad, swatchSize, swatchSize);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(Theme::gradient(swatch, colors));
    p.drawRoundedRect(swatch, em * 0.45, em * 0.45);
    p.setFont(IconFont::font(swatchSize * 0.6));
    p.setPen(colors.accent);
    p.drawText(swatch, Qt::AlignCenter, IconFont::text(Icon::Flame));

    const qreal markSize = em * 1.5;
    const QRectF mark(frame.right() - pad - markSize, frame.center().y() - markSize / 2, markSize,
                      markSize);
    p.setFont(IconFont::font(markSize));
    p.setPen(selected ? colors.accent : QColor(255, 255, 255, 89));
    p.drawText(mark, Qt::AlignCenter,
               IconFont::text(selected ? Icon::CheckCircle : Icon::RadioUnchecked));

    // The text gets whatever width is left between swatch and mark, so both lines are elided to
    // fit.
    const qreal textLeft = swatch.right() + pad * 1.4;
    const QRectF textArea(textLeft, frame.top() + pad, mark.left() - pad - textLeft,
                          frame.height() - 2 * pad);
    QFont labelFont = font();
    labelFont.setWeight(QFont::Bold);
    labelFont.setPointSizeF(labelFont.pointSizeF() * 1.05);
    const QFontMetricsF lm(labelFont);
    QFont subFont = font();
    const QFontMetricsF sm(subFont);
    // Label and subtitle are centred as one block: with heights 12 and 10 around a centre at 19,
    // the label starts at 8 and the subtitle at 20.
    const qreal block = lm.height() + sm.height();
    const qreal top = textArea.center().y() - block / 2;
    p.setFont(labelFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(textArea.left(), top, textArea.width(), lm.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               lm.elidedText(AppThemeOptionX::label(m_option), Qt::ElideRight, textArea.width()));
    p.setFont(subFont);
    p.setPen(Theme::textSecondary());
    p.drawText(QRectF(textArea.left(), top + lm.height(), textArea.width(), sm.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               sm.elidedText(AppThemeOptionX::subtitle(m_option, m_deployments.current().shortCode),
                             Qt::ElideRight, textArea.width()));
}

ThemeSettingsPage::ThemeSettingsPage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_store(*services.themes)
{
    setTitle(QStringLiteral("Theme"));
    // paintEvent fills the page's whole area itself.
    setBackground(Background::None);

    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(QStringLiteral("Themes"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    const int margin = Metrics::em(this, 1.0);
    layout->setContentsMargins(margin, margin, margin, margin);

    auto* panel = new Panel(QStringLiteral("App Theme"), content);
    panel->setMaximumWidth(Metrics::em(this, 40));
    for (AppThemeOption option : AppThemeOptionX::all()) {
        auto* row = new ThemeOptionRow(m_store, *services.deployments, option, panel);
        // The option is captured by value because the loop variable is gone by the time a click
        // arrives.
        connect(row, &ThemeOptionRow::clicked, this, [this, option]() {
            launch(
                this, [this, option]() { return select(option); }, "[theme]");
        });
        panel->bodyLayout()->addWidget(row);
        m_rows.append(row);
    }
    layout->addWidget(panel, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch(1);
    // The scroll area takes ownership of the content here; Qt wants the content's layout in place
    // before this call.
    scroll->setWidget(content);
    setBody(scroll);

    // The store may change from elsewhere; the picker always draws what is selected now.
    connect(&m_store, &ThemeStore::changed, this, [this]() {
        update();
        for (ThemeOptionRow* row : std::as_const(m_rows)) {
            row->update();
            KitAccessibility::setSelected(row, row->isSelectedOption(), true);
        }
    });
    // The signal reports only later changes, so the initial selection is announced here.
    for (ThemeOptionRow* row : std::as_const(m_rows)) {
        KitAccessibility::setSelected(row, row->isSelectedOption(), true);
    }
}

QCoro::Task<void> ThemeSettingsPage::select(AppThemeOption option)
{
    // The page can be destroyed while the store is awaited, so the guard is made before
    // suspending, and members are reached only through it afterwards.
    ScreenGuard self(this);
    try {
        co_await m_store.setSelected(option);
    } catch (const std::exception& e) {
        // The theme is in use even when it could not be remembered.
        qWarning("[theme] could not store the theme: %s", e.what());
    }
    if (!self) {
        co_return;
    }
    // This also runs after a caught storing error, so the rows show whatever the store then holds
    // as selected.
    self->update();
    for (ThemeOptionRow* row : std::as_const(self->m_rows)) {
        row->update();
        KitAccessibility::setSelected(row, row->isSelectedOption(), true);
    }
}

void ThemeSettingsPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The app bar on the theme's top colour, the body on its gradient.
    p.fillRect(rect(), m_store.backgroundTop());
    // The body's geometry is in page coordinates, so its gradient covers the lower part of the
    // fill above and must be painted second.
    if (body()) {
        const QRect area = body()->geometry();
        p.fillRect(area, m_store.backgroundGradient(area));
    }
}
