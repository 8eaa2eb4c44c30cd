/*
 * Drives the theme settings page as a user would, by click, key press and accessibility action,
 * and checks the result in the theme store and the preference store behind it. Each test gets new
 * stores over one prefs.json in a temporary folder, plus a window whose navigator holds a plain
 * screen with the page on top. The page gets the stores as raw pointers through AppServices, so
 * cleanup takes the window down before the stores. Choices are polled for, since they may land on
 * a later turn of the event loop.
 */
#include "backend/nelvo_deployments.h"
#include "platform/preference_store.h"
#include "shell/app_services.h"
#include "shell/theme_settings.h"
#include "support/test_env.h"
#include "support/widget_helpers.h"
#include "ui/navigator.h"
#include "ui/panel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace Qt::StringLiterals;

class TestThemeSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Both stores below are built on this raw pointer, so it is declared before them and released
    // after them.
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<ThemeStore> m_store;
    std::unique_ptr<NelvoDeploymentStore> m_deployments;
    std::unique_ptr<QWidget> m_window;
    // Built with m_window as its parent, so it ends with the window; the pointer is stale from
    // cleanup until the next init.
    Navigator* m_nav = nullptr;
    ThemeSettingsPage* m_page = nullptr;

private Q_SLOTS:
    void init()
    {
        m_prefs = std::make_unique<PreferenceStore>(m_dir.filePath(QStringLiteral("prefs.json")));
        PreferenceStore::setInstanceForTest(m_prefs.get());
        m_store = std::make_unique<ThemeStore>(m_prefs.get());
        m_deployments = std::make_unique<NelvoDeploymentStore>(
            TestEnv::catalogFor(QStringLiteral("http://127.0.0.1:9")), m_prefs.get());
        AppServices services;
        services.prefs = m_prefs.get();
        services.themes = m_store.get();
        services.deployments = m_deployments.get();
        m_window.reset(WidgetHelpers::makeWindow());
        m_nav = new Navigator(m_window.get());
        m_nav->resize(m_window->size());
        m_nav->show();
        // A plain screen lies underneath so that the page has something to go back to;
        // theBackControlLeaves expects the depth to fall from 2 to 1.
        m_nav->push(new Screen);
        m_page = new ThemeSettingsPage(services);
        m_nav->push(m_page);
    }
    void cleanup()
    {
        m_window.reset();
        // Routes and layers ended with the window deliver their results on the next turn.
        QCoreApplication::processEvents();
        // Cleared only after the pending events have run, so late results still find the
        // preference store they started with.
        PreferenceStore::setInstanceForTest(nullptr);
        m_store.reset();
        m_deployments.reset();
        m_prefs.reset();
        // m_dir lasts as long as the test object, so a file left here would carry one test's
        // choice into the next.
        QFile::remove(m_dir.filePath(QStringLiteral("prefs.json")));
    }

    void listsTheFourThemesInOrder()
    {
        QCOMPARE(m_page->title(), QStringLiteral("Theme"));
        QVERIFY(WidgetHelpers::labelTexts(m_page).contains(QStringLiteral("App Theme")));
        QStringList labels;
        for (ThemeOptionRow* row : m_page->rows()) {
            labels << row->text();
        }
        QCOMPARE(labels,
                 (QStringList{u"Fire Night"_s, u"Slate Night"_s, u"Ember Day"_s, u"Smoke Day"_s}));
        // With no stored choice, the first row, Fire Night, is the selected one.
        QVERIFY(m_page->rows().first()->isSelectedOption());
    }

    void tappingARowAppliesAndStoresIt()
    {
        int notified = 0;
        connect(m_store.get(), &ThemeStore::changed, this, [&notified]() { ++notified; });
        // The same row object is asked again after the change, so the page must update its rows
        // and not replace them.
        const QPointer<ThemeOptionRow> ember = m_page->rows().at(2);
        WidgetHelpers::click(ember);
        QTRY_COMPARE(m_store->selected(), AppThemeOption::emberDay);
        QCOMPARE(notified, 1);
        QCOMPARE(m_prefs->getString(ThemeStore::storageKey),
                 std::optional(QStringLiteral("emberDay")));
        QVERIFY(ember->isSelectedOption());
        QVERIFY(!m_page->rows().first()->isSelectedOption());
        // Tapping the selected row again changes nothing.
        WidgetHelpers::click(ember);
        // No change is expected, so there is no condition to poll for; the wait gives a late
        // notification time to arrive before the count is compared.
        QTest::qWait(10);
        QCOMPARE(notified, 1);
    }

    // The theme in use is read as the checked one of the list's radio buttons; choosing another
    // by a screen reader's action applies it as a tap does.
    void chosenThemeReadsChecked()
    {
        // Goes by role as well as state: a row not exposed as a radio button drops out, and a
        // second checked row would make the list too long.
        const auto checkedNames = [this] {
            QStringList out;
            for (ThemeOptionRow* row : m_page->rows()) {
                QAccessibleInterface* item = QAccessible::queryAccessibleInterface(row);
                if (item->role() == QAccessible::RadioButton && item->state().checked) {
                    out << item->text(QAccessible::Name);
                }
            }
            return out;
        };
        QCOMPARE(checkedNames(), QStringList{u"Fire Night"_s});
        QAccessibleInterface* slate = QAccessible::queryAccessibleInterface(m_page->rows().at(1));
        slate->actionInterface()->doAction(slate->actionInterface()->actionNames().value(0));
        QTRY_COMPARE(m_store->selected(), AppThemeOption::slateNight);
        QTRY_COMPARE(checkedNames(), QStringList{u"Slate Night"_s});
    }

    // The keyboard's place shows on the selected row too, whose edge is already drawn.
    void focusedRowShowsWhereTheKeyboardIs()
    {
        ThemeOptionRow* selected = m_page->rows().first();
        QVERIFY(selected->isSelectedOption());
        m_page->rows().at(1)->setFocus(Qt::TabFocusReason);
        // Focus is on the second row while this picture is taken, so the row is drawn selected but
        // unfocused. Backtab then moves focus up to it, and the selection is the same in both
        // pictures.
        const QImage without = selected->grab().toImage();
        QTest::keyClick(m_page->rows().at(1), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), selected);
        QVERIFY(selected->grab().toImage() != without);
    }

    void theBackControlLeaves()
    {
        m_page->backButton()->click();
        QTRY_COMPARE(m_nav->depth(), 1);
    }

    void pageClosedDuringTheChoiceIsNotTouched()
    {
        WidgetHelpers::click(m_page->rows().at(1));
        // The page goes right after the click, so the choice may finish without it. It must still
        // reach the store, which outlives the page.
        m_nav->pop();
        QTest::qWait(20);
        QCOMPARE(m_store->selected(), AppThemeOption::slateNight);
    }
};

QTEST_MAIN(TestThemeSettings)
#include "test_theme_settings.moc"
