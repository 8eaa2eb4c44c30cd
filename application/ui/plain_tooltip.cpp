#include "ui/plain_tooltip.h"

#include "platform/plain_text.h"

#include <QWidget>

using namespace Qt::StringLiterals;

QString plainToolTip(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    // An escaped text inside a rich-text envelope: the envelope makes the tooltip take the text as
    // markup, the escaping makes every character of it show as itself; only its newlines break
    // a line and no direction control turns its words around.
    return u"<p style=\"white-space:pre-wrap\">"_s + PlainText::shown(text).toHtmlEscaped() +
           u"</p>"_s;
}

void setPlainToolTip(QWidget* widget, const QString& text)
{
    if (widget != nullptr) {
        widget->setToolTip(plainToolTip(text));
        // Assistive technology reads a tooltip as the description: the text, not its envelope.
        // A description of the widget's own stays.
        const char* const kFromTip = "nelvoDescriptionFromTip";
        if (widget->accessibleDescription().isEmpty() || widget->property(kFromTip).toBool()) {
            widget->setAccessibleDescription(text);
            widget->setProperty(kFromTip, true);
        }
    }
}
