// The screen tour is the list every sweep walks: a page an area registers and the tour leaves
// out is held to none of the rules the sweeps check, without a word. Here every registered page
// must be a stop of the tour.
#include "screen_tour.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace ScreenTour;

class TestScreenTour : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyRegisteredPageIsAStopOfTheTour()
    {
        // The world of the sweeps registers every area's pages as the program does.
        SweepWorld w(5);
        QStringList toured;
        for (const Stop& stop : everyScreen()) {
            if (!stop.opener.page.isEmpty()) {
                toured.append(stop.opener.page);
            }
        }
        QStringList missing;
        for (const QString& key : w.world.pages->keys()) {
            if (!toured.contains(key)) {
                missing.append(key);
            }
        }
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(u"registered pages no stop of the tour opens: "_s +
                                               missing.join(u", "_s)));
    }
};

QTEST_MAIN(TestScreenTour)
#include "test_screen_tour.moc"
