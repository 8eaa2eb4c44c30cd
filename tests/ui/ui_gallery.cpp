// The kit's pieces on one page, for looking at them by eye:
//   ui_gallery [--show=confirm|form|sheet|picker|snack|outcome|toast|theme|formpage|cards]
//   [--theme=<key>]
#include "backend/important_notices.h"
#include "platform/preference_store.h"
#include "shell/app_services.h"
#include "shell/theme_settings.h"
#include "shell/theme_store.h"
#include "ui/badge.h"
#include "ui/banner.h"
#include "ui/bottom_sheet.h"
#include "ui/card_list.h"
#include "ui/chip.h"
#include "ui/dialogs.h"
#include "ui/form_field.h"
#include "ui/form_page.h"
#include "ui/important_notices_panel.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/panel.h"
#include "ui/picker_sheet.h"
#include "ui/pill.h"
#include "ui/progress_button.h"
#include "ui/reorderable_list.h"
#include "ui/snack_bar.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A form on the kit's form page: filled fields, a warning, a busy save.
Screen* formPageSample()
{
    // The page is created without a parent and handed back to the caller, which passes it straight
    // to the navigator.
    auto* page = new FormPage(QStringLiteral("Account"));
    page->addWidget(new Banner(Banner::Kind::Warning,
                               QStringLiteral("Your e-mail address is not confirmed yet.")));
    auto* who = page->addSection(QStringLiteral("Profile"));
    auto* name = new FormField(QStringLiteral("Display name"));
    name->lineEdit()->setText(QStringLiteral("Engine 7"));
    who->bodyLayout()->addWidget(name);
    who->bodyLayout()->addWidget(new FormField(QStringLiteral("E-mail")));
    auto* pw = page->addSection(QStringLiteral("Password"));
    pw->bodyLayout()->addWidget(new FormField(QStringLiteral("Current password")));
    pw->bodyLayout()->addWidget(new FormField(QStringLiteral("New password")));
    page->addWidget(new Banner(Banner::Kind::Error, QStringLiteral("Exception: Wrong password")));
    auto* save = new ProgressButton(QStringLiteral("Saving…"));
    save->setProperty("nelvoRole", QStringLiteral("primary"));
    // Nothing ends the busy state, so the button stays in it for as long as the page is looked at.
    save->setBusy(true);
    page->addAction(new QPushButton(QStringLiteral("Cancel")));
    page->addAction(save);
    // Focus is set from the event loop, after the caller has pushed the page; at this point the
    // field is not in a window yet. With the line edit as context, the call is dropped if the
    // field is destroyed first.
    QTimer::singleShot(0, name->lineEdit(), [name] { name->lineEdit()->setFocus(); });
    return page;
}

// The id is the key by which the card list tells rows apart, and the text is the part that can
// change. Equality compares both, so a row with the same id and a new text counts as different.
struct SampleRow {
    QString id;
    QString text;
    bool operator==(const SampleRow&) const = default;
};

// A card for one SampleRow. The id becomes the panel's title at construction and setRow() replaces
// only the text, so a card must go on showing rows of the same id.
class SampleCard : public Panel {
public:
    explicit SampleCard(const SampleRow& row) : Panel(row.id)
    {
        // The label has to exist before setRow() at the end of the constructor writes to it,
        // because m_text has no initial value.
        m_text = new QLabel;
        m_text->setWordWrap(true);
        bodyLayout()->addWidget(m_text);
        auto* buttons = new QHBoxLayout;
        // The leading stretch takes the spare width and pushes both buttons to the right.
        buttons->addStretch(1);
        buttons->addWidget(new QPushButton(QStringLiteral("Details")));
        buttons->addWidget(new QPushButton(QStringLiteral("Respond")));
        bodyLayout()->addLayout(buttons);
        // The first text goes through the same method as later updates, so the two cannot drift
        // apart.
        setRow(row);
    }
    void setRow(const SampleRow& row) { m_text->setText(row.text); }

private:
    QLabel* m_text;
};

Screen* cardsSample()
{
    auto* page = new Screen;
    page->setTitle(QStringLiteral("Cards"));
    auto* view = new CardListView;
    auto* cards =
        new CardList<SampleRow, SampleCard>(view, [](const SampleRow& r) { return r.id; });
    // An error and rows are given to the same list, so the page exercises both together.
    view->setError(QStringLiteral("Could not connect to the server"));
    QList<SampleRow> rows;
    // The number in the id keeps the twenty keys distinct; the text is the same for each row.
    for (int i = 0; i < 20; ++i) {
        rows.append({QStringLiteral("Structure Fire #%1").arg(i),
                     QStringLiteral("123 Main St — Engine 1, Ladder 2 responding.")});
    }
    cards->show(rows);
    page->setBody(view);
    return page;
}

