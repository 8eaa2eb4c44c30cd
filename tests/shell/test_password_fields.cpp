#include "shell/change_password.h"
#include "shell/login.h"
#include "shell/register.h"
#include "shell/reset_password.h"
#include "shell/theme_store.h"
#include "support/screen_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;

// The fields of the start-up and password pages as the user sees them while typing.
class TestPasswordFields : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;

    // The page of a row, pushed, and the field the row names on it.
    QLineEdit* fieldOf(const QString& page, const QString& field)
    {
        Screen* screen = nullptr;
        QLineEdit* edit = nullptr;
        if (page == u"sign-in") {
            auto* p = new LoginScreen;
            screen = p;
            edit = p->passwordField();
        } else if (page == u"register") {
            auto* p = new RegisterPage;
            screen = p;
            edit = field == u"Password" ? p->passwordField() : p->confirmField();
        } else if (page == u"reset") {
            auto* p = new ResetPasswordPage;
            screen = p;
            edit = p->identifierField();
        } else {
            auto* p = new ChangePasswordPage;
            screen = p;
            edit = field == u"Current Password" ? p->currentField()
                   : field == u"New Password"   ? p->newField()
                                                : p->confirmField();
        }
        w->nav->push(screen);
        QTest::qWait(20);
        return edit;
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<ScreenFixture>();
        w->backend.onJson("GET", u"/v2/important_notices_list.php"_s, nlohmann::json::array());
    }
    void cleanup() { w.reset(); }

    void passwordsAreMaskedWithBullets_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("field");
        QTest::newRow("sign-in") << u"sign-in"_s << u"Password"_s;
        QTest::newRow("register password") << u"register"_s << u"Password"_s;
        QTest::newRow("register confirm") << u"register"_s << u"Confirm Password"_s;
        QTest::newRow("change current") << u"change"_s << u"Current Password"_s;
        QTest::newRow("change new") << u"change"_s << u"New Password"_s;
        QTest::newRow("change confirm") << u"change"_s << u"Confirm New Password"_s;
    }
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

    void labelsStayVisibleWhileTyping_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("field");
        QTest::newRow("reset") << u"reset"_s << u"Username or Email"_s;
        QTest::newRow("change current") << u"change"_s << u"Current Password"_s;
        QTest::newRow("change new") << u"change"_s << u"New Password"_s;
        QTest::newRow("change confirm") << u"change"_s << u"Confirm New Password"_s;
    }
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
};

QTEST_MAIN(TestPasswordFields)
#include "test_password_fields.moc"
