// A minimal welcome gate until the full briefing screen lands: its title and "Continue".
#include "shell/welcome_gate.h"

#include <QDebug>
#include <QPushButton>
#include <QVBoxLayout>

WelcomeGatePage::WelcomeGatePage(ZelUser, std::function<QCoro::Task<void>()> onContinue,
                                 std::optional<qint64>, QWidget* parent)
    : Screen(parent)
{
    setTitle(QStringLiteral("Welcome"));
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    auto* button = new QPushButton(QStringLiteral("Continue"));
    button->setProperty("nelvoRole", QStringLiteral("primary"));
    layout->addWidget(button, 0, Qt::AlignCenter);
    setBody(body);
    connect(button, &QPushButton::clicked, this, [onContinue = std::move(onContinue)]() {
        if (!onContinue) {
            return;
        }
        [](std::function<QCoro::Task<void>()> fn) -> QCoro::Task<void> {
            try {
                co_await fn();
            } catch (const std::exception& e) {
                qDebug().noquote() << QStringLiteral("[welcome] continue failed: %1")
                                          .arg(QString::fromUtf8(e.what()));
            }
        }(onContinue);
    });
}

WelcomeGatePage::~WelcomeGatePage() = default;
