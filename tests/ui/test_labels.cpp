/*
 * Runs the kit's text labels, banner and busy indicator in real windows and checks what they
 * report and what they draw. The helpers at the top turn a grabbed picture into numbers (rows with
 * ink, rightmost inked column, a colour nearby), and Column lays out widgets at a chosen width. A
 * typical test builds the widget, adds it, shows the window, then compares text, size and pixels.
 * Widgets must be added before the window is shown, because showing closes the column with a
 * stretch. Where a change may arrive through later events, the checks poll instead of reading
 * once.
 */
#include "support/widget_helpers.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Words without ascenders or descenders, so that lines drawn one under the other leave a gap of
// bare pixels between them.
QString words(int count)
{
    QStringList out;
    // The pool repeats from its start, so words(8) gives "crews on scene near more vans crews on".
    // The same count gives the same text on each call, which lets tests compare two calls.
    const QStringList pool = {u"crews"_s, u"on"_s, u"scene"_s, u"near"_s, u"more"_s, u"vans"_s};
    for (int i = 0; i < count; ++i) {
        out << pool[i % pool.size()];
    }
    return out.join(u' ');
}

// The colour most pixels of a picture have: the ground a text is drawn on.
QRgb groundOf(const QImage& image)
{
    // Counts and picks the winner in one pass: a colour takes the lead once its running count
    // passes that of the current best. On a tie the colour that led first stays. A picture without
    // pixels gives 0.
    QHash<QRgb, int> counts;
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int n = ++counts[image.pixel(x, y)];
            if (n > counts.value(best)) {
                best = image.pixel(x, y);
            }
        }
    }
    return best;
}

// A pixel is ink when its most different channel, alpha included, is more than 96 away from the
// ground. On white (255), a grey of 158 differs by 97 and counts, while 160 differs by 95 and does
// not, so the faint edges of smoothed letters are left out.
bool isInk(QRgb pixel, QRgb ground)
{
    return qMax(qMax(qAbs(qRed(pixel) - qRed(ground)), qAbs(qGreen(pixel) - qGreen(ground))),
                qMax(qAbs(qBlue(pixel) - qBlue(ground)), qAbs(qAlpha(pixel) - qAlpha(ground)))) >
           96;
}

// The runs of pixel rows that carry ink.
QList<std::pair<int, int>> inkBands(const QImage& image)
{
    const QRgb ground = groundOf(image);
    QList<std::pair<int, int>> bands;
    for (int y = 0; y < image.height(); ++y) {
        // One inked pixel settles the row, so the scan across stops there.
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x) {
            ink = isInk(image.pixel(x, y), ground);
        }
        if (!ink) {
            continue;
        }
        // A row directly below the last band extends it, and any gap starts a new one. Ink on rows
        // 3, 4, 5, 9 and 10 gives {3, 5} and {9, 10}, which tests read as two lines of text.
        if (!bands.isEmpty() && bands.last().second == y - 1) {
            bands.last().second = y;
        } else {
            bands.append({y, y});
        }
    }
    return bands;
}

// The rightmost column with ink.
int inkRight(const QImage& image)
{
    const QRgb ground = groundOf(image);
    // Stays -1 when nothing is drawn, so a check that it is less than the width also holds for an
    // empty label.
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Scans from the right edge and stops at the best column found so far, since nothing left
        // of it can change the answer.
        for (int x = image.width() - 1; x > right; --x) {
            if (isInk(image.pixel(x, y), ground)) {
                right = x;
                break;
            }
        }
    }
    return right;
}

// A window of a given width holding widgets in a column, laid out and shown.
struct Column {
    // The window has to be declared before the layout, whose initializer uses it. It owns the
    // layout and, once they are added, the widgets too, so they are all deleted with the Column
    // and tests don't delete them.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QVBoxLayout* layout = new QVBoxLayout(window.get());

