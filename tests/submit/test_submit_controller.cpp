// The controller that holds the facets: the per-user settings it reads at start and the layout
// it stores.
#include "backend/api.h"
#include "submit_world.h"

#include <QTest>

// Stores preferences for users 40 and 41, starts the controller for user 40 and checks that the
// form takes that user's values. Changes then made through the controller are read back from the
// same store.
class TestSubmitController : public SubmitControllerTest {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void localSettingsAreReadPerUser();
};

void TestSubmitController::init()
{
    setUpController();
}

void TestSubmitController::cleanup()
{
    tearDownController();
}

void TestSubmitController::localSettingsAreReadPerUser()
{
    // The second location and the unknown x are dropped, county loses its spaces, and the blocks
    // not named follow, so four entries become five.
    SubmitPrefs::blockOrder(40).write({u"location"_s, u"location"_s, u"x"_s, u" county "_s},
                                      *w->world.prefs);
    SubmitPrefs::autoCounty(40).write(true, *w->world.prefs);
    SubmitPrefs::autoCounty(41).write(false, *w->world.prefs);
    startController(3, 40);
    QCOMPARE(c->form().blockOrder, (QStringList{u"location"_s, u"county"_s, u"dispatch_center"_s,
                                                u"departments"_s, u"incident_type"_s}));
    QVERIFY(c->form().county.autoFromAddress);
    c->setBlockOrder({u"incident_type"_s});
    QCOMPARE(SubmitPrefs::blockOrder(40).read(*w->world.prefs).first(), u"incident_type"_s);
    // One name was passed in, yet five come back, with the others filled in behind it.
    QCOMPARE(SubmitPrefs::blockOrder(40).read(*w->world.prefs).size(), 5);
    QCOMPARE(prompts->toasts, QStringList{u"Submit layout updated."_s});
    c->location().setAutoCountyFromAddress(false);
    QVERIFY(!SubmitPrefs::autoCounty(40).read(*w->world.prefs));
}

QTEST_MAIN(TestSubmitController)
#include "test_submit_controller.moc"
