// The controller that holds the facets: the per-user settings it reads at start and the layout
// it stores.
#include "backend/api.h"
#include "submit_world.h"

#include <QTest>

class TestSubmitController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void localSettingsAreReadPerUser();

private:
    std::unique_ptr<SubmitWorld> w;
    std::unique_ptr<ManualScheduler> time;
    std::unique_ptr<ScriptedPrompts> prompts;
    std::unique_ptr<SubmitController> c;

    // A controller started for the signed-in user, its types loaded.
    void startController(int level = 3, qint64 id = 40)
    {
        w->signInDispatcher(level, id);
        c = std::make_unique<SubmitController>(ScreenFixture::user(level, id), w->env(),
                                               prompts.get());
        c->start(std::nullopt);
        QTRY_VERIFY(!c->form().types.loading && !c->form().types.types.isEmpty());
    }
};

void TestSubmitController::init()
{
    w = std::make_unique<SubmitWorld>();
    time = std::make_unique<ManualScheduler>();
    w->world.scheduler = time.get();
    prompts = std::make_unique<ScriptedPrompts>();
}

void TestSubmitController::cleanup()
{
    Api::setTimeoutScaleForTest(1.0);
    c.reset();
    prompts.reset();
    time.reset();
    w.reset();
}

void TestSubmitController::localSettingsAreReadPerUser()
{
    SubmitPrefs::blockOrder(40).write({u"location"_s, u"location"_s, u"x"_s, u" county "_s});
    SubmitPrefs::autoCounty(40).write(true);
    SubmitPrefs::autoCounty(41).write(false);
    startController(3, 40);
    QCOMPARE(c->form().blockOrder, (QStringList{u"location"_s, u"county"_s, u"dispatch_center"_s,
                                                u"departments"_s, u"incident_type"_s}));
    QVERIFY(c->form().county.autoFromAddress);
    c->setBlockOrder({u"incident_type"_s});
    QCOMPARE(SubmitPrefs::blockOrder(40).read().first(), u"incident_type"_s);
    QCOMPARE(SubmitPrefs::blockOrder(40).read().size(), 5);
    QCOMPARE(prompts->toasts, QStringList{u"Submit layout updated."_s});
    c->location().setAutoCountyFromAddress(false);
    QVERIFY(!SubmitPrefs::autoCounty(40).read());
}

QTEST_MAIN(TestSubmitController)
#include "test_submit_controller.moc"