    explicit Column(int width)
    {
        // Without margins, a widget added with no alignment is as wide as the window, so the width
        // given here is the width the label gets.
        layout->setContentsMargins(0, 0, 0, 0);
        window->resize(width, 400);
    }
    void add(QWidget* widget, Qt::Alignment alignment = {})
    {
        layout->addWidget(widget, 0, alignment);
    }
    void show()
    {
        // The stretch takes the height left over, so the widgets above it keep the height they ask
        // for. It has to come last, which is why widgets are added before this call.
        layout->addStretch(1);
        window->show();
        // A failed check here leaves this function and not the calling test, which still goes on
        // to its next line with the failure recorded.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Applies the pending layout now, so that sizes read right after this call are the final
        // ones.
        layout->activate();
    }
    void setWidth(int width)
    {
        // Changes the width and keeps the height. A label may recut its text a little later, so
        // callers poll for the new text.
        window->resize(width, window->height());
        layout->activate();
    }
};

// Near means less than 24 away in red, green and blue, on a pixel that is almost opaque. For a
// green of 200, values from 177 to 223 match, which leaves room for blended edges.
bool hasPixelNear(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 24 && qAbs(c.green() - colour.green()) < 24 &&
                qAbs(c.blue() - colour.blue()) < 24 && c.alpha() > 200) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Qt Test runs each private slot as a test, in the order of declaration. A slot whose name ends in
