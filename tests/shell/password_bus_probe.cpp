// The sign-in form, and password fields as the administration's user editor makes one, shown
// on a display with the accessibility bridge on; it types into them when told to on its
// standard input, one key at a time, so that a reader on the accessibility bus
// (password_bus_read.py) sees what the bridge sends. Not a test by itself.
//
// Each "type" line: the sign-in form's user name field is cleared and gets "kim", each password
// field is cleared and gets the password, one character is taken back and typed again, the
// field's whole text is replaced at once, and the user name field gets ".done". Then "typed" is
// printed. "quit" ends the program.
#include "shell/login.h"
#include "support/screen_fixture.h"
#include "ui/form_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSocketNotifier>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <unistd.h>

namespace {
const QString kPassword = QStringLiteral("XY9Q");

void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(field, text);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nelvo-password-probe"));
    ScreenFixture world;
    const QPointer login = new LoginScreen(world.services());
    world.nav->push(login);
    world.window->show();

    QWidget editor;
    editor.setWindowTitle(QStringLiteral("User editor"));
    auto* column = new QVBoxLayout(&editor);
    QList<QLineEdit*> passwords{login->passwordField()};
    // Every way a field can hide its text: masked, shown only while edited, not shown at all.
    for (const auto echo :
         {QLineEdit::Password, QLineEdit::PasswordEchoOnEdit, QLineEdit::NoEcho}) {
        auto* password = new FormField(QStringLiteral("New Password (optional)"), &editor);
        password->lineEdit()->setEchoMode(echo);
        column->addWidget(password);
        passwords << password->lineEdit();
    }
    editor.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        const QByteArray command = QByteArray(line, n > 0 ? int(n) : 0).trimmed();
        if (n <= 0 || command == "quit") {
            QCoreApplication::quit();
            return;
        }
        if (command != "type") {
            return;
        }
        login->loginField()->clear();
        typeInto(login->loginField(), QStringLiteral("kim"));
        for (QLineEdit* field : passwords) {
            field->clear();
            typeInto(field, kPassword);
            QTest::keyClick(field, Qt::Key_Backspace);
            typeInto(field, kPassword.right(1));
            // As a paste or a password manager fills it: the whole text replaced at once.
            field->setText(kPassword + kPassword);
        }
        typeInto(login->loginField(), QStringLiteral(".done"));
        std::printf("typed\n");
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}
