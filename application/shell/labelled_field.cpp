#include "shell/labelled_field.h"

#include "shell/password_mask.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/panel.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QLineEdit* makeLabelledField(const QString& label, QWidget* parent, bool obscure)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Metrics::em(box, 0.15));
    QLabel* caption =
        textLabel(label, box, {.color = Theme::textSecondary(), .scale = 0.85, .wrap = false});
    column->addWidget(caption);
    auto* edit = new QLineEdit(box);
    edit->setAccessibleName(label);
    caption->setBuddy(edit);
    // The focus line is thicker; below the idle line is a pixel of room for it, so that the
    // field asks for the same height whether or not it has the focus.
    edit->setStyleSheet(QStringLiteral(
        "QLineEdit { background: transparent; color: white; border: none; border-radius: 0;"
        " border-bottom: 1px solid rgba(255,255,255,110); margin-bottom: 1px;"
        " padding: 0.3em 0.1em; }"
        "QLineEdit:focus { border-bottom: 2px solid #FF9800; margin-bottom: 0; }"));
    if (obscure) {
        usePasswordMask(edit);
    }
    column->addWidget(edit);
    return edit;
}

void pressOnReturn(QLineEdit* field, QAbstractButton* button)
{
    QObject::connect(field, &QLineEdit::returnPressed, button, [button]() {
        // A sending button waiting for its answer takes no second press.
        if (button->isEnabled() && !ProgressButton::isBusyButton(button)) {
            button->click();
        }
    });
}

ProgressButton* addFormButton(Panel* card, const QString& text, QLineEdit* lastField,
                              Screen* screen, std::function<QCoro::Task<>()> start, const char* tag)
{
    auto* button = new ProgressButton(text, card);
    button->setProperty("nelvoRole", QStringLiteral("primary"));
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, screen,
                     [screen, start = std::move(start), tag]() { launch(screen, start, tag); });
    pressOnReturn(lastField, button);
    card->bodyLayout()->addWidget(button);
    return button;
}
