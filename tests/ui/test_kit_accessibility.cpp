// The kit as assistive technology reads and works it: each kind of piece is reached, named, has
// the right role and state, and its accessible action does what a click does; keys do it too.
// Messages are spoken (the event a screen reader hears when they show) and a modal layer is a
// named dialog that takes the page beneath out of the tree while it is open.
//
// What the platform's bridge (AT-SPI on Linux) is handed is recorded by the tests' own bridge.
#include "support/accessibility_recording.h"
#include "support/painted_list_probe.h"
#include "support/widget_helpers.h"
#include "ui/banner.h"
#include "ui/bottom_sheet.h"
#include "ui/chip.h"
#include "ui/dialogs.h"
#include "ui/form_field.h"
#include "ui/icon_font.h"
#include "ui/kit_accessibility.h"
#include "ui/painted_list.h"
#include "ui/picker_sheet.h"
#include "ui/snack_bar.h"
#include "ui/switch.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A row drawn as a whole button by a screen (a department, a theme), its choice marked with a
// glyph the screen paints.
class DrawnRow : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

// A card a screen makes of a frame with texts in it: a click, Return or Space opens it.
class CardFrame : public QFrame {
public:
    explicit CardFrame(std::function<void()> open) : m_open(std::move(open))
    {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(200, 40);
        setAccessibleName(u"General Chat"_s);
        KitAccessibility::setPressable(this, [this] { m_open(); });
        auto* texts = new QVBoxLayout(this);
        texts->addWidget(new QLabel(u"General Chat"_s));
        texts->addWidget(new QLabel(u"Everyone on duty"_s));
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override { m_open(); }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
            m_open();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> m_open;
};

struct Card {
    int id = 0;
    bool operator==(const Card&) const = default;
};

// A painted list of `count` cards, "Card 1" on, under `header` (none: nullptr).
PaintedList* cardList(int count, QWidget* header = nullptr)
{
    auto* list = new PaintedList;
    if (header) {
        list->setHeader(header);
    }
    auto* rows = new PaintedRows<Card>(
        [](const Card& c) { return QString::number(c.id); },
        [](const Card& c) {
            PaintedCard card;
            card.addLine({CardSpan::label(u"Card %1"_s.arg(c.id), Qt::white)});
            return card;
        },
        list);
    list->setModel(rows);
    QList<Card> cards;
    for (int id = 1; id <= count; ++id) {
        cards.append(Card{id});
    }
    rows->setRows(cards);
    return list;
}

// Every element of the tree under `root`.
void walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit)
{
    if (!root) {
        return;
    }
    visit(root);
    for (int i = 0; i < root->childCount(); ++i) {
        walk(root->child(i), visit);
    }
}

bool inTree(QAccessibleInterface* root, QObject* object)
{
    bool found = false;
    walk(root, [&](QAccessibleInterface* at) { found = found || at->object() == object; });
    return found;
}

} // namespace

Q_IMPORT_PLUGIN(RecordingBridgePlugin)

// One piece as the table's row builds it: the element to read, what a click on it does (a
// count that goes up), and the key that does the same from the keyboard.
struct Piece {
    QAccessibleInterface* element = nullptr;
    QWidget* keyTarget = nullptr;
    Qt::Key key = Qt::Key_Space;
    std::function<int()> clicks;
    std::function<void()> click;
};

class TestKitAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    std::unique_ptr<HeardEvents> recording;
    int effects = 0;

    void makeWindow()
    {
        window = std::make_unique<QWidget>();
        window->resize(700, 600);
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(new QPushButton(u"Page button"_s));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
    }
    // A piece added to the shown window, shown with it.
    void add(QWidget* piece)
    {
        window->layout()->addWidget(piece);
        piece->show();
        QCoreApplication::processEvents();
    }

    Piece build(const QString& kind)
    {
        Piece piece;
        if (kind == u"chip") {
            auto* row = new ChoiceChipRow;
            row->setChoices({{u"all"_s, u"All"_s}, {u"fire"_s, u"Fire & EMS"_s}}, u"all"_s);
            add(row);
            connect(row, &ChoiceChipRow::selected, this, [this](const QString& key) {
                if (key == u"fire") {
                    ++effects;
                }
            });
            Chip* chip = row->chip(u"fire"_s);
            piece.element = QAccessible::queryAccessibleInterface(chip);
            piece.keyTarget = chip;
            piece.click = [chip] { WidgetHelpers::click(chip); };
        } else if (kind == u"drawn row, selected") {
            auto* row = new DrawnRow;
            row->setText(KitAccessibility::asButtonText(u"Support & Sponsorship"_s));
            row->setFocusPolicy(Qt::StrongFocus);
            row->setMinimumSize(200, 40);
            add(row);
            KitAccessibility::setSelected(row, true);
            connect(row, &QAbstractButton::clicked, this, [this] { ++effects; });
            piece.element = QAccessible::queryAccessibleInterface(row);
            piece.keyTarget = row;
            piece.click = [row] { WidgetHelpers::click(row); };
        } else if (kind == u"pressed frame" || kind == u"pressed frame, chosen") {
            auto* frame = new CardFrame([this] { ++effects; });
            add(frame);
            if (kind == u"pressed frame, chosen") {
                KitAccessibility::setSelected(frame, true);
            }
            piece.element = QAccessible::queryAccessibleInterface(frame);
            piece.keyTarget = frame;
            piece.click = [frame] { WidgetHelpers::click(frame); };
        } else if (kind == u"painted list card" || kind == u"painted list row action") {
            QPointer list = new PaintedList;
            auto* rows = new PaintedRows<Card>(
                [](const Card& c) { return QString::number(c.id); },
                [](const Card& c) {
                    PaintedCard card;
                    card.addLine({CardSpan::label(u"Card %1"_s.arg(c.id), Qt::white).stretched(),
                                  CardSpan::button(u"ack"_s, u"Acknowledge"_s, Qt::white)
                                      .named(u"Acknowledge card %1"_s.arg(c.id))});
                    return card;
                },
                list);
            list->setModel(rows);
            rows->setRows({Card{1}, Card{2}});
            list->setMinimumHeight(300);
            add(list);
            QCoreApplication::processEvents();
            connect(list, &PaintedList::activated, this, [this](const QString& key) {
                if (key == u"2") {
                    ++effects;
                }
            });
            connect(list, &PaintedList::actionTriggered, this,
                    [this](const QString& key, const QString& action) {
                        if (key == u"2" && action == u"ack") {
                            ++effects;
                        }
                    });
            PaintedListProbe probe(list);
            piece.keyTarget = list;
            if (kind == u"painted list card") {
                piece.element = probe.cardInterface(1);
                piece.key = Qt::Key_Return;
                piece.click = [probe] { probe.clickCard(1); };
            } else {
                piece.element = probe.actionInterface(1, u"Acknowledge card 2"_s);
                piece.click = [probe] { probe.click(1, u"Acknowledge card 2"_s); };
            }
            // The keyboard's way to the same card (and its action).
            list->setCurrentRow(1, kind == u"painted list card" ? -1 : 0);
        } else if (kind == u"picker sheet row") {
            auto* sheet = new PickerSheet(window.get(),
                                          {.title = u"Counties"_s,
                                           .items = {{u"a"_s, u"Adams"_s}, {u"b"_s, u"Butler"_s}},
                                           .selectedKeys = {u"b"_s},
                                           .multiSelect = true});
            sheet->open();
            connect(sheet, &ModalOverlay::finished, this, [this](const QVariant& chosen) {
                if (chosen.toStringList() == QStringList{u"a"_s, u"b"_s}) {
                    ++effects;
                }
            });
            QListWidget* list = sheet->list();
            QAccessibleInterface* listIface = QAccessible::queryAccessibleInterface(list);
            piece.element = nullptr;
            for (int i = 0; i < listIface->childCount(); ++i) {
                if (listIface->child(i)->text(QAccessible::Name).startsWith(u"Butler")) {
                    piece.element = listIface->child(i);
                }
            }
        }
        piece.clicks = [this] { return effects; };
        return piece;
    }