// The samples cover the odd cases as well as the plain ones: the third notice has no title and
// carries HTML tags in its message, to see that they appear as typed, and the fourth has an empty
// severity.
QList<ImportantNotice> sampleNotices()
{
    return {
        {QStringLiteral("1"), QStringLiteral("Radio system maintenance"),
         QStringLiteral("Channel 4 will be offline 02:00–04:00. Use channel 6 for county fire."),
         QStringLiteral("critical")},
        {QStringLiteral("2"), QStringLiteral("Severe weather watch"),
         QStringLiteral("Expect delayed responses in the northern district."),
         QStringLiteral("warning")},
        {QStringLiteral("3"), QString(), QStringLiteral("<b>Markup</b> stays as typed."),
         QStringLiteral("info")},
        {QStringLiteral("4"), QStringLiteral("New map layers"),
         QStringLiteral("Hydrants are now shown."), QString()}};
}

// Opens one overlay by name, for both the buttons on the page and --show. The context is the
// widget it is opened from: the clicked button in the first case, the window in the second. An
// unknown name matches no branch and does nothing.
void openOverlay(const QString& what, QWidget* context)
{
    // The answer is ignored, so confirming deletes nothing.
    if (what == u"confirm") {
        Dialogs::confirm(context,
                         {.title = QStringLiteral("Delete notice?"),
                          .message = QStringLiteral("This will remove the notice for everyone."),
                          .confirmText = QStringLiteral("Delete"),
                          .destructive = true});
    } else if (what == u"form") {
        auto* dialog = new Dialog(context, QStringLiteral("Add notice"));
        auto* form = new QWidget;
        auto* layout = new QVBoxLayout(form);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* title = new QLineEdit;
        title->setPlaceholderText(QStringLiteral("Title"));
        auto* message = new QLineEdit;
        message->setPlaceholderText(QStringLiteral("Message"));
        layout->addWidget(title);
        layout->addWidget(message);
        layout->addWidget(
            new SwitchTile(QStringLiteral("Critical"), QStringLiteral("Shown in red")));
        dialog->setContent(form);
        // Each button carries the value it stands for: an empty QVariant for Cancel and true for
        // Save. The sample does not read the result, and the typed text is not stored.
        dialog->addButton(QStringLiteral("Cancel"), Dialog::ButtonRole::Text, QVariant());
        dialog->addButton(QStringLiteral("Save"), Dialog::ButtonRole::Primary, QVariant(true));
        dialog->exec();
    } else if (what == u"sheet") {
        auto* sheet = new BottomSheet(context);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* title = new QLabel(QStringLiteral("Navigate to Incident"));
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        layout->addWidget(title);
        // The two choices have no click handler; they are here for their looks only.
        layout->addWidget(new QPushButton(QStringLiteral("Google Maps")));
        layout->addWidget(new QPushButton(QStringLiteral("Waze")));
        sheet->setContent(content);
        sheet->exec();
    } else if (what == u"picker") {
        PickerOptions options{.title = QStringLiteral("Select County")};
        for (const char* name : {"Adams", "Allen", "Bartholomew", "Benton", "Blackford", "Boone",
                                 "Brown", "Carroll", "Cass", "Clark", "Clay", "Clinton"}) {
            // The name serves as both key and label, and the third field stays empty.
            options.items.append({QString::fromLatin1(name), QString::fromLatin1(name), {}});
        }
        // The selection is given by key, so it has to match an item's key and not merely its
        // label; here the two are equal.
        options.selectedKeys = {QStringLiteral("Benton")};
        PickerSheet::pick(context, options);
    } else if (what == u"snack") {
        // An hour keeps the bar up long enough to be looked at. Retry runs an empty function.
        SnackBar::show(context, QStringLiteral("Incident #48213 is no longer available."),
                       std::chrono::hours(1), {QStringLiteral("Retry"), [] {}});
    } else if (what == u"outcome") {
        // A long message that stays until dismissed is followed at once by a short one, to see how
        // the second bar is handled while the first is still wanted.
        SnackBar::show(context,
                       QStringLiteral("Incident #88 (Structure Fire) was not saved: The server "
                                      "answered 503 (Service Unavailable). Your changes come back "
                                      "when you open its Edit again."),
                       SnackBar::untilDismissed);
        SnackBar::show(context, QStringLiteral("Copied to clipboard"), std::chrono::hours(1));
    } else if (what == u"toast") {
        Toast::show(context, QStringLiteral("Copied to clipboard"), std::chrono::hours(1));
    }
}

} // namespace

