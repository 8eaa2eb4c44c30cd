/*
 * Checks form fields, banners and form pages by showing them in a window and measuring what comes
 * out: grabbed pixels for colours, mapped rectangles for positions. QtTest runs init() before and
 * cleanup() after every test function and every data row, so each case gets its own m_window,
 * whose layout the widgets are added to. Colour checks go through the helpers above the class:
 * groundAndFigure() picks two colours out of an image with the help of contrast(), which rests on
 * luminance(). Sizes and positions mean something only once the layouts have run, so tests process
 * events between adding widgets and measuring.
 */
#include "support/widget_helpers.h"
#include "ui/banner.h"
#include "ui/form_field.h"
#include "ui/form_page.h"
#include "ui/icon_font.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by how
// bright it looks. The weights add up to 1, so black gives 0 and white gives 1.
double luminance(QColor c)
{
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// WCAG contrast ratio; the order of the arguments does not matter. The 0.05 keeps the division
// defined for black: white on black is 1.05 / 0.05 = 21, and a colour on itself is 1.
double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of the area is painted in, and the one that stands out most against it.
std::pair<QColor, QColor> groundAndFigure(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Forcing the alpha bits on makes pixels that differ only in alpha count as one
            // colour.
            ++counts[image.pixel(x, y) | 0xff000000];
        }
    }
    QRgb ground = 0;
    // Starting below zero lets the first colour win whatever its count. An empty image leaves
    // ground and figure both black, a contrast of 1, which fails the caller's 4.5 check.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    // Starts at contrast 1, so an image of one colour returns that colour twice. Taking the
    // extreme colour rather than an average keeps the blended pixels at an icon's edges from
    // lowering the result.
    QColor figure(ground);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (contrast(QColor(it.key()), QColor(ground)) > contrast(figure, QColor(ground))) {
            figure = QColor(it.key());
        }
    }
    return {QColor(ground), figure};
}

// Sum of the differences per channel, from 0 for equal colours to 765 for black against white;
// alpha is ignored.
int colourDistance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

} // namespace

class TestFormPieces : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

