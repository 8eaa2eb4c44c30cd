// Every screen a dispatcher and an administrator reach, as assistive technology reads it: each
// screen is opened against the fake backend with realistic data (several incidents, users,
// approvals, scanner calls, drafts, agencies, chat messages) and its accessibility tree walked.
// No object a user can focus or act on may be without a name, no icon glyph may be read out as
// a label, and no two actions in one list may share a name, so that a screen reader tells what
// each acts on. The counts per screen are printed for the record.
//
// What the platform's bridge is told as the user moves around (tabs, sections, dialogs opened and
// closed) is recorded by the tests' own bridge: focus is never told for an object that is not
// showing.
#include "screen_tour.h"
#include "support/accessibility_recording.h"
#include "ui/modal_overlay.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;
using namespace ScreenTour;

namespace {

// ---- What the sweep reads -------------------------------------------------------------------

// A picture drawn as a character: an icon-font glyph (the Material font's private-use code
// points), an emoji, a dingbat, an arrow or a shape. Read out, it is noise ("bell", "satellite
// antenna", "black down-pointing small triangle").
bool isPicture(char32_t c)
{
    return (c >= 0xE000 && c <= 0xF8FF) ||
           (c >= 0x2190 && QChar::category(c) == QChar::Symbol_Other);
}

// A text made only of pictures: as a name, it names nothing.
bool onlyGlyphs(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return false;
    }
    const auto codes = t.toUcs4();
    return std::all_of(codes.cbegin(), codes.cend(),
                       [](char32_t c) { return isPicture(c) || QChar::isSpace(c); });
}

// A text with a picture in it: a screen reader reads the picture out.
bool readsGlyphs(const QString& text)
{
    const auto codes = text.toUcs4();
    return std::any_of(codes.cbegin(), codes.cend(), isPicture);
}

bool isList(QAccessible::Role role)
{
    return role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree;
}

struct Finding {
    int unnamed = 0;
    int repeated = 0;
    int glyphs = 0;
    QStringList details;
    // Every name in the tree, to tell when a screen has drawn what it loaded.
    QStringList names;
};

class Sweep {
public:
    Finding run(QWidget* root)
    {
        m_finding = {};
        m_groups.clear();
        QAccessibleInterface* top = QAccessible::queryAccessibleInterface(root);
        walk(top, top, u"screen"_s, 0);
        for (auto it = m_groups.cbegin(); it != m_groups.cend(); ++it) {
            QHash<QString, int> seen;
            for (const QString& name : it.value()) {
                ++seen[name];
            }
            for (auto n = seen.cbegin(); n != seen.cend(); ++n) {
                if (n.value() > 1) {
                    m_finding.repeated += n.value();
                    m_finding.details.append(
                        u"repeated %1x in %2: \"%3\""_s.arg(n.value()).arg(it.key(), n.key()));
                }
            }
        }
        return m_finding;
    }

private:
    static QString describe(QAccessibleInterface* iface)
    {
        QString what = QString::number(int(iface->role()), 16);
        if (QObject* o = iface->object()) {
            what = QString::fromLatin1(o->metaObject()->className());
            if (!o->objectName().isEmpty()) {
                what += u"#"_s + o->objectName();
            }
            for (QObject* p = o->parent(); p; p = p->parent()) {
                if (p->inherits("Screen")) {
                    what += u" in "_s + QString::fromLatin1(p->metaObject()->className());
                    break;
                }
            }
        }
        return what;
    }

    // A name that says what the object is: not empty, not glyphs, and for a text field not
    // only the hint shown while it is empty (it goes away as soon as the user types).
    static bool named(QAccessibleInterface* iface, const QString& name)
    {
        if (name.trimmed().isEmpty() || onlyGlyphs(name)) {
            return false;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(iface->object())) {
            return !edit->accessibleName().isEmpty() || name != edit->placeholderText();
        }
        return true;
    }