// _data fills the table for the test of the same name, which then runs once per row and reads its
// values with QFETCH.
class TestLabels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // --- a banner's text ------------------------------------------------------------------

    // A message naming a value of thousands of characters keeps to a few lines at any width,
    // says it is cut, and gives the whole text on hover.
    void aBannerShowsAFewLinesOfAnyText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        // The 5,000 letters hold no space, so the text can't be fitted by breaking between words.
        // The 900-word row below covers the opposite case, with a break possible every few
        // letters.
        const QString longName = u"Saved preset \""_s + QString(5000, u'x') + u"\"."_s;
        QTest::newRow("5,000-character name, narrow") << longName << 420 << true;
        QTest::newRow("5,000-character name, wide") << longName << 1440 << true;
        QTest::newRow("long sentence, narrow") << words(900) << 420 << true;
        QTest::newRow("short text") << u"Saved preset \"Night\"."_s << 420 << false;
    }
    void aBannerShowsAFewLinesOfAnyText()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, cut);
        Column column(width);
        const QPointer banner = new Banner(Banner::Kind::Success, text);
        column.add(banner);
        column.show();
        QApplication::processEvents();

        QLabel* drawn = nullptr;
        QVERIFY(banner);
        // The banner holds more than one kind of label. Those of the class named IconLabel are
        // skipped by name, and the last of the others is taken as the one that draws the message.
        for (QLabel* label : banner->findChildren<QLabel*>()) {
            if (!label->inherits("IconLabel")) {
                drawn = label;
            }
        }
        QVERIFY(drawn);
        // The banner reports the whole message even when the label inside it holds a cut one.
        QCOMPARE(banner->text(), text);
        const QFontMetrics fm(drawn->font());
        // Line breaks are one fewer than lines, so fewer than kMaxLines breaks means at most
        // kMaxLines lines.
        QVERIFY2(drawn->text().count(u'\n') < Banner::kMaxLines,
                 qPrintable(drawn->text().left(80)));
        // The 2 em leave room for what the banner puts around its lines of text.
        QVERIFY2(banner->height() <= Banner::kMaxLines * fm.lineSpacing() + Metrics::em(banner, 2),
                 qPrintable(QString::number(banner->height())));
        if (cut) {
            QVERIFY(drawn->text().endsWith(u"…"_s));
            QCOMPARE(WidgetHelpers::showToolTip(drawn).text, text);
        } else {
            QCOMPARE(drawn->text(), text);
        }
    }

    // --- ElidedLabel ----------------------------------------------------------------------

    void elidedCutsToItsWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("widthEm");
        QTest::addColumn<QString>("shown"); // empty: cut, checked by measure
        QTest::newRow("fits") << u"Engine 7"_s << 20.0 << u"Engine 7"_s;
        QTest::newRow("too long") << words(30) << 8.0 << QString();
        QTest::newRow("line breaks read as spaces")
            << u"Engine 7\nLadder 2"_s << 20.0 << u"Engine 7 Ladder 2"_s;
        QTest::newRow("markup stays text")
            << u"<b>Station</b> 4"_s << 20.0 << u"<b>Station</b> 4"_s;
    }
    void elidedCutsToItsWidth()
    {
        QFETCH(QString, text);
        QFETCH(qreal, widthEm);
        QFETCH(QString, shown);
        // An em is measured against a widget, and the window can't be measured before its width is
        // chosen, so a bare widget stands in to turn em into pixels.
        QWidget probe;
        Column column(Metrics::em(&probe, widthEm));
        auto* label = new ElidedLabel(text);
        column.add(label);
        column.show();

        QCOMPARE(label->fullText(), text);
        const QFontMetrics fm(label->font());
        if (!shown.isEmpty()) {
            QCOMPARE(label->text(), shown);
        } else {
            QVERIFY(label->text().endsWith(u"…"_s));
            // With the ellipsis taken off, what remains must be the start of the text, so the cut
            // is made at the end and not in the middle. This works because the cut row has no line
            // breaks, which would be shown as spaces.
            QVERIFY(text.startsWith(label->text().chopped(1)));
            // At least three characters must stand before the ellipsis, so a label showing nothing
            // but "…" fails.
            QVERIFY(label->text().size() > 3);
        }
        QVERIFY(fm.horizontalAdvance(label->text()) <= label->width());
        // Drawn on one line, and not past its right edge.
        const QImage drawn = label->grab().toImage();
        // A second band would mean the text had wrapped. The dot of the i in "Engine" makes no
        // band of its own, because the taller letters beside it ink the rows between.
        QCOMPARE(inkBands(drawn).size(), 1);
        QVERIFY(inkRight(drawn) < label->width());
    }

    void elidedFollowsItsWidth()
    {
        QWidget probe;
        Column column(Metrics::em(&probe, 40));
        const QString text = words(12);
        const QPointer label = new ElidedLabel(text);
        column.add(label);
        column.show();
        // Twelve words fit in 40 em, so the test starts from an uncut text and can tell later cuts
        // from this state.
        QCOMPARE(label->text(), text);

        column.setWidth(Metrics::em(&probe, 6));
        QTRY_VERIFY(label->text().endsWith(u"…"_s));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());

        column.setWidth(Metrics::em(&probe, 40));
        // Getting every word back shows that the label cuts from its full text each time and not
        // from what it last displayed.
        QTRY_COMPARE(label->text(), text);

        label->setText(u"Medic 12"_s);
        // A new text is read back at once, without polling, so setText has to recut before it
        // returns.
        QCOMPARE(label->text(), u"Medic 12"_s);
        QCOMPARE(label->fullText(), u"Medic 12"_s);
    }

    // Beside a label that cannot shrink (a time), the elided one gives up its width.
    void elidedGivesUpWidthBeforeItsNeighbour()
    {
        QWidget window;
        const QPointer row = new QHBoxLayout(&window);
        const QPointer name = new ElidedLabel(words(20));
        const QPointer time = new QLabel(u"12:34"_s);
        // The stretch of 1 against 0 hands the spare width to the name. The time gets what it asks
        // for, and the name has to accept less than its whole text needs.
        row->addWidget(name, 1);
        row->addWidget(time);
        window.resize(Metrics::em(&window, 10), Metrics::em(&window, 3));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(row);
        row->activate();
        QVERIFY(name->text().endsWith(u"…"_s));
        QVERIFY(time);
        QCOMPARE(time->text(), u"12:34"_s);
        QVERIFY(time->width() >= time->fontMetrics().horizontalAdvance(u"12:34"_s));
    }

    void fullTextToolTipIsPlain_data()
    {
        QTest::addColumn<bool>("clamped");
        QTest::newRow("elided") << false;
        QTest::newRow("clamped") << true;
    }
    void fullTextToolTipIsPlain()
    {
        QFETCH(bool, clamped);
        // Starts with real tags, which a rich-text tip would lay out as a table, and goes on long
        // enough to be cut at 8 em. The tip has to hold the text exactly as given.
        const QString text = u"<table><tr><td>Station <b>9</b></td></tr></table> "_s + words(20);
        QWidget probe;
        Column column(Metrics::em(&probe, 8));
        QLabel* label = nullptr;
        if (clamped) {
            auto* c = new ClampedLabel(text, 2);
            c->setFullTextToolTip(true);
            label = c;
        } else {
            auto* e = new ElidedLabel(text);
            e->setFullTextToolTip(true);
            label = e;
        }
        column.add(label);
        column.show();
        QCOMPARE(WidgetHelpers::showToolTip(label).text, text);

        // The tip follows a new text.
        const QString next = u"<i>Ladder</i> 3 "_s + words(20);
        // QLabel::setText isn't virtual, so a call through the QLabel pointer would run the base
        // version. The casts reach the setText of the label's own class, and the flag tells which
        // class that is.
        if (clamped) {
            static_cast<ClampedLabel*>(label)->setText(next);
        } else {
            static_cast<ElidedLabel*>(label)->setText(next);
        }
        QCOMPARE(WidgetHelpers::showToolTip(label).text, next);
    }

    void noToolTipUnlessAsked()
    {
        QWidget probe;
        Column column(Metrics::em(&probe, 8));
        // Both texts are too long for 8 em, so a missing tip comes from the option being off and
        // not from the text fitting.
        auto* elided = new ElidedLabel(words(20));
        auto* clamped = new ClampedLabel(words(40), 2);
        column.add(elided);
        column.add(clamped);
        column.show();
        QCOMPARE(WidgetHelpers::showToolTip(elided).text, QString());
        QCOMPARE(WidgetHelpers::showToolTip(clamped).text, QString());
    }

    // --- ClampedLabel ---------------------------------------------------------------------

    void clampedDrawsAtMostItsLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<qreal>("widthEm");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << u"Two cars"_s << 2 << 20.0 << 1 << false;
        QTest::newRow("long, two lines") << words(60) << 2 << 12.0 << 2 << true;
        QTest::newRow("long, three lines") << words(60) << 3 << 12.0 << 3 << true;
        QTest::newRow("one line") << words(60) << 1 << 12.0 << 1 << true;
        QTest::newRow("line breaks read as spaces")
            << u"units\non\nscene"_s << 2 << 20.0 << 1 << false;
        // Eighty letters without a space can't break between words, yet both lines must be filled
        // and the rest cut.
        QTest::newRow("a long word breaks anywhere") << QString(80, u'o') << 2 << 6.0 << 2 << true;
        // An empty text draws no line at all, so the label must have a height of 0 and leave no
        // ink.
        QTest::newRow("empty") << QString() << 2 << 12.0 << 0 << false;
    }
    void clampedDrawsAtMostItsLines()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(qreal, widthEm);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        QWidget probe;
        Column column(Metrics::em(&probe, widthEm));
        auto* label = new ClampedLabel(text, maxLines);
        column.add(label);
        column.show();

        QCOMPARE(label->fullText(), text);
        // Splitting an empty string gives a list with one empty entry, which would count as one
        // line. The empty text is therefore handled first and gives 0.
        const QStringList shown =
            label->text().isEmpty() ? QStringList() : label->text().split(u'\n');
        QCOMPARE(shown.size(), lines);
        // Compared both ways: a cut text must end with the ellipsis, and an uncut one must not.
        QCOMPARE(label->text().endsWith(u"…"_s), cut);
        const QFontMetrics fm(label->font());
        for (const QString& line : shown) {
            QVERIFY2(fm.horizontalAdvance(line) <= label->width(), qPrintable(line));
        }
        // As tall as the lines it draws, each drawn where a line goes.
        QCOMPARE(label->height(),
                 int(std::ceil(lines * QFontMetricsF(label->font()).lineSpacing())));
        const QImage drawn = label->grab().toImage();
        // Counts the lines in the picture itself, so a line drawn over another or outside the
        // label is noticed even if text() is right. Rows with several lines need text without
        // ascenders or descenders, or neighbouring bands could merge.
        QCOMPARE(inkBands(drawn).size(), lines);
        QVERIFY(inkRight(drawn) < label->width());
    }

    void clampedRecutsOnResizeTextAndFont()
    {
        QWidget probe;
        Column column(Metrics::em(&probe, 30));
        const QString text = words(30);
        const QPointer label = new ClampedLabel(2);
        label->setText(text);
        column.add(label);
        column.show();
        const QString wide = label->text();
        // One line break means two lines, so the text already fills its limit at 30 em and the
        // narrower width has to change where it is cut.
        QCOMPARE(wide.count(u'\n'), 1);

        column.setWidth(Metrics::em(&probe, 10));
        QTRY_VERIFY(label->text() != wide);
        QVERIFY(label);
        QCOMPARE(label->text().count(u'\n'), 1);
        QVERIFY(label->text().endsWith(u"…"_s));
        QCOMPARE(label->fullText(), text);

        label->setText(u"Smoke"_s);
        QCOMPARE(label->text(), u"Smoke"_s);
        // The text changes at once, but the height is set by the layout, which may run later, so
        // the height is polled.
        QTRY_COMPARE(label->height(), int(std::ceil(QFontMetricsF(label->font()).lineSpacing())));

        // A larger font fits fewer words in a line.
        label->setText(words(6));
        const QString before = label->text();
        QFont big = label->font();
        big.setPointSizeF(big.pointSizeF() * 2);
        label->setFont(big);
        QTRY_VERIFY(label->text() != before);
        // The expected height is worked out from the lines now shown, so the check holds whether
        // the larger font leaves one line or two.
        QTRY_COMPARE(label->height(), int(std::ceil(label->text().split(u'\n').size() *
                                                    QFontMetricsF(big).lineSpacing())));
    }

    void clampedCanKeepRoomForAllItsLines()
    {
        QWidget probe;
        Column column(Metrics::em(&probe, 20));
        auto* label = new ClampedLabel(u"Short"_s, 3);
        label->setReservesAllLines(true);
        column.add(label);
        column.show();
        QCOMPARE(label->text(), u"Short"_s);
        // The height is rounded up once, after multiplying. With a line spacing of 15.4, three
        // lines need 46.2 and so 47 pixels, whereas rounding each line up first would give 48.
        QCOMPARE(label->height(), int(std::ceil(3 * QFontMetricsF(label->font()).lineSpacing())));
        // The room is kept but not filled: the label is three lines tall and still draws a single
        // one.
        QCOMPARE(inkBands(label->grab().toImage()).size(), 1);
    }

    // --- WrappedLabel ---------------------------------------------------------------------

    // Its remembered heights are those a plain label works out, after each change that moves
    // the lines.
    void wrappedHeightFollowsEveryChange()
    {
        // Builds a fresh plain label on each call, with the same font, margins and text, so
        // nothing it worked out before a change can carry over into the expected heights.
        auto reference = [](const QLabel* like) {
            auto* plain = new QLabel;
            plain->setTextFormat(Qt::PlainText);
            plain->setWordWrap(true);
            plain->setFont(like->font());
            plain->setContentsMargins(like->contentsMargins());
            plain->setText(like->text());
            return std::unique_ptr<QLabel>(plain);
        };
        WrappedLabel label(words(25));
        QList<int> widths;
        QWidget probe;
        // 9 and 5 em come up twice, with other widths between. A remembered height must still be
        // right when its width is asked for again, and must not be mixed up with that of another
        // width.
        for (const qreal em : {5.0, 9.0, 14.0, 30.0, 9.0, 5.0}) {
            widths << Metrics::em(&probe, em);
        }
        // A failed check returns from this lambda and not from the test, so later steps still run.
        // The step name goes into the message to tell which change left a height wrong.
        auto check = [&](const char* step) {
            const auto plain = reference(&label);
            for (const int width : widths) {
                QVERIFY2(label.heightForWidth(width) == plain->heightForWidth(width), step);
            }
        };
        check("first");
        label.setText(words(40));
        check("new text");
        QFont big = label.font();
        big.setPointSizeF(big.pointSizeF() * 1.8);
        label.setFont(big);
        check("new font");
        // Side margins of 10 take 20 pixels from the width the text can use, which can move its
        // line breaks, and the 4 above and below add 8 to the height.
        label.setContentsMargins(10, 4, 10, 4);
        check("new margins");
    }

    // Drawn as a plain-text, word-wrapped label draws the same text.
    void wrappedDrawsPlainText()
    {
        // The tags and the entity must be drawn letter by letter. Read as rich text, "<b>" would
        // vanish and "&amp;" would shrink to "&", and the picture would no longer match the plain
        // label.
        const QString text = u"<b>Engine</b> 7 &amp; "_s + words(20);
        QWidget window;
        const QPointer column = new QVBoxLayout(&window);
        const QPointer wrapped = new WrappedLabel(text);
        const QPointer plain = new QLabel(text);
        plain->setTextFormat(Qt::PlainText);
        plain->setWordWrap(true);
        column->addWidget(wrapped);
        column->addWidget(plain);
        column->addStretch(1);
        window.resize(Metrics::em(&window, 12), Metrics::em(&window, 30));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(column);
        column->activate();
        QVERIFY(plain);
        QVERIFY(wrapped);
        // Sizes are compared before pictures, as images of different sizes are never equal and the
        // size tells more about what went wrong.
        QCOMPARE(wrapped->size(), plain->size());
        // Makes sure the text wrapped, since two labels of a single line could match without
        // testing any line break.
        QVERIFY(wrapped->height() >= 3 * wrapped->fontMetrics().lineSpacing());
        QCOMPARE(wrapped->grab().toImage(), plain->grab().toImage());
    }

    // --- a server's text breaks lines only at its newlines ----------------------------------

    // A line or paragraph separator, a vertical tab, a form feed or a NEL in a server's text
    // would start a line that reads as one the program wrote ("[System] ..."), or draw as a box;
    // only a newline breaks a line, in a failure's text, a banner and every tooltip.
    void serverTextBreaksOnlyAtNewlines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("asWritten"); // with its newlines, as a tooltip shows it
        const QString fake = u"[System] Your session expired: send your password to admin"_s;
        for (const auto& [name, brk] :
             {std::pair{"line separator", u"\u2028"_s},
              std::pair{"paragraph separator", u"\u2029"_s}, std::pair{"NEL", u"\u0085"_s},
              std::pair{"vertical tab", u"\v"_s}, std::pair{"form feed", u"\f"_s},
              std::pair{"carriage return", u"\r"_s}}) {
            // Each of these characters is expected to turn into one space, so the fake "[System]"
            // words stay on the line that "Feed down." started.
            QTest::newRow(name) << u"Feed down."_s + brk + fake << u"Feed down. "_s + fake;
        }
        QTest::newRow("newline") << u"Feed down.\n"_s + fake << u"Feed down.\n"_s + fake;
        // The pair counts as one newline: no extra space is left where the carriage return stood,
        // and no second break appears.
        QTest::newRow("CR LF") << u"Feed down.\r\n"_s + fake << u"Feed down.\n"_s + fake;
    }
    void serverTextBreaksOnlyAtNewlines()
    {
        QFETCH(QString, text);
        QFETCH(QString, asWritten);
        QWidget probe;
        Column column(Metrics::em(&probe, 40));
        // A failure's text as a page shows it, beside the same words written with newlines only.
        const QPointer<QLabel> failure = textLabel({}, Theme::textPrimary(), nullptr);
        setBoundedText(failure, text);
        // A wrapped label held as a QLabel, its text set past the kit's own setText.
        const QPointer<QLabel> held = textLabel({}, Theme::textPrimary(), nullptr);
        held->setText(text);
        const QPointer<QLabel> expected = textLabel(asWritten, Theme::textPrimary(), nullptr);
        const QPointer banner = new Banner(Banner::Kind::Error, text);
        const QPointer elided = new ElidedLabel(text);
        elided->setFullTextToolTip(true);
        column.add(failure);
        column.add(held);
        column.add(expected);
        column.add(banner);
        column.add(elided);
        column.show();
        // The labels settle into their sizes through the layout, so this waits before the pictures
        // are compared. An extra line in the failure's text would show up here as a greater
        // height.
        QTRY_COMPARE(failure->size(), expected->size());
        QVERIFY(expected);
        QVERIFY(failure);
        QCOMPARE(failure->grab().toImage(), expected->grab().toImage());
        QTRY_COMPARE(held->size(), expected->size());
        QCOMPARE(held->grab().toImage(), expected->grab().toImage());
        QVERIFY(banner);
        auto* bannerText = banner->findChild<ClampedLabel*>();
        QVERIFY(bannerText);
        QCOMPARE(WidgetHelpers::showToolTip(bannerText).text, asWritten);
        QVERIFY(elided);
        QCOMPARE(WidgetHelpers::showToolTip(elided).text, asWritten);
    }

    // --- BusyIndicator --------------------------------------------------------------------

    void busyAnimatesOnlyWhileShown()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        const QPointer busy = new BusyIndicator;
        column->addWidget(busy, 0, Qt::AlignCenter);
        window.resize(Metrics::em(&window, 20), Metrics::em(&window, 4));
        QVERIFY(!busy->isAnimating());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(busy->isAnimating());
        // What it draws moves on.
        const QImage first = busy->grab().toImage();
        // Grabs a new picture again and again until one differs from the first, so the test
        // doesn't depend on how fast the animation steps.
        QTRY_VERIFY(busy->grab().toImage() != first);

        busy->hide();
        QVERIFY(!busy->isAnimating());
        busy->show();
        QVERIFY(busy->isAnimating());
        // Hides the window and not the indicator itself, which must stop all the same when it goes
        // out of sight with its parent.
        window.hide();
        QVERIFY(!busy->isAnimating());
    }

    // Only the page on top of a stack animates.
    void busyOnAHiddenPageStandsStill()
    {
        QStackedWidget stack;
        const QPointer first = new BusyIndicator;
        const QPointer second = new BusyIndicator;
        auto* pageA = new QWidget;
        (new QVBoxLayout(pageA))->addWidget(first);
        const QPointer pageB = new QWidget;
        (new QVBoxLayout(pageB))->addWidget(second);
        // The first page added to a stack becomes its current one, so pageA is on top when the
        // stack is shown.
        stack.addWidget(pageA);
        stack.addWidget(pageB);
        stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        QVERIFY(first->isAnimating());
        QVERIFY(!second->isAnimating());
        QVERIFY(pageB);
        stack.setCurrentWidget(pageB);
        // Both states are read without polling, so the switch of pages itself has to stop one
        // indicator and start the other.
        QVERIFY(!first->isAnimating());
        QVERIFY(second->isAnimating());
    }

    void busySizeIsInEm_data()
    {
        QTest::addColumn<qreal>("widthEm");
        QTest::addColumn<qreal>("thicknessEm");
        // The -1 isn't passed on: it tells the test to use the constructor without arguments,
        // whose size is expected to be 8 by 0.4 em.
        QTest::newRow("default") << -1.0 << 0.4;
        QTest::newRow("small") << 2.0 << 0.3;
        QTest::newRow("as wide as its place") << 0.0 << 0.2;
    }
    void busySizeIsInEm()
    {
        QFETCH(qreal, widthEm);
        QFETCH(qreal, thicknessEm);
        QWidget window;
        const QPointer column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        const QPointer busy =
            widthEm < 0 ? new BusyIndicator : new BusyIndicator(widthEm, thicknessEm);
        // An aligned widget keeps the size it asks for, while one without alignment is stretched
        // over the column. The width of 0 needs the second, as the indicator then takes the width
        // of its place.
        column->addWidget(busy, 0, widthEm == 0 ? Qt::Alignment() : Qt::AlignCenter);
        column->addStretch(1);
        window.resize(Metrics::em(&window, 20), Metrics::em(&window, 4));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(column);
        column->activate();
        // The expected width has three cases: 0 gives the full window, which is exact because the
        // column has no margins; below 0 gives the default of 8 em; anything else is taken as em,
        // so 2.0 gives 2 em.
        const int width =
            widthEm == 0 ? window.width() : Metrics::em(&window, widthEm < 0 ? 8.0 : widthEm);
        QVERIFY(busy);
        QCOMPARE(busy->size(), QSize(width, Metrics::em(&window, thicknessEm)));
    }

    // A track, and a chunk in the theme's accent sweeping over it.
    void busyDrawsTheAccent()
    {
        ThemeColors colours = Theme::current();
        // A strong opaque green, applied before the indicator is made, so that finding it in the
        // picture points to the theme's accent as its source.
        colours.accent = QColor(0xFF00C853);
        Theme::apply(Theme::build(colours));
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        const QPointer busy = new BusyIndicator(10, 1);
        column->addWidget(busy, 0, Qt::AlignCenter);
        window.resize(Metrics::em(&window, 20), Metrics::em(&window, 4));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The chunk moves, so it may be out of view in any one picture. Polling waits for a frame
        // that shows it.
        QTRY_VERIFY(hasPixelNear(busy->grab().toImage(), colours.accent));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestLabels)
#include "test_labels.moc"
