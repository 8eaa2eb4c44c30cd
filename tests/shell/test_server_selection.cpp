// The server selection page: ticks and the primary, what Save and Continue hand to the store,
// and a refresh that drops unsaved ticks.
#include "shell/server_selection.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/screen_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {
// The named widget of the page while it is shown.
QWidget* shown(QWidget* page, const QString& name)
{
    // isVisibleTo asks whether the widget would show if the page did, so the answer does not
    // depend on the window being on screen. A hidden widget and a missing one both give null.
    QWidget* widget = page->findChild<QWidget*>(name);
    return widget && widget->isVisibleTo(page) ? widget : nullptr;
}

// The task starts running when called, and the caller lets go of it, so it finishes by itself when
// the page is popped. out must therefore outlive the page; the tests pass a member of the test
// object.
QCoro::Task<void> pushAndKeepResult(Navigator* nav, Screen* page, std::optional<QVariant>* out)
{
    *out = co_await nav->push(page);
}
} // namespace

class TestServerSelection : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> m_f;
    // The deployment that is selected and primary at the start of each test.
    static inline const QString prod = QStringLiteral("quarnalerts");
    static inline const QString demo = QStringLiteral("nelvo-demo");

    // Stays empty until the settings page closes, so a value here also means that the page has
    // gone.
    std::optional<QVariant> m_result;

    // Opens the page in its settings form; passing true instead gives the first-run form with
    // Continue. The short wait after the refresh lets the page finish redrawing. Callers that run
    // the event loop again keep the result in a QPointer.
    ServerSelectionPage* openSettings()
    {
        const QPointer page = new ServerSelectionPage(m_f->services(), false);
        pushAndKeepResult(m_f->nav, page, &m_result);
        // The refresh the page starts with fails against the empty backend; the list stays.
        (void)QTest::qWaitFor([this] { return !m_f->env.deployments().isRefreshing(); });
        QTest::qWait(20);
        return page;
    }

private Q_SLOTS:
    void init()
    {
        // One test object runs all the tests, so a result left from the row before would end the
        // next wait for it too early.
        m_result.reset();
        m_f = std::make_unique<ScreenFixture>();
        m_f->nav->push(new Screen);
    }
    void cleanup() { m_f.reset(); }

    void oneEntry()
    {
        const QPointer<ServerSelectionPage> page = openSettings();
        QCOMPARE(page->title(), QStringLiteral("Alert Servers"));
        QVERIFY(!shown(page, QStringLiteral("primaryChoice")));
        QVERIFY(shown(page, QStringLiteral("currentPrimary")));
        QVERIFY(page->saveButton()->isEnabled());
        // Unticks the only entry. An empty selection is allowed on the page but has no primary and
        // cannot be saved.
        page->toggle(prod);
        QTRY_VERIFY(!page->saveButton()->isEnabled());
        // The wait above ran the event loop, so the page is checked for being alive before it is
        // used again.
        QVERIFY(page);
        QVERIFY(!shown(page, QStringLiteral("currentPrimary")));
        QCOMPARE(page->primaryId(), std::nullopt);
    }

    void tickingAndTheDropDown()
    {
        const QPointer<ServerSelectionPage> page = openSettings();
        page->toggle(demo);
        // A second tick leaves the primary alone; it only brings up the drop-down. Unticking the
        // primary below hands the role to the entry that is left.
        QCOMPARE(page->primaryId(), std::optional(prod));
        QTRY_VERIFY(shown(page, QStringLiteral("primaryChoice")));
        QVERIFY(page);
        page->toggle(prod);
        QCOMPARE(page->primaryId(), std::optional(demo));
    }

    // A tick redraws the page around the card that was ticked: the card and its box stay, with
    // the focus, and show the new state.
    void aTickKeepsTheCardAndItsFocus()
    {
        const QPointer<ServerSelectionPage> page = openSettings();
        QFrame* card = nullptr;
        for (QFrame* f : page->findChildren<QFrame*>(QStringLiteral("serverCard"))) {
            if (WidgetHelpers::labelTexts(f).contains(QStringLiteral("NELVO Demo Environment"))) {
                card = f;
            }
        }
        QVERIFY(card);
        // Guarded pointers turn null if the object is deleted, which lets the check after the
        // redraw tell a kept card from one rebuilt with the same text.
        const QPointer<QFrame> kept(card);
        const QPointer<QCheckBox> box = card->findChild<QCheckBox*>();
        QVERIFY(box && !box->isChecked());
        box->setFocus();
        box->click();
        QCOMPARE(page->selectedIds().size(), 2);
        QTRY_VERIFY(shown(page, QStringLiteral("primaryChoice")));
        QVERIFY(kept && box);
        QVERIFY(box->isChecked());
        QVERIFY(page);
        QCOMPARE(page->window()->focusWidget(), box.data());
        // Still two cards, so the redraw has not added a second copy beside the one it kept.
        QCOMPARE(page->findChildren<QFrame*>(QStringLiteral("serverCard")).size(), 2);
        QVERIFY(WidgetHelpers::labelTexts(kept).contains(QStringLiteral("NELVO Demo Environment")));
    }

    void saveReturnsWhetherTheDeploymentChanged_data()
    {
        QTest::addColumn<bool>("switchPrimary");
        QTest::newRow("unchanged") << false;
        QTest::newRow("another primary") << true;
    }
    void saveReturnsWhetherTheDeploymentChanged()
    {
        QFETCH(bool, switchPrimary);
        ServerSelectionPage* page = openSettings();
        if (switchPrimary) {
            // Ticked first, so that demo is part of the selection when it is made the primary.
            page->toggle(demo);
            page->choosePrimary(demo);
        }
        page->saveButton()->click();
        QTRY_VERIFY(m_result.has_value());
        // value() gives a default-constructed result when the type does not fit, which the
        // "unchanged" row might mistake for a real answer.
        QVERIFY(m_result->canConvert<NelvoDeploymentSelectionResult>());
        QCOMPARE(m_result->value<NelvoDeploymentSelectionResult>().changed, switchPrimary);
        QCOMPARE(m_f->env.deployments().current().id, switchPrimary ? demo : prod);
    }

    void continueCallsBackInTheFirstRunForm()
    {
        int continued = 0;
        auto* page =
            new ServerSelectionPage(m_f->services(), true, [&continued]() { ++continued; });
        m_f->nav->push(page);
        QCOMPARE(page->title(), QStringLiteral("Choose Servers"));
        QCOMPARE(page->saveButton()->text(), QStringLiteral("Continue"));
        page->saveButton()->click();
        QCOMPARE(continued, 1);
        // In this form the page calls back and stays where it is; moving on is left to the
        // callback.
        QCOMPARE(m_f->nav->top(), page);
        // The store outlives its refresh in the program; here it must end before the store does.
        QTRY_VERIFY(!m_f->env.deployments().isRefreshing());
    }

    void aRefreshDropsUnsavedTicks()
    {
        const QPointer<ServerSelectionPage> page = openSettings();
        page->toggle(demo);
        QCOMPARE(page->selectedIds().size(), 2);
        // Runs the refresh to its end. The unsaved tick on demo is lost and the selection is back
        // to what the store holds, prod alone.
        awaitTask(page->refreshCatalog());
        QVERIFY(page);
        QCOMPARE(page->selectedIds(), QStringList{prod});
    }
};

QTEST_MAIN(TestServerSelection)
#include "test_server_selection.moc"