    // What a reader says for the object. A combo box is named on this platform by the choice it
    // shows; a reader says the label it is labelled by and its description beside that choice.
    static QString saidAs(QAccessibleInterface* iface, const QString& name)
    {
        QString said = name.trimmed();
        if (iface->role() == QAccessible::ComboBox) {
            for (const auto& [label, relation] : iface->relations(QAccessible::Label)) {
                said += u" / "_s + label->text(QAccessible::Name);
            }
            said += u" / "_s + iface->text(QAccessible::Description);
        }
        return said;
    }

    void walk(QAccessibleInterface* iface, QAccessibleInterface* parent, const QString& group,
              int depth, bool inList = false)
    {
        if (!iface || !iface->isValid() || depth > 64) {
            return;
        }
        const QAccessible::State state = iface->state();
        if (state.invisible) {
            return;
        }
        const QString name = iface->text(QAccessible::Name);
        m_finding.names.append(name);
        const QAccessible::Role role = iface->role();
        const QStringList actions = userActions(iface);
        const bool actionable = !actions.isEmpty() && !state.disabled;
        const bool focusable = state.focusable && !state.disabled;
        if ((actionable || focusable) && !named(iface, name)) {
            ++m_finding.unnamed;
            m_finding.details.append(u"unnamed %1 (role 0x%2, name \"%3\", actions %4)"_s.arg(
                describe(iface), QString::number(int(role), 16), name, actions.join(u',')));
        } else if (readsGlyphs(name) || onlyGlyphs(iface->text(QAccessible::Value))) {
            ++m_finding.glyphs;
            m_finding.details.append(u"glyph read as text: %1 under \"%2\""_s.arg(
                describe(iface), parent ? parent->text(QAccessible::Name) : QString()));
        }
        // Actions in one list must tell apart what they act on; the rows themselves differ by
        // their place even when two read alike.
        if (actionable && role != QAccessible::ListItem && named(iface, name)) {
            const QString said = saidAs(iface, name);
            m_groups[group].append(said);
            // Nor may two actions on one screen outside its lists (an app bar's and a panel's)
            // read alike.
            if (!inList) {
                m_groups[u"the screen"_s].append(said);
            }
        }
        QString inner = group;
        const bool scrollPane = qobject_cast<QAbstractScrollArea*>(iface->object()) != nullptr;
        if (isList(role) || scrollPane) {
            inner = u"%1 \"%2\" (%3)"_s.arg(describe(iface), name).arg(quintptr(iface), 0, 16);
        }
        for (int i = 0; i < iface->childCount(); ++i) {
            walk(iface->child(i), iface, inner, depth + 1, inList || isList(role));
        }
    }

    Finding m_finding;
    QHash<QString, QStringList> m_groups;
};

// A parent that takes the keys its child lets go, so that a probe of the child runs nothing else.
class KeysLetGo : public QObject {
public:
    bool reached = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            reached = reached || event->type() == QEvent::KeyPress;
            return true;
        }
        return false;
    }
};

// The objects a keyboard user presses with Space (the key takes effect: the object keeps it from
// its parent) that offer a screen reader's user nothing to press. Fields, lists and panes take
// keys as what they are; an object with an action of its own is what the sweep above reads.
// Probing a faulty object runs its press, which the failure then reports.
QStringList pressedByKeysOnly(QWidget* root)
{
    QList<QPointer<QWidget>> stops;
    std::function<void(QAccessibleInterface*, int)> gather = [&](QAccessibleInterface* iface,
                                                                 int depth) {
        if (!iface || !iface->isValid() || depth > 64 || iface->state().invisible) {
            return;
        }
        const QAccessible::State state = iface->state();
        auto* widget = qobject_cast<QWidget*>(iface->object());
        if (widget && state.focusable && !state.disabled && !state.editable &&
            userActions(iface).isEmpty() && !isList(iface->role()) &&
            !qobject_cast<QAbstractScrollArea*>(widget) && widget->parentWidget()) {
            stops.append(widget);
        }
        for (int i = 0; i < iface->childCount(); ++i) {
            gather(iface->child(i), depth + 1);
        }
    };
    gather(QAccessible::queryAccessibleInterface(root), 0);
    QStringList out;
    for (const QPointer<QWidget>& stop : std::as_const(stops)) {
        if (!stop || !stop->isVisible()) {
            continue;
        }
        KeysLetGo parent;
        QPointer<QWidget> above = stop->parentWidget();
        above->installEventFilter(&parent);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, u" "_s);
        QCoreApplication::sendEvent(stop, &press);
        if (stop) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, u" "_s);
            QCoreApplication::sendEvent(stop, &release);
        }
        if (above) {
            above->removeEventFilter(&parent);
        }
        if (!parent.reached) {
            out.append(u"%1 \"%2\""_s.arg(
                stop ? QString::fromLatin1(stop->metaObject()->className()) : u"(gone)"_s,
                stop ? QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name)
                     : QString()));
        }
    }
    return out;
}