private Q_SLOTS:
    void init()
    {
        // Applied before any widget exists, so everything a test creates is made under the same
        // theme.
        Theme::apply(Theme::build(Theme::current()));
        m_window.reset(WidgetHelpers::makeWindow(1400, 700));
        // Passing the window as parent installs the layout on it; tests reach it through
        // m_window->layout().
        new QVBoxLayout(m_window.get());
    }
    void cleanup()
    {
        // Deletes the window together with the widgets still parented to it, before events are
        // settled.
        m_window.reset();
        WidgetHelpers::settle();
    }

    // The field's outline and caption are drawn orange while its input has the focus, and the
    // caption names the input for screen readers.
    void fieldShowsItsFocus()
    {
        const QPointer first = new FormField(u"Login ID"_s);
        const QPointer second = new FormField(u"Password"_s);
        m_window->layout()->addWidget(first);
        m_window->layout()->addWidget(second);
        // A widget gets keyboard focus only while its window is active, so the focus checks below
        // depend on this and on the wait after it.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QApplication::processEvents();
        QVERIFY(first);
        QCOMPARE(WidgetHelpers::labelTexts(first), QStringList{u"Login ID"_s});
        QCOMPARE(first->lineEdit()->accessibleName(), u"Login ID"_s);

        // A click in the box beside the caption gives the input the focus.
        QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier, QPoint(first->width() - 4, 4));
        QTRY_VERIFY(first->lineEdit()->hasFocus());
        const auto outlineAt = [](FormField* field) {
            const QImage image = field->grab().toImage();
            // Half way down the left edge lies on the straight part of the outline, clear of the
            // corners. The height comes from the image, not the widget, so it holds at other
            // device pixel ratios.
            return QColor(image.pixel(0, image.height() / 2));
        };
        // The gap between the limits, under 60 for focused and over 200 for unfocused, leaves room
        // for blended edge pixels without letting one state pass for the other.
        QVERIFY(colourDistance(outlineAt(first), FormField::focusColor()) < 60);
        QVERIFY(second);
        QVERIFY(colourDistance(outlineAt(second), FormField::focusColor()) > 200);

        // Moving the focus must change both fields, so the first one is checked again for having
        // lost its outline colour.
        second->lineEdit()->setFocus();
        QTRY_VERIFY(second->lineEdit()->hasFocus());
        QVERIFY(colourDistance(outlineAt(second), FormField::focusColor()) < 60);
        QVERIFY(colourDistance(outlineAt(first), FormField::focusColor()) > 200);
    }

    // Every kind's icon reads against what is drawn around it (4.5:1), the error's red included.
    void bannerIconContrast_data()
    {
        QTest::addColumn<Banner::Kind>("kind");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QColor>("pageColour");
        const QList<std::pair<QString, QColor>> pages{{u"dark page"_s, QColor(0xFF0B1018)},
                                                      {u"light page"_s, QColor(0xFFFCE4EC)}};
        // Two pages times four kinds make eight rows, named like "error, dark page".
        for (const auto& [pageName, page] : pages) {
            QTest::addRow("error, %s", qPrintable(pageName))
                << Banner::Kind::Error << u"error"_s << page;
            QTest::addRow("warning, %s", qPrintable(pageName))
                << Banner::Kind::Warning << u"warning"_s << page;
            QTest::addRow("success, %s", qPrintable(pageName))
                << Banner::Kind::Success << u"success"_s << page;
            QTest::addRow("info, %s", qPrintable(pageName))
                << Banner::Kind::Info << u"info"_s << page;
        }
    }
    void bannerIconContrast()
    {
        QFETCH(Banner::Kind, kind);
        QFETCH(QString, description);
        QFETCH(QColor, pageColour);
        const QPointer page = new QWidget;
        // A child widget fills itself with its palette's Window colour on screen only when this is
        // on.
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, pageColour);
        page->setPalette(pal);
        const QPointer banner = new Banner(kind, u"Could not load the list"_s, page);
        (new QVBoxLayout(page))->addWidget(banner);
        m_window->layout()->addWidget(page);
        QApplication::processEvents();
        QVERIFY(banner);
        QCOMPARE(banner->accessibleDescription(), description);
        QCOMPARE(banner->text(), u"Could not load the list"_s);

        const QRect icon = banner->iconLabel()->geometry();
        QVERIFY(page);
        // The label's geometry is relative to the banner and the banner's position to the page, so
        // adding them gives the icon's place in the page's image: an icon at (12, 8) in a banner
        // at (9, 9) is cut out at (21, 17).
        const QImage shot = page->grab().toImage().copy(icon.translated(banner->pos()));
        const auto [ground, figure] = groundAndFigure(shot);
        QVERIFY2(contrast(ground, figure) >= 4.5,
                 qPrintable(u"icon %1 on %2: %3:1"_s.arg(figure.name(), ground.name())
                                .arg(contrast(ground, figure), 0, 'f', 2)));
        // The ground is the kind's colour, so the icon still says which kind it is.
        QVERIFY(colourDistance(ground, Banner::colorFor(kind)) < 40);
    }

    // Sections form one centred column of capped width; the actions stay in view at the bottom
    // however long the form is.
    void formPageLayout()
    {
        // Lives on the stack although the window's layout makes it a child: it is destroyed when
        // the test returns, before cleanup(), and takes itself off the window, so it is not
        // deleted twice.
        Navigator nav(m_window.get());
        m_window->layout()->addWidget(&nav);
        const QPointer page = new FormPage(u"Account"_s);
        QList<Panel*> sections;
        for (int i = 0; i < 12; ++i) {
            auto* section = page->addSection(u"Section %1"_s.arg(i));
            section->bodyLayout()->addWidget(new FormField(u"Field %1"_s.arg(i)));
            sections.append(section);
        }
        nav.push(page);
        // isVisibleTo() tells whether the row would show if the page did, so the answer does not
        // depend on the page being on screen yet.
        QVERIFY(!page->actionRow()->isVisibleTo(page)); // no actions yet
        const QPointer save = new QPushButton(u"Save"_s);
        const QPointer cancel = new QPushButton(u"Cancel"_s);
        page->addAction(cancel);
        page->addAction(save);
        QApplication::processEvents();
        WidgetHelpers::settle();

        QVERIFY(page);
        const QStringList texts = WidgetHelpers::labelTextsInReadingOrder(page->column());
        QStringList titles;
        for (const auto& t : texts) {
            // The column's labels include the field captions, "Field 0" and so on, so only the
            // section titles are kept.
            if (t.startsWith(u"Section"_s)) {
                titles.append(t);
            }
        }
        // QCOMPARE returns from the test on a mismatch, so the loop below cannot index past the
        // end.
        QCOMPARE(titles.size(), 12);
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(titles[i], u"Section %1"_s.arg(i));
        }

        const int cap = Metrics::em(page, 40);
        const QRect column(page->column()->mapTo(page, QPoint(0, 0)), page->column()->size());
        QVERIFY(column.width() <= cap);
        // The lower bound catches a column that shrinks to its contents: with a cap of 640 the
        // width must be 577 to 640.
        QVERIFY(column.width() > cap * 9 / 10);
        // Centred in the part of the page the sections scroll in.
        QWidget* viewport = page->scrollArea()->viewport();
        const int left = page->column()->mapTo(viewport, QPoint(0, 0)).x();
        // The space left over beside the column: in a viewport 1000 wide, a column of 640 at 180
        // leaves 180 on the right too.
        const int right = viewport->width() - (left + column.width());
        QVERIFY2(std::abs(left - right) <= 4, qPrintable(u"%1 vs %2"_s.arg(left).arg(right)));

        // Too tall for the page: the sections scroll, the actions do not.
        QVERIFY(page->scrollArea()->verticalScrollBar()->maximum() > 0);
        QVERIFY(save);
        const QRect saveRect(save->mapTo(page, QPoint(0, 0)), save->size());
        const QRect scrollRect(page->scrollArea()->mapTo(page, QPoint(0, 0)),
                               page->scrollArea()->size());
        QVERIFY(save->isVisible());
        QVERIFY(page->rect().contains(saveRect));
        // QRect::bottom() is the last row inside the rectangle, so a button directly under the
        // scroll area has a top one greater.
        QVERIFY(saveRect.top() >= scrollRect.bottom());
        // Actions at the column's end (centred on the whole page width, so the sections' scroll
        // bar may shift them by half its width), in the order added.
        const int slack = page->scrollArea()->verticalScrollBar()->width();
        QVERIFY(saveRect.right() <= column.right() + slack);
        QVERIFY(saveRect.right() > column.right() - save->width() / 2);
        QVERIFY(cancel->mapTo(page, QPoint(0, 0)).x() < saveRect.left());
    }

    // A page's shape sets the column's cap and the margin around it; a filler takes the
    // column's spare height instead of the sections keeping to the top.
    void formPageShape_data()
    {
        QTest::addColumn<qreal>("maxWidthEm");
        QTest::addColumn<qreal>("marginEm");
        QTest::addColumn<bool>("fill");
        QTest::newRow("default") << 40.0 << 1.0 << false;
        QTest::newRow("narrow and airy") << 34.0 << 1.2 << false;
        QTest::newRow("filled") << 40.0 << 1.0 << true;
    }
    void formPageShape()
    {
        QFETCH(qreal, maxWidthEm);
        QFETCH(qreal, marginEm);
        QFETCH(bool, fill);
        Navigator nav(m_window.get());
        m_window->layout()->addWidget(&nav);
        auto* page =
            new FormPage(u"Tab Order"_s, nullptr, {.maxWidthEm = maxWidthEm, .marginEm = marginEm});
        page->addWidget(new Banner(Banner::Kind::Error, u"Could not load"_s));
        const QPointer list = new QWidget;
        // A bare QWidget has no size hint of its own, so this minimum sets its height when it is
        // not the filler.
        list->setMinimumHeight(Metrics::em(page, 4));
        if (fill) {
            page->addFill(list);
        } else {
            page->addWidget(list);
        }
        nav.push(page);
        QApplication::processEvents();
        WidgetHelpers::settle();

        QWidget* viewport = page->scrollArea()->viewport();
        const QRect column(page->column()->mapTo(viewport, QPoint(0, 0)), page->column()->size());
        // Exact, not just capped: the window is wide enough for the column to reach its full width
        // in every row.
        QCOMPARE(column.width(), Metrics::em(page, maxWidthEm));
        QCOMPARE(column.top(), Metrics::em(page, marginEm));
        QVERIFY(list);
        // Maps the point just past the last pixel row, so it compares directly with a height: a
        // viewport of 660 with a margin of 16 expects 644.
        const int listBottom = list->mapTo(viewport, QPoint(0, list->height())).y();
        if (fill) {
            // Down to the margin above the page's bottom.
            QCOMPARE(listBottom, viewport->height() - Metrics::em(page, marginEm));
            // The filler takes only spare height, so it must not make the page scroll.
            QCOMPARE(page->scrollArea()->verticalScrollBar()->maximum(), 0);
        } else {
            QCOMPARE(list->height(), Metrics::em(page, 4));
            QVERIFY(listBottom < viewport->height() / 2);
        }
    }
};

// The test class is declared in a source file, so its moc output has to be included after it for
// the program to link.
QTEST_MAIN(TestFormPieces)
#include "test_form_pieces.moc"
