#include "shell/change_password.h"
#include "shell/login.h"
#include "shell/register.h"
#include "shell/reset_password.h"
#include "shell/theme_store.h"
#include "support/screen_fixture.h"
#include "ui/form_field.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

// The fields of the start-up and password pages as the user sees them while typing.
class TestPasswordFields : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;

    // The labelled fields of the four pages: a page, a caption, and whether it takes a password.
    static void addFieldRows(bool secretOnly)
    {
        struct Field {
            const char* page;
            const char* caption;
            bool secret;
        };
        static constexpr Field kFields[] = {
            {"sign-in", "Login ID", false},        {"sign-in", "Password", true},
            {"register", "First name", false},     {"register", "Last name", false},
            {"register", "Email", false},          {"register", "Pager Email (optional)", false},
            {"register", "Password", true},        {"register", "Confirm Password", true},
            {"reset", "Username or Email", false}, {"change", "Current Password", true},
            {"change", "New Password", true},      {"change", "Confirm New Password", true},
        };
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("field");
        for (const Field& field : kFields) {
            if (field.secret || !secretOnly) {
                QTest::addRow("%s: %s", field.page, field.caption)
                    << QString::fromLatin1(field.page) << QString::fromLatin1(field.caption);
            }
        }
    }

    // The page a row names, pushed.
    Screen* openPage(const QString& page)
    {
        QPointer<Screen> screen = nullptr;
        if (page == u"sign-in") {
            screen = new LoginScreen(w->services());
        } else if (page == u"register") {
            screen = new RegisterPage(w->services());
        } else if (page == u"reset") {
            screen = new ResetPasswordPage(w->services());
        } else {
            screen = new ChangePasswordPage(w->services());
        }
        w->nav->push(screen);
        QTest::qWait(20);
        return screen;
    }
    // The page of a row, pushed, and the field on it whose caption the row names.
    QLineEdit* fieldOf(const QString& page, const QString& field)
    {
        Screen* screen = openPage(page);
        for (QLineEdit* edit : screen->findChildren<QLineEdit*>()) {
            if (edit->accessibleName() == field) {
                return edit;
            }
        }
        qFatal("no field \"%s\" on the %s page", qPrintable(field), qPrintable(page));
    }

    // Delivers the queued restyles and layout passes, so that a size read next is the one drawn.
    static void settle()
    {
        for (int pass = 0; pass < 10; ++pass) {
            QCoreApplication::sendPostedEvents();
        }
    }

    // Whether the box of a field is drawn with the focus colour anywhere.
    static bool drawsFocusColour(QWidget* box)
    {
        const QImage image = box->grab().toImage();
        const QColor focus = FormField::focusColor();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (qAbs(c.red() - focus.red()) < 24 && qAbs(c.green() - focus.green()) < 24 &&
                    qAbs(c.blue() - focus.blue()) < 24) {
                    return true;
                }
            }
        }
        return false;
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<ScreenFixture>();
        w->backend.onJson("GET", u"/v2/important_notices_list.php"_s, nlohmann::json::array());
    }
    void cleanup() { w.reset(); }

    void passwordsAreMaskedWithBullets_data() { addFieldRows(/*secretOnly=*/true); }
    void passwordsAreMaskedWithBullets()
    {
        QFETCH(QString, page);
        QFETCH(QString, field);
        // Under the program's own style sheet, as the user sees the pages.
        Theme::apply(Theme::build(AppThemeOptionX::colors(AppThemeOption::fireNight)));
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        QLineEdit* edit = fieldOf(page, field);
        edit->setFocus();
        QTest::keyClicks(edit, u"s3cr"_s);
        QCOMPARE(edit->text(), u"s3cr"_s);
        // What the field paints in place of the text.
        QCOMPARE(edit->displayText(), QString(4, QChar(0x2022)));
    }

    void labelsStayVisibleWhileTyping_data() { addFieldRows(/*secretOnly=*/false); }
    void labelsStayVisibleWhileTyping()
    {
        QFETCH(QString, page);
        QFETCH(QString, field);
        QLineEdit* edit = fieldOf(page, field);
        edit->setFocus();
        QTest::keyClicks(edit, u"typed"_s);

        // A shown caption for this field, above it, while it holds text.
        const QLabel* caption = nullptr;
        for (const QLabel* label : w->nav->top()->findChildren<QLabel*>()) {
            if (label->text() == field && label->isVisible()) {
                caption = label;
            }
        }
        QVERIFY2(caption, qPrintable(field));
        QVERIFY(caption->width() > 0 && caption->height() > 0);
        const QPoint captionBottom = caption->mapTo(w->window.get(), caption->rect().bottomLeft());
        const QPoint fieldTop = edit->mapTo(w->window.get(), QPoint(0, 0));
        QVERIFY(captionBottom.y() <= fieldTop.y());
        QVERIFY(edit->placeholderText().isEmpty());
    }

    void fieldsKeepTheirHeightWithTheFocus_data() { addFieldRows(/*secretOnly=*/false); }
    void fieldsKeepTheirHeightWithTheFocus()
    {
        QFETCH(QString, page);
        QFETCH(QString, field);
        Theme::apply(Theme::build(AppThemeOptionX::colors(AppThemeOption::fireNight)));
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        w->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w->window.get()));
        const QPointer<QLineEdit> edit = fieldOf(page, field);
        // The caption and the input together: what the form lays out.
        const QPointer<QWidget> box = edit->parentWidget();

        edit->clearFocus();
        settle();
        QVERIFY(!edit->hasFocus());
        QVERIFY(box);
        const int idleBox = box->height();
        const int idleEdit = edit->height();
        // What the next layout pass gives them (a pass the focus alone does not always start).
        const int idleBoxAsked = box->sizeHint().height();
        const int idleEditAsked = edit->sizeHint().height();
        QVERIFY(!drawsFocusColour(box));

        edit->setFocus();
        // Typing lays the page out again (the register page shows the login ID it builds).
        QTest::keyClicks(edit, u"Mary"_s);
        settle();
        QVERIFY(edit->hasFocus());
        QCOMPARE(box->height(), idleBox);
        QCOMPARE(edit->height(), idleEdit);
        QCOMPARE(box->sizeHint().height(), idleBoxAsked);
        QCOMPARE(edit->sizeHint().height(), idleEditAsked);
        QVERIFY(drawsFocusColour(box));

        edit->clearFocus();
        settle();
        QCOMPARE(box->height(), idleBox);
        QCOMPARE(edit->height(), idleEdit);
        QVERIFY(!drawsFocusColour(box));
    }

    void resizeWindow(const QSize& size)
    {
        w->window->resize(size);
        w->nav->resize(size);
        settle();
    }
    // Where a page's form column is drawn across the window: its left edge and its width.
    std::pair<int, int> columnSpan(const QScrollArea* scroll) const
    {
        const QWidget* column =
            scroll->widget()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        return {column->mapTo(w->window.get(), QPoint(0, 0)).x(), column->width()};
    }

    void formColumnStaysPutWhetherOrNotItScrolls_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("scrolls");
        for (const auto& page : {u"sign-in"_s, u"register"_s, u"reset"_s, u"change"_s}) {
            const auto row = [&](const char* name, QSize size, bool scrolls) {
                QTest::addRow("%s, %s", qPrintable(page), name) << page << size << scrolls;
            };
            row("wide, all of it shown", QSize(1000, 1400), false);
            row("wide, very short", QSize(1000, 150), true);
            row("narrow, all of it shown", QSize(460, 1400), false);
            row("narrow, very short", QSize(460, 150), true);
        }
        QTest::newRow("sign-in, wide, short") << u"sign-in"_s << QSize(1000, 520) << true;
    }
    void formColumnStaysPutWhetherOrNotItScrolls()
    {
        QFETCH(QString, page);
        QFETCH(QSize, size);
        QFETCH(bool, scrolls);
        // The program's own look, whose scroll bar is as wide as the user sees it.
        Theme::apply(Theme::build(AppThemeOptionX::colors(AppThemeOption::fireNight)));
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        const QSize tall(size.width(), 2000);
        resizeWindow(tall);
        const QPointer scroll = openPage(page)->findChild<QScrollArea*>();
        settle();
        QVERIFY(scroll);
        const QPointer<QScrollBar> bar = scroll->verticalScrollBar();
        QVERIFY(!bar->isVisible());
        const auto unscrolled = columnSpan(scroll);

        resizeWindow(size);
        QVERIFY(bar);
        QCOMPARE(bar->isVisible(), scrolls);
        QCOMPARE(columnSpan(scroll), unscrolled);
        // And back across the point where the bar comes and goes.
        resizeWindow(tall);
        QVERIFY(!bar->isVisible());
        QCOMPARE(columnSpan(scroll), unscrolled);
    }
};

QTEST_MAIN(TestPasswordFields)
#include "test_password_fields.moc"