// Waits until the screen's tree holds a name containing `ready` (what the screen shows once
// its data is in), then walks it.
Finding sweepWhenShown(QWidget* root, const QString& ready)
{
    Sweep sweep;
    Finding found;
    const bool shown = QTest::qWaitFor(
        [&] {
            found = sweep.run(root);
            return std::any_of(found.names.cbegin(), found.names.cend(),
                               [&ready](const QString& n) { return n.contains(ready); });
        },
        15000);
    if (!shown) {
        qWarning().noquote() << "never shown:" << ready << "among" << found.names.join(u" | ");
    }
    // Another turn or two for what arrives with the same reply (a second list, a count).
    QTest::qWait(0);
    return sweep.run(root);
}

} // namespace

Q_IMPORT_PLUGIN(RecordingBridgePlugin)

class TestAccessibilitySweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyScreenNamesWhatItActsOn_data();
    void everyScreenNamesWhatItActsOn();
    void aPaneAnswersOnlyForPartsItStillHas();
    void focusIsToldOnlyForShownObjects_data();
    void focusIsToldOnlyForShownObjects();
};

void TestAccessibilitySweep::everyScreenNamesWhatItActsOn_data()
{
    addScreenRows();
    addFormDialogRows();
}

void TestAccessibilitySweep::everyScreenNamesWhatItActsOn()
{
    QFETCH(int, level);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    SweepWorld w(level);
    QWidget* root = opener(w);
    QVERIFY(root);
    const Finding found = sweepWhenShown(w.window.get(), ready);
    qInfo().noquote() << u"sweep %1: unnamed %2, repeated names %3, glyphs read %4"_s
                             .arg(QString::fromLatin1(QTest::currentDataTag()))
                             .arg(found.unnamed)
                             .arg(found.repeated)
                             .arg(found.glyphs);
    QVERIFY2(found.unnamed == 0 && found.repeated == 0 && found.glyphs == 0,
             qPrintable(found.details.join(u"\n"_s)));
    const QStringList keysOnly = pressedByKeysOnly(w.window.get());
    QVERIFY2(keysOnly.isEmpty(),
             qPrintable(u"pressed by Space, nothing to press for a screen reader: "_s +
                        keysOnly.join(u", "_s)));
}

