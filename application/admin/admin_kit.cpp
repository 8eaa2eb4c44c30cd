/*
 * Builds the widgets that the administration screens have in common and turns failures into text
 * fit for a banner. A list screen calls SearchColumn::make(), adds its own controls, then calls
 * addSearch() and addList(); the order of the calls is the order on the page. The banners are
 * created along with the search field and later filled by show() from the state an AdminRequests
 * object holds.
 */
#include "admin/admin_kit.h"

#include "admin/admin_requests.h"
#include "admin/admin_users.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "ui/accessible_names.h"
#include "ui/card_list.h"
#include "ui/icon_font.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/screen.h"
#include "ui/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace AdminKit {

QString failureText(const std::exception& e, ExceptionWord drop)
{
    QString text = displayText(e);
    // When displayText() leaves "ClientException: timed out", this step gives "Clienttimed out",
    // as the marker is cut even from the middle of a word.
    if (drop == ExceptionWord::Any) {
        text = AdminUsers::withoutException(text);
    }
    // Taking a word out can join two pieces into a held secret that displayText did not see.
    return withoutHeldSecrets(text);
}

QLabel* centredText(const QString& text, QWidget* parent)
{
    QLabel* label = textLabel(text, parent, {.color = Theme::textSecondary()});
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Only the Window colour is replaced in a copy of the palette, so the other roles stay as they
// were. Qt paints that colour because autoFillBackground is on.
void solidBackground(Screen* screen, const QColor& color)
{
    screen->setBackground(Screen::Background::None);
    screen->setAutoFillBackground(true);
    QPalette p = screen->palette();
    p.setColor(QPalette::Window, color);
    screen->setPalette(p);
}

void StatusBanners::addTo(QBoxLayout* layout, QWidget* parent, Banner::Kind messageKind)
{
    error = new Banner(Banner::Kind::Error, {}, parent);
    message = new Banner(messageKind, {}, parent);
    Banner::addSharingRoom(layout, {error, message});
}

// Needs addTo() to have run, since both pointers are null before it. An unset text empties its
// banner as well as hiding it.
void StatusBanners::show(const AdminRequests& requests) const
{
    error->setText(requests.error.value_or(QString()));
    error->setVisible(requests.error.has_value());
    message->setText(requests.message.value_or(QString()));
    message->setVisible(requests.message.has_value());
}

// The body has no parent yet, so the caller has to place it in one. Copies of the struct share the
// same widgets.
SearchColumn SearchColumn::make()
{
    SearchColumn out;
    out.body = new QWidget;
    out.column = new QVBoxLayout(out.body);
    out.column->setSpacing(Metrics::em(out.body, 0.5));
    return out;
}

void SearchColumn::addSearch(const QString& placeholder)
{
    search = new QLineEdit(body);
    search->setPlaceholderText(placeholder);
    search->addAction(IconFont::icon(Icon::Search, Theme::textSecondary()),
                      QLineEdit::LeadingPosition);
    AccessibleNames::nameField(search, placeholder);
    column->addWidget(search);
    banners.addTo(column, body);
}

void SearchColumn::addList(QWidget* list)
{
    column->addWidget(list, 1);
}

// The child selectors reach only a label directly inside the column; labels nested in a card are
// deeper and keep their own colour.
CardListView* cardListView(QWidget* parent)
{
    auto* view = new CardListView(parent);
    // The text of an empty list (the one label right in the column) is a hint, in the colour of
    // the other hints.
    view->setStyleSheet(
        u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; } "
        u"QScrollArea > QWidget > QWidget > QLabel { color: %1; }"_s.arg(
            Theme::textSecondary().name(QColor::HexArgb)));
    return view;
}

// The cast relies on the list's column having a QVBoxLayout. Inserting at 0 means a second header
// would land above the first.
QVBoxLayout* listHeader(CardListView* list)
{
    QWidget* column = list->column();
    auto* header = new QWidget(column);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Metrics::em(header, 0.6));
    static_cast<QVBoxLayout*>(column->layout())->insertWidget(0, header);
    return layout;
}

} // namespace AdminKit