// Order matters here: the temporary preferences are installed and the theme is loaded before the
// first widget is built, then the page is assembled and pushed, and last the screen or overlay
// named by --show is opened. The window is declared after the application and the preferences, so
// it is destroyed before them.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Preferences live in a temporary directory that is removed at exit, so trying out themes here
    // leaves the user's own settings alone.
    QTemporaryDir dir;
    PreferenceStore prefs(dir.filePath(QStringLiteral("prefs.json")));
    // Has to come before the theme store is loaded, or the store would not see the preferences
    // written below.
    PreferenceStore::setInstanceForTest(&prefs);

    QString show;
    // Arguments that match neither prefix are ignored, and a repeated option overrides the earlier
    // one. The numbers 7 and 8 below are the lengths of the prefixes, so "--show=form" leaves
    // "form".
    for (const QString& arg : app.arguments()) {
        if (arg.startsWith(u"--show=")) {
            show = arg.mid(7);
        } else if (arg.startsWith(u"--theme=")) {
            // The key is written as if it had been saved earlier, so load() picks it up by the
            // usual route.
            prefs.setString(ThemeStore::storageKey, arg.mid(8));
        }
    }
    // What the root object does: the whole application follows the store.
    ThemeStore& themes = *AppServices::fromRunningApp().themes;
    // Connected before load(), so that a change signalled during loading is applied too.
    QObject::connect(&themes, &ThemeStore::changed, &app,
                     [&themes] { Theme::apply(themes.themeData()); });
    // Blocks in a local event loop until loading is finished, so the widgets below are created
    // with the theme already settled.
    QCoro::waitFor(themes.load());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Nelvo Alerts"));
    window.resize(1440, 900);
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    // A QPointer does not own the navigator; the window does, as its parent. The pointer turns
    // null if the navigator is destroyed first.
    const QPointer nav = new Navigator(&window);
    outer->addWidget(nav);

    const QPointer home = new Screen;
    home->setTitle(QStringLiteral("Kit gallery"));
    auto* badge = new Badge;
    // Together with the counts 3 and 42 further down, this shows the badge with one, two and three
    // digits.
    badge->setCount(120);
    home->addAppBarWidget(badge);
    home->addAppBarAction(Icon::Refresh, QStringLiteral("Refresh"), [] {});
    const QPointer scroll = new QScrollArea;
    // Makes the content follow the width of the viewport instead of staying at its size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    const QPointer content = new QWidget;
    const QPointer grid = new QGridLayout(content);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(16);

    // The column has no parent until it is added to the grid near the end; only then do the
    // widgets collected in it become children of the content.
    const QPointer left = new QVBoxLayout;
    left->addWidget(new Banner(Banner::Kind::Error,
                               QStringLiteral("Failed to load recent incidents. HTTP 500")));
    left->addWidget(
        new Banner(Banner::Kind::Warning, QStringLiteral("Location services are off.")));
    left->addWidget(new Banner(Banner::Kind::Success, QStringLiteral("Incident published.")));
    left->addWidget(
        new Banner(Banner::Kind::Info, QStringLiteral("Drafts are kept on the server.")));

    auto* controls = new Panel(QStringLiteral("Controls"));
    auto* tile =
        new SwitchTile(QStringLiteral("Push alerts"), QStringLiteral("Send alerts to this device"));
    tile->setChecked(true);
    controls->bodyLayout()->addWidget(tile);
    controls->bodyLayout()->addWidget(new SwitchTile(QStringLiteral("Pager e-mail")));
    auto* chips = new ChoiceChipRow;
    // Each choice is a key and its label; the last argument is the key of the chip selected at the
    // start.
    chips->setChoices({{QStringLiteral("all"), QStringLiteral("All")},
                       {QStringLiteral("fire"), QStringLiteral("Fire")},
                       {QStringLiteral("ems"), QStringLiteral("EMS")},
                       {QStringLiteral("police"), QStringLiteral("Police")}},
                      QStringLiteral("fire"));
    controls->bodyLayout()->addWidget(chips);
    auto* pills = new QHBoxLayout;
    // The colour is written as AARRGGBB, but this QColor constructor ignores the alpha byte and
    // makes the colour opaque.
    pills->addWidget(new Pill(QStringLiteral("ADMIN"), QColor(0xFFFF5252)));
    pills->addWidget(new Pill(QStringLiteral("PREMIUM DISPATCHER"), QColor(0xFFFFD740)));
    auto* b1 = new Badge;
    b1->setCount(3);
    auto* b2 = new Badge;
    b2->setCount(42);
    pills->addWidget(b1);
    pills->addWidget(b2);
    pills->addStretch(1);
    controls->bodyLayout()->addLayout(pills);
    auto* buttons = new QHBoxLayout;
    auto* save = new ProgressButton(QStringLiteral("Save"));
    save->setProperty("nelvoRole", QStringLiteral("primary"));
    auto* busy = new ProgressButton(QStringLiteral("Submit"));
    busy->setProperty("nelvoRole", QStringLiteral("primary"));
    // A busy button beside an idle one lets the two states be compared; it is never set back.
    busy->setBusy(true);
    buttons->addWidget(save);
    buttons->addWidget(busy);
    buttons->addWidget(new QPushButton(QStringLiteral("Cancel")));
    buttons->addStretch(1);
    controls->bodyLayout()->addLayout(buttons);
    left->addWidget(controls);

    const QPointer open = new Panel(QStringLiteral("Overlays"));
    const QPointer openRow = new QHBoxLayout;
    // The outcome overlay has no button here and is reached only with --show=outcome.
    for (const QString& what :
         {QStringLiteral("confirm"), QStringLiteral("form"), QStringLiteral("sheet"),
          QStringLiteral("picker"), QStringLiteral("snack"), QStringLiteral("toast")}) {
        const QPointer b = new QPushButton(what);
        // The name is captured by value, because the handler runs long after the loop variable is
        // gone. The button is the connection's context as well as the overlay's.
        QObject::connect(b, &QPushButton::clicked, b, [what, b] { openOverlay(what, b); });
        openRow->addWidget(b);
    }
    auto* themeButton = new QPushButton(QStringLiteral("Theme"));
    // A new settings page is made for each click. With the navigator as context, the connection
    // ends when it is destroyed.
    QObject::connect(themeButton, &QPushButton::clicked, nav,
                     [nav] { nav->push(new ThemeSettingsPage(AppServices::fromRunningApp())); });
    openRow->addWidget(themeButton);
    open->bodyLayout()->addLayout(openRow);
    left->addWidget(open);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    // The handlers do nothing: the delete coroutine finishes at once and the list is left as it
    // is. It takes the notice by value, so the coroutine holds its own copy.
    auto* notices = new ImportantNoticesPanel(
        {.notices = sampleNotices(),
         .onRefresh = [] {},
         .canDelete = true,
         .onDelete = [](ImportantNotice) -> QCoro::Task<void> { co_return; },
         .canAdd = true,
         .onAdd = [] {}});
    right->addWidget(notices);
    // A second panel without notices, and with the delete and add options left at their defaults,
    // shows the empty case next to the filled one.
    right->addWidget(new ImportantNoticesPanel({.notices = {}, .onRefresh = [] {}}));
    auto* order = new Panel(QStringLiteral("Submit Layout"));
    auto* list = new ReorderableList;
    list->setRows({{QStringLiteral("county"), QStringLiteral("County")},
                   {QStringLiteral("center"), QStringLiteral("Dispatch Center")},
                   {QStringLiteral("departments"), QStringLiteral("Departments")},
                   {QStringLiteral("type"), QStringLiteral("Incident Type")}});
    // Measured after the rows are set, since the height comes from row 0. Four rows in a height of
    // five leave some room to spare.
    list->setMinimumHeight(list->sizeHintForRow(0) * 5);
    order->bodyLayout()->addWidget(list);
    auto* image = new NetworkImage;
    // No source is set for the image, so the minimum height reserves room for its empty state.
    image->setMinimumHeight(80);
    order->bodyLayout()->addWidget(image);
    right->addWidget(order);
    right->addStretch(1);

    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    scroll->setWidget(content);
    home->setBody(scroll);
    // The gallery goes first, so that a page opened by --show lies on top of it.
    nav->push(home);

    window.show();
    if (show == u"theme") {
        nav->push(new ThemeSettingsPage(AppServices::fromRunningApp()));
    } else if (show == u"formpage") {
        nav->push(formPageSample());
    } else if (show == u"cards") {
        nav->push(cardsSample());
    } else if (!show.isEmpty()) {
        // The delay lets the event loop start and the window be shown and laid out before an
        // overlay opens over it. Names with a page of their own were handled above, so the rest go
        // to openOverlay().
        QTimer::singleShot(200, &window, [show, &window] { openOverlay(show, &window); });
    }
    const int rc = app.exec();
    // The preferences object is local to main, so the global pointer is cleared before it is
    // destroyed.
    PreferenceStore::setInstanceForTest(nullptr);
    return rc;
}