void TestAccessibilitySweep::focusIsToldOnlyForShownObjects_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<Moves>("moves");
    using K = QKeyCombination;
    const K next(Qt::ControlModifier, Qt::Key_Tab);
    const K previous(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Backtab);
    QTest::newRow("tabs switched by the keyboard") << 5 << Moves([=](SweepWorld& w) {
        auto* shell = new TabsRoot(w.signedIn, w.services());
        (void)w.nav->push(shell);
        shell->chooseTab(0);
        QTest::qWait(300);
        keys({K(Qt::Key_Tab), K(Qt::Key_Tab)});
        keys({next, next, next, next, next, previous, previous, next});
        return true;
    });
    QTest::newRow("scanner sections switched by the keyboard") << 2 << Moves([=](SweepWorld& w) {
        const QPointer<Screen> page = w.open(TabKeys::media);
        if (!focusOn(page, u"Report Down"_s)) {
            return false;
        }
        // To the section chips' Tab stop, and along them to every section and back.
        if (!focusOn(page, u"Setup"_s)) {
            return false;
        }
        for (Qt::Key arrow : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Left,
                              Qt::Key_Left, Qt::Key_Left, Qt::Key_Right}) {
            keys({K(arrow), K(Qt::Key_Space)});
            QTest::qWait(200);
        }
        return true;
    });
    QTest::newRow("scanner section chosen by a screen reader, Report Down focused")
        << 2 << Moves([=](SweepWorld& w) {
               const QPointer<Screen> page = w.open(TabKeys::media);
               if (!focusOn(page, u"Report Down"_s) || !press(page, u"Recent"_s)) {
                   return false;
               }
               QTest::qWait(300);
               keys({K(Qt::Key_Tab)});
               if (!press(page, u"Live"_s)) {
                   return false;
               }
               QTest::qWait(300);
               keys({K(Qt::Key_Tab)});
               return true;
           });
    QTest::newRow("a notice dialog closed from its switch") << 5 << Moves([=](SweepWorld& w) {
        Screen* page = w.open(TabKeys::dashboard);
        if (!focusOn(page, u"Add notice"_s)) {
            return false;
        }
        keys({K(Qt::Key_Space)});
        QTest::qWait(300);
        if (!focusOn(w.window.get(), u"Expiration"_s)) {
            return false;
        }
        keys({K(Qt::Key_Space), K(Qt::Key_Escape)});
        QTest::qWait(300);
        return true;
    });
}

// Moving between tabs and sections and closing dialogs never tells a screen reader that an object
// it cannot see has the focus (it would read out a control that is not there).
void TestAccessibilitySweep::focusIsToldOnlyForShownObjects()
{
    QFETCH(int, level);
    QFETCH(Moves, moves);
    SweepWorld w(level);
    QApplication::setActiveWindow(w.window.get());
    QList<Heard> told;
    {
        HeardEvents recording;
        const bool done = moves(w);
        told = recording.all();
        QVERIFY(done);
    }
    told.removeIf([](const Heard& h) { return h.type != QAccessible::Focus; });
    QStringList hidden;
    for (const Heard& focus : std::as_const(told)) {
        if (focus.hidden || focus.invisible) {
            hidden.append(u"%1 (%2)"_s.arg(focus.name, focus.className));
        }
    }
    QVERIFY2(!told.isEmpty(), "no focus was told at all");
    QVERIFY2(hidden.isEmpty(),
             qPrintable(u"told as focused while hidden: "_s + hidden.join(u", "_s)));
}

// A screen reader counts a pane's parts, one of them (a scroll bar) goes as the page changes, and
// the reader then asks for the last part it counted: it gets nothing, and the program goes on.
void TestAccessibilitySweep::aPaneAnswersOnlyForPartsItStillHas()
{
    std::unique_ptr<QWidget> window(WidgetHelpers::makeWindow(400, 300));
    auto* screen = new Screen(window.get());
    screen->resize(window->size());
    const QPointer pane = new QScrollArea(screen);
    pane->resize(300, 200);
    auto* tall = new QWidget;
    tall->setMinimumSize(600, 2000);
    pane->setWidget(tall);
    screen->show();
    pane->show();
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(pane);
    QVERIFY(read);
    QTRY_VERIFY(pane->verticalScrollBar()->isVisible());
    const int counted = read->childCount();
    QVERIFY(counted >= 2);
    QVERIFY(pane);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTRY_VERIFY(!pane->verticalScrollBar()->isVisible());
    for (int i = 0; i < counted + 2; ++i) {
        QAccessibleInterface* part = read->child(i);
        if (part) {
            QVERIFY(part->isValid());
            QCOMPARE(part->object()->parent(), pane);
        }
    }
    QVERIFY(!read->child(counted + 1));
}

QTEST_MAIN(TestAccessibilitySweep)
#include "test_accessibility_sweep.moc"