private Q_SLOTS:
    // As the program does: the kit is in place before its window shows.
    void initTestCase() { KitAccessibility::install(); }
    void init()
    {
        effects = 0;
        recording = std::make_unique<HeardEvents>();
        makeWindow();
    }
    void cleanup()
    {
        window.reset();
        recording.reset();
        WidgetHelpers::settle();
    }

    // Each kind of control: focusable, named, its role and state, its accessible action doing
    // what a click does, and the key that does it too.
    void controlsReadAndActAsAClick_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("checked"); // -1: not checkable
        QTest::addColumn<int>("effectsPerClick");
        QTest::newRow("choice chip")
            << u"chip"_s << u"Fire & EMS"_s << int(QAccessible::RadioButton) << 0 << 1;
        QTest::newRow("drawn row with a painted tick")
            << u"drawn row, selected"_s << u"Support & Sponsorship"_s << int(QAccessible::CheckBox)
            << 1 << 1;
        QTest::newRow("frame pressed as a whole")
            << u"pressed frame"_s << u"General Chat"_s << int(QAccessible::Button) << -1 << 1;
        QTest::newRow("frame pressed as a whole, its choice painted")
            << u"pressed frame, chosen"_s << u"General Chat"_s << int(QAccessible::CheckBox) << 1
            << 1;
        QTest::newRow("painted list card")
            << u"painted list card"_s << u"Card 2"_s << int(QAccessible::ListItem) << -1 << 1;
        QTest::newRow("painted list row action")
            << u"painted list row action"_s << u"Acknowledge card 2"_s << int(QAccessible::Button)
            << -1 << 1;
    }
    void controlsReadAndActAsAClick()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(int, checked);
        QFETCH(int, effectsPerClick);
        Piece piece = build(kind);
        QAccessibleInterface* element = piece.element;
        QVERIFY(element);
        QVERIFY2(element->text(QAccessible::Name).startsWith(name),
                 qPrintable(element->text(QAccessible::Name)));
        QCOMPARE(int(element->role()), role);
        QVERIFY(element->state().focusable);
        if (checked >= 0) {
            QVERIFY(element->state().checkable);
            QCOMPARE(int(element->state().checked), checked);
        }

        // The mouse.
        piece.click();
        QTRY_COMPARE(piece.clicks(), effectsPerClick);
        // Assistive technology: the element's first action does the same.
        QAccessibleActionInterface* actions = element->actionInterface();
        QVERIFY(actions);
        QVERIFY(!actions->actionNames().isEmpty());
        actions->doAction(actions->actionNames().first());
        QTRY_COMPARE(piece.clicks(), 2 * effectsPerClick);
        if (role == QAccessible::RadioButton) {
            QVERIFY(element->state().checked);
        }
        // The keyboard.
        piece.keyTarget->setFocus(Qt::TabFocusReason);
        QTest::keyClick(piece.keyTarget, piece.key);
        QTRY_COMPARE(piece.clicks(), 3 * effectsPerClick);
    }

    // A picker sheet's rows read their ticks: the chosen one is checked; choosing by the
    // keyboard and by a screen reader's action changes what is read, and Done gives them.
    void sheetRowsReadTheirTicks()
    {
        Piece piece = build(u"picker sheet row"_s);
        QVERIFY(piece.element);
        QVERIFY(piece.element->state().checked);
        const QPointer sheet = window->findChild<PickerSheet*>();
        QListWidget* list = sheet->list();
        QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
        const auto row = [&](const QString& label) -> QAccessibleInterface* {
            for (int i = 0; i < rows->childCount(); ++i) {
                if (rows->child(i)->text(QAccessible::Name).startsWith(label)) {
                    return rows->child(i);
                }
            }
            return nullptr;
        };
        // The keys: Butler, the current row, unticked by Return.
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentRow(1);
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(!row(u"Butler"_s)->state().checked);
        // A screen reader's action ticks Adams, then Butler again.
        QAccessibleActionInterface* adams = row(u"Adams"_s)->actionInterface();
        adams->doAction(adams->actionNames().value(0));
        QTRY_VERIFY(row(u"Adams"_s)->state().checked);
        QAccessibleActionInterface* butler = row(u"Butler"_s)->actionInterface();
        butler->doAction(butler->actionNames().value(0));
        QTRY_VERIFY(row(u"Butler"_s)->state().checked);
        QVERIFY(row(u"Adams"_s)->state().checked);
        QVERIFY(sheet);
        WidgetHelpers::button(sheet, u"Done"_s)->click();
        QTRY_COMPARE(effects, 1);
    }

    // A message is a notification named by its words, and the event a screen reader speaks (it
    // starts showing) is sent when it shows and again when its words change while shown.
    void messagesAreSpoken_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("words");
        const QString words = u"Could not save: the server did not answer."_s;
        QTest::newRow("banner") << u"banner"_s << words;
        // Drawn cut to a few lines, spoken whole.
        QTest::newRow("banner, a text longer than it shows")
            << u"banner"_s << u"Could not save the preset "_s + QString(5000, u'n') + u"."_s;
        QTest::newRow("banner shown, new words") << u"banner again"_s << words;
        QTest::newRow("snack bar") << u"snack bar"_s << words;
        QTest::newRow("toast") << u"toast"_s << words;
    }
    void messagesAreSpoken()
    {
        QFETCH(QString, kind);
        QFETCH(QString, words);
        if (kind == u"banner" || kind == u"banner again") {
            const QPointer banner = new Banner(Banner::Kind::Error);
            banner->hide();
            add(banner);
            banner->hide();
            if (kind == u"banner again") {
                banner->setText(u"Saved."_s);
                banner->show();
                QCoreApplication::processEvents();
                recording->clear();
                banner->setText(words);
            } else {
                banner->setText(words);
                banner->show();
            }
        } else if (kind == u"snack bar") {
            SnackBar::show(window.get(), words);
        } else {
            Toast::show(window.get(), words);
        }
        QCoreApplication::processEvents();
        const bool spoken = std::ranges::any_of(recording->all(), [&](const Heard& h) {
            return h.type == QAccessible::ObjectShow && h.role == QAccessible::Notification &&
                   h.name == words;
        });
        QVERIFY2(spoken, qPrintable(u"%1 events"_s.arg(recording->all().size())));
    }

    // A screen that draws itself again sets its message again with the same words: they were
    // spoken once and are not spoken again while the message stays shown.
    void messagesAreSpokenOnce()
    {
        const QPointer banner = new Banner(Banner::Kind::Success);
        add(banner);
        banner->setText(u"Loaded 2 users"_s);
        QCoreApplication::processEvents();
        recording->clear();
        for (int i = 0; i < 3; ++i) {
            banner->setText(u"Loaded 2 users"_s);
            QCoreApplication::processEvents();
        }
        const auto spoken = [this] {
            return std::ranges::count_if(recording->all(), [](const Heard& h) {
                return h.type == QAccessible::ObjectShow && h.role == QAccessible::Notification;
            });
        };
        QCOMPARE(spoken(), 0);
        banner->setText(u"Loaded 3 users"_s);
        QCOMPARE(spoken(), 1);
    }

    // A screen reader keeps the name it first read for an object, and takes a new one only when
    // told the name changed (as AT-SPI clients cache names): a strip that shows again must be
    // known by its words now, whether they changed while it was hidden, behind a graver strip of
    // its room, or in view, and whatever kind it turned.
    void aStripIsKnownByItsCurrentWords_data()
    {
        QTest::addColumn<QString>("strip");
        QTest::addColumn<QString>("change");
        for (const char* strip :
             {"banner", "banner in a shared room", "label marked as a message"}) {
            for (const char* change : {"hidden", "shown"}) {
                QTest::addRow("%s, new words while %s", strip, change)
                    << QString::fromLatin1(strip) << QString::fromLatin1(change);
            }
        }
        QTest::newRow("banner, new words and kind while hidden")
            << u"banner"_s << u"hidden, another kind"_s;
        QTest::newRow("banner in a shared room, new words behind a graver one")
            << u"banner in a shared room"_s << u"behind"_s;
    }
    void aStripIsKnownByItsCurrentWords()
    {
        QFETCH(QString, strip);
        QFETCH(QString, change);
        const QString first = u"Send failed: Chat service unavailable"_s;
        const QString then = u"Your message may or may not have been sent: no answer came."_s;
        QPointer<QWidget> told;
        std::function<void(const QString&)> say;
        std::function<void(bool)> show;
        QPointer<Banner> graver;
        if (strip == u"label marked as a message") {
            auto* label = new QLabel;
            KitAccessibility::markAnnounced(label, label);
            add(label);
            told = label;
            say = [label](const QString& words) { label->setText(words); };
            show = [label](bool on) { label->setVisible(on); };
        } else {
            const QPointer<Banner> banner = new Banner(Banner::Kind::Error);
            if (strip == u"banner in a shared room") {
                graver = new Banner(Banner::Kind::Error, u"Unable to load chat."_s);
                graver->hide();
                banner->setKind(Banner::Kind::Warning);
                Banner::addSharingRoom(static_cast<QBoxLayout*>(window->layout()),
                                       {banner.data(), graver.data()});
                QCoreApplication::processEvents();
            } else {
                add(banner.data());
            }
            QVERIFY(banner);
            told = banner.data();
            say = [banner](const QString& words) {
                QVERIFY(banner);
                banner->setText(words);
            };
            show = [banner](bool on) {
                QVERIFY(banner);
                banner->setVisible(on);
            };
        }
        say(first);
        show(true);
        QCoreApplication::processEvents();
        QVERIFY(told && told->isVisible());
        if (change == u"shown") {
            say(then);
        } else if (change == u"behind") {
            graver->show();
            QCoreApplication::processEvents();
            QVERIFY(told && !told->isVisible());
            say(then);
            graver->hide();
        } else {
            show(false);
            QCoreApplication::processEvents();
            if (change == u"hidden, another kind") {
                qobject_cast<Banner*>(told.data())->setKind(Banner::Kind::Warning);
            }
            say(then);
            show(true);
        }
        QCoreApplication::processEvents();
        QVERIFY(told && told->isVisible());

        // The name held as the reader holds it, read at each time the strip shows and at the end.
        QString held;
        QStringList wrong;
        for (const Heard& h : recording->all()) {
            if (!h.object || h.object.data() != static_cast<QObject*>(told.data())) {
                continue;
            }
            if (held.isNull() || h.type == QAccessible::NameChanged) {
                held = h.name;
            }
            if (h.type == QAccessible::ObjectShow && held != h.name) {
                wrong.append(u"shown as \"%1\" saying \"%2\""_s.arg(held, h.name));
            }
        }
        if (held != then) {
            wrong.append(u"known at the end as \"%1\""_s.arg(held));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"; "_s)));
    }

    // A message strip shown before it has words is no message a reader reads.
    void emptyMessageIsNotRead()
    {
        auto* banner = new Banner(Banner::Kind::Success);
        add(banner);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(banner);
        QVERIFY(read->state().invisible);
        banner->setText(u"Incident approved."_s);
        QVERIFY(!read->state().invisible);
        QCOMPARE(read->text(QAccessible::Name), u"Incident approved."_s);
    }

    // Focus is told only for what shows: closing a dialog whose switch has the focus, and
    // whose opener was hidden meanwhile, sends no focus event for either.
    void focusIsToldOnlyForShownObjects()
    {
        auto* opener = new QPushButton(u"Opener"_s);
        add(opener);
        opener->setFocus();
        auto* dialog = new Dialog(window.get(), u"Alerts"_s);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* toggle = new Switch;
        toggle->setAccessibleName(u"Sound"_s);
        column->addWidget(toggle);
        dialog->setContent(content);
        dialog->addButton(u"Close"_s, Dialog::ButtonRole::Text, QVariant());
        dialog->open();
        toggle->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), toggle);
        opener->hide();
        recording->clear();
        QTest::keyClick(toggle, Qt::Key_Escape);
        WidgetHelpers::settle();
        for (const Heard& h : recording->all()) {
            QVERIFY2(h.type != QAccessible::Focus || !h.hidden, qPrintable(h.name));
        }
    }

    // The keyboard's place shows: a selected chip with the focus is drawn apart from one
    // without.
    void focusedChipShowsItsRing()
    {
        auto* row = new ChoiceChipRow;
        row->setChoices({{u"all"_s, u"All"_s}, {u"fire"_s, u"Fire"_s}}, u"fire"_s);
        auto* other = new QPushButton(u"Elsewhere"_s);
        add(row);
        add(other);
        Chip* chip = row->chip(u"fire"_s);
        other->setFocus(Qt::TabFocusReason);
        const QImage without = chip->grab().toImage();
        QTest::keyClick(other, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), chip);
        QVERIFY(chip->grab().toImage() != without);
    }

    // Shift+Tab from a card to a control of the list's header scrolled out of view brings the
    // header back into view; a scroll pane is passed over by Tab.
    void focusedControlIsInView()
    {
        auto* header = new QWidget;
        auto* headerRow = new QVBoxLayout(header);
        const QPointer filter = new QPushButton(u"Filter"_s);
        headerRow->addWidget(filter);
        const QPointer<PaintedList> list = cardList(40, header);
        list->setMinimumHeight(300);
        add(list);
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
        QCoreApplication::processEvents();
        QVERIFY(list);
        list->setFocus(Qt::TabFocusReason);
        QVERIFY(!list->viewport()->rect().intersects(
            QRect(filter->mapTo(list->viewport(), QPoint(0, 0)), filter->size())));
        QTest::keyClick(list, Qt::Key_Backtab);
        QTRY_COMPARE(QApplication::focusWidget(), filter);
        QVERIFY(list->viewport()->rect().contains(
            QRect(filter->mapTo(list->viewport(), QPoint(0, 0)), filter->size())));
    }

    // A long form in a small window: every control the keyboard reaches is shown in its pane,
    // when Tab or Shift+Tab enters the pane from outside, moves within it, and when the program
    // moves the focus (as the arrows between a list's rows do).
    void focusedControlIsShownInItsPane()
    {
        window->resize(320, 260);
        const QPointer top = new QPushButton(u"Above the form"_s);
        const QPointer pane = new QScrollArea;
        pane->setWidgetResizable(true);
        auto* form = new QWidget;
        auto* column = new QVBoxLayout(form);
        QList<QWidget*> fields;
        for (int i = 0; i < 24; ++i) {
            auto* field = new QLineEdit;
            field->setAccessibleName(u"Field %1"_s.arg(i + 1));
            column->addWidget(field);
            fields.append(field);
        }
        // An inner pane low in the form, holding its own row of controls.
        const QPointer inner = new QScrollArea;
        inner->setFixedHeight(60);
        auto* innerBody = new QWidget;
        auto* innerColumn = new QVBoxLayout(innerBody);
        for (int i = 0; i < 6; ++i) {
            auto* button = new QPushButton(u"Inner %1"_s.arg(i + 1));
            innerColumn->addWidget(button);
            fields.append(button);
        }
        inner->setWidget(innerBody);
        column->addWidget(inner);
        pane->setWidget(form);
        const QPointer bottom = new QPushButton(u"Below the form"_s);
        add(top);
        add(pane);
        add(bottom);
        QCoreApplication::processEvents();
        const auto shown = [](QWidget* control) {
            for (QWidget* above = control->parentWidget(); above; above = above->parentWidget()) {
                auto* area = qobject_cast<QScrollArea*>(above);
                if (area && area->widget() && area->widget()->isAncestorOf(control) &&
                    !area->viewport()->rect().contains(
                        QRect(control->mapTo(area->viewport(), QPoint(0, 0)), control->size()))) {
                    return false;
                }
            }
            return true;
        };
        const auto check = [&](const char* how) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY2(focused && shown(focused),
                     qPrintable(u"%1: %2"_s.arg(QString::fromLatin1(how),
                                                focused ? focused->accessibleName() : u"none"_s)));
        };

        // Tab enters the pane scrolled to its end, at its first field.
        pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
        QVERIFY(top);
        top->setFocus(Qt::TabFocusReason);
        QTest::keyClick(top, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), fields.first());
        check("Tab into the pane");
        for (qsizetype i = 1; i < fields.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), fields[i]);
            check("Tab within the pane");
        }
        // Shift+Tab enters it from below, scrolled to its start, at its last control.
        pane->verticalScrollBar()->setValue(0);
        QVERIFY(inner);
        inner->verticalScrollBar()->setValue(0);
        QVERIFY(bottom);
        bottom->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bottom, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), fields.last());
        check("Shift+Tab into the pane");
        // The focus moved by the program, as a list's Down moves it to the next row.
        pane->verticalScrollBar()->setValue(0);
        fields[20]->setFocus(Qt::OtherFocusReason);
        check("focus moved by the program");
    }

    void scrollPaneIsNoTabStop()
    {
        auto* before = new QPushButton(u"Before"_s);
        auto* pane = new QScrollArea;
        pane->setWidget(new QLabel(u"Only words in here"_s));
        auto* after = new QPushButton(u"After"_s);
        add(before);
        add(pane);
        add(after);
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
    }

    // What is drawn with pictures in it is read in its words alone: a button's text, a message,
    // and a row pressed as a whole that has no name of its own, named by the labels it shows.
    void drawnTextIsReadInWords_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("drawn button") << u"button"_s << u"Report Down"_s;
        QTest::newRow("message") << u"message"_s << u"Tone Detected on Fire Main"_s;
        QTest::newRow("unnamed pressed row") << u"row"_s << u"Fire Main, 09:12 \u2022 Hamilton"_s;
        QTest::newRow("unnamed pressed row, chosen")
            << u"chosen row"_s << u"Fire Main, 09:12 \u2022 Hamilton"_s;
    }
    void drawnTextIsReadInWords()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QWidget* piece = nullptr;
        if (kind == u"button") {
            auto* row = new DrawnRow;
            row->setText(u"\u26A0 Report Down"_s);
            row->setMinimumSize(200, 40);
            piece = row;
        } else if (kind == u"message") {
            auto* box = new QFrame;
            auto* text = new QLabel(u"\U0001F514 Tone Detected on Fire Main \U0001F4E1"_s, box);
            KitAccessibility::markAnnounced(box, text);
            piece = box;
        } else {
            auto* frame = new QFrame;
            frame->setFocusPolicy(Qt::StrongFocus);
            KitAccessibility::setPressable(frame, [this] { ++effects; });
            auto* layout = new QHBoxLayout(frame);
            layout->addWidget(new IconLabel(Icon::Refresh, Qt::white, 1.4, frame));
            layout->addWidget(new QLabel(u"Fire Main"_s, frame));
            layout->addWidget(new QLabel(u"\u25BE 09:12 \u2022 Hamilton"_s, frame));
            auto* hidden = new QLabel(u"No summary"_s, frame);
            layout->addWidget(hidden);
            hidden->hide();
            if (kind == u"chosen row") {
                KitAccessibility::setSelected(frame, true);
            }
            piece = frame;
        }
        add(piece);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(piece);
        QCOMPARE(read->text(QAccessible::Name), name);
        if (kind.endsWith(u"row")) {
            QCOMPARE(read->role(), kind == u"row" ? QAccessible::Button : QAccessible::CheckBox);
            read->actionInterface()->doAction(read->actionInterface()->actionNames().value(0));
            QCOMPARE(effects, 1);
        }
    }

    // A combo box in a labelled field is labelled by the caption shown with it, and a choice the
    // program makes (a record bound to the form) is told, with the new choice as its name.
    void comboChoiceIsToldAndLabelled()
    {
        auto* combo = new QComboBox;
        combo->addItems({u"1 \u2014 Subscriber"_s, u"2 \u2014 Dispatcher Trainee"_s});
        add(new FormField(combo, u"User Level"_s));
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(combo);
        const auto labels = read->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->text(QAccessible::Name), u"User Level"_s);

        recording->clear();
        combo->setCurrentIndex(1);
        QTRY_VERIFY(std::ranges::any_of(recording->all(), [](const Heard& h) {
            return h.type == QAccessible::NameChanged && h.role == QAccessible::ComboBox &&
                   h.name == u"2 \u2014 Dispatcher Trainee"_s;
        }));
    }

    // A tab bar is read by its current tab: a tab chosen by a key is told as a change of its name.
    void tabBarToldUnderItsNewName()
    {
        auto* bar = new QTabBar;
        bar->addTab(u"Recent"_s);
        bar->addTab(u"Map"_s);
        add(bar);
        recording->clear();
        bar->setCurrentIndex(1);
        QTRY_VERIFY(std::ranges::any_of(recording->all(), [](const Heard& h) {
            return h.type == QAccessible::NameChanged && h.role == QAccessible::PageTabList &&
                   h.name == u"Map"_s;
        }));
    }

    // Every kind of widget the kit reads its own way, and the ones that are two kinds at once,
    // read one way whichever piece was made first: what a screen marked a widget as wins over
    // its class, a glyph is never read inside the control it sits in, and a painted list keeps
    // its cards with a kit widget in its header.
    void eachKindReadsOneWay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("invisible");
        QTest::addColumn<int>("children"); // -1: not counted
        QTest::newRow("icon glyph")
            << u"glyph"_s << int(QAccessible::Graphic) << QString() << true << 0;
        QTest::newRow("icon glyph in a named push button")
            << u"glyph in push button"_s << int(QAccessible::Button) << u"Refresh"_s << false << -1;
        QTest::newRow("icon glyph in a drawn button")
            << u"glyph in drawn button"_s << int(QAccessible::Button) << u"Retry"_s << false << -1;
        QTest::newRow("icon glyph in a card pressed as a whole")
            << u"glyph in pressed card"_s << int(QAccessible::Button) << u"Water main break"_s
            << false << -1;
        QTest::newRow("painted list")
            << u"painted list"_s << int(QAccessible::List) << u"Incidents"_s << false << 2;
        QTest::newRow("painted list with a chip row in its header")
            << u"painted list with chips"_s << int(QAccessible::List) << u"Incidents"_s << false
            << 3;
        QTest::newRow("painted list marked a picture")
            << u"painted list as picture"_s << int(QAccessible::Graphic) << QString() << true << -1;
        QTest::newRow("scroll pane")
            << u"pane"_s << int(QAccessible::Client) << u"Form"_s << false << -1;
        QTest::newRow("scroll pane holding a message")
            << u"message pane"_s << int(QAccessible::Notification) << u"Road closed at Elm St"_s
            << false << -1;
        QTest::newRow("modal layer")
            << u"layer"_s << int(QAccessible::Dialog) << u"Delete notice?"_s << false << -1;
    }
    void eachKindReadsOneWay()
    {
        QFETCH(QString, kind);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(bool, invisible);
        QFETCH(int, children);

        const auto list = [](QWidget* header) {
            PaintedList* painted = cardList(2, header);
            painted->setAccessibleName(u"Incidents"_s);
            painted->setMinimumHeight(200);
            return painted;
        };
        QPointer<QWidget> read = nullptr;
        QPointer<ChoiceChipRow> chips = nullptr;
        if (kind == u"glyph") {
            read = new IconLabel(Icon::Refresh, Qt::white);
        } else if (kind == u"glyph in push button") {
            auto* button = new QPushButton(u"Refresh"_s);
            (new QHBoxLayout(button))->addWidget(new IconLabel(Icon::Refresh, Qt::white));
            read = button;
        } else if (kind == u"glyph in drawn button") {
            auto* button = new DrawnRow;
            button->setText(u"Retry"_s);
            button->setMinimumSize(120, 40);
            (new QHBoxLayout(button))->addWidget(new IconLabel(Icon::Refresh, Qt::white));
            read = button;
        } else if (kind == u"glyph in pressed card") {
            auto* card = new QFrame;
            auto* row = new QHBoxLayout(card);
            row->addWidget(new IconLabel(Icon::Warning, Qt::white));
            row->addWidget(new QLabel(u"Water main break"_s));
            KitAccessibility::setPressable(card, [] {});
            read = card;
        } else if (kind == u"painted list") {
            read = list(nullptr);
        } else if (kind == u"painted list with chips") {
            chips = new ChoiceChipRow;
            chips->setChoices({{u"all"_s, u"All"_s}, {u"fire"_s, u"Fire"_s}}, u"all"_s);
            read = list(chips);
        } else if (kind == u"painted list as picture") {
            read = list(nullptr);
            KitAccessibility::setDecoration(read);
        } else if (kind == u"pane" || kind == u"message pane") {
            auto* pane = new QScrollArea;
            pane->setWidgetResizable(true);
            auto* text = new QLabel(u"Road closed at Elm St"_s);
            pane->setWidget(text);
            if (kind == u"pane") {
                pane->setAccessibleName(u"Form"_s);
            } else {
                KitAccessibility::markAnnounced(pane, text);
            }
            read = pane;
        } else if (kind == u"layer") {
            auto* dialog = new Dialog(window.get(), u"Delete notice?"_s);
            dialog->setMessage(u"It goes for everyone."_s);
            dialog->open();
            read = dialog;
        }
        QVERIFY(read);
        if (!read->parentWidget()) {
            add(read);
        }
        QCoreApplication::processEvents();

        QVERIFY(read);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(read);
        QVERIFY(element);
        QCOMPARE(int(element->role()), role);
        QCOMPARE(element->text(QAccessible::Name), name);
        QCOMPARE(bool(element->state().invisible), invisible);
        if (children >= 0) {
            QCOMPARE(element->childCount(), children);
        }
        if (chips) {
            // The header's chips are reached in the list, read as chips; the cards follow.
            Chip* fire = chips->chip(u"fire"_s);
            QVERIFY(inTree(element, fire));
            QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(fire);
            QCOMPARE(chip->role(), QAccessible::RadioButton);
            QCOMPARE(chip->text(QAccessible::Name), u"Fire"_s);
            QCOMPARE(element->child(1)->role(), QAccessible::ListItem);
            QCOMPARE(element->child(1)->text(QAccessible::Name), u"Card 1"_s);
        }
        // A glyph is no part of what the widget around it says.
        for (IconLabel* glyph : read->findChildren<IconLabel*>()) {
            QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(glyph);
            QCOMPARE(picture->role(), QAccessible::Graphic);
            QVERIFY(picture->text(QAccessible::Name).isEmpty());
            QVERIFY(picture->state().invisible);
        }
    }

    // A dialog or sheet is a modal dialog named by its title; while it is open the page beneath
    // is out of the tree, and it comes back when the layer ends.
    void layersAreDialogs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("confirm") << u"confirm"_s << u"Delete notice?"_s;
        QTest::newRow("info") << u"info"_s << u"Saved"_s;
        QTest::newRow("picker sheet") << u"picker"_s << u"Counties"_s;
        QTest::newRow("bottom sheet") << u"sheet"_s << u"Navigate with"_s;
        QTest::newRow("bottom sheet headed by an icon") << u"sheet with icon"_s << u"Navigate"_s;
    }
    void layersAreDialogs()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window.get());
        QCOMPARE(top->role(), QAccessible::Window);
        const QPointer<QAbstractButton> pageButton =
            WidgetHelpers::button(window.get(), u"Page button"_s);
        QVERIFY(inTree(top, pageButton));

        std::optional<QCoro::Task<bool>> confirming;
        std::optional<QCoro::Task<void>> informing;
        if (kind == u"confirm") {
            confirming.emplace(Dialogs::confirm(window.get(), {.title = title, .message = u"x"_s}));
        } else if (kind == u"info") {
            informing.emplace(Dialogs::info(window.get(), title, u"Done."_s));
        } else if (kind == u"picker") {
            (new PickerSheet(window.get(), {.title = title, .items = {{u"a"_s, u"Adams"_s}}}))
                ->open();
        } else {
            auto* sheet = new BottomSheet(window.get());
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            if (kind == u"sheet with icon") {
                column->addWidget(new IconLabel(Icon::Refresh, Qt::white, 1.4, content));
                column->addWidget(new QLabel(u"\u26A0"_s, content));
            }
            column->addWidget(new QLabel(title));
            column->addWidget(new QPushButton(u"Maps"_s));
            auto* list = new QListWidget;
            list->addItems({u"Google Maps"_s, u"Waze"_s});
            column->addWidget(list);
            sheet->setContent(content);
            sheet->open();
        }
        QCoreApplication::processEvents();
        auto* layer = window->findChild<ModalOverlay*>();
        QVERIFY(layer);
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(layer);
        QCOMPARE(dialog->role(), QAccessible::Dialog);
        QCOMPARE(dialog->text(QAccessible::Name), title);
        QVERIFY(dialog->state().modal);
        // A sheet's list is what the sheet is about.
        QCOMPARE(layer->findChildren<QAbstractItemView*>().isEmpty(),
                 kind == u"confirm" || kind == u"info");
        for (QAbstractItemView* list : layer->findChildren<QAbstractItemView*>()) {
            QCOMPARE(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name), title);
        }
        QVERIFY(inTree(top, layer));
        QVERIFY(pageButton);
        QVERIFY(!inTree(top, pageButton));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(inTree(top, pageButton));
    }
};

QTEST_MAIN(TestKitAccessibility)
#include "test_kit_accessibility.moc"
