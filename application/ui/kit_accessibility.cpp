#include "ui/kit_accessibility.h"

#include "ui/keyboard_rules.h"
#include "ui/labels.h"
#include "ui/modal_overlay.h"
#include "ui/painted_list.h"
#include "ui/painted_list_accessibility.h"
#include "ui/progress_button.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const char* const kAnnouncedText = "nelvoAnnouncedText";
// The name a screen reader was last told of a message.
const char* const kToldName = "nelvoToldName";
const char* const kSelected = "nelvoSelected";
const char* const kSelectedExclusive = "nelvoSelectedExclusive";
const char* const kPress = "nelvoPress";
const char* const kDecoration = "nelvoDecoration";

// What a pressable widget runs when pressed; owned by the widget.
class PressHolder : public QObject {
public:
    using QObject::QObject;
    std::function<void()> press;
};

PressHolder* pressOf(const QWidget* widget)
{
    return static_cast<PressHolder*>(widget->property(kPress).value<QObject*>());
}

// What a button's text reads as: a doubled ampersand is one, a single one marks a shortcut.
QString withoutMnemonic(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

// The words a widget shows: its shown labels' texts, in order, pictures left out.
QString shownWords(const QWidget* widget)
{
    QStringList words;
    const auto labels = widget->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        if (label->isHidden() || !label->isVisibleTo(widget)) {
            continue;
        }
        const auto* clamped = qobject_cast<const ClampedLabel*>(label);
        const auto* elided = qobject_cast<const ElidedLabel*>(label);
        const QString text = KitAccessibility::spoken(clamped  ? clamped->fullText()
                                                      : elided ? elided->fullText()
                                                               : label->text());
        if (!text.isEmpty()) {
            words.append(text);
        }
    }
    return words.join(u", "_s);
}

class AnnouncedAccessible : public QAccessibleWidget {
public:
    explicit AnnouncedAccessible(QWidget* box) : QAccessibleWidget(box, QAccessible::Notification)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            const QObject* source = widget()->property(kAnnouncedText).value<QObject*>();
            // A message cut to a few lines on screen is spoken whole.
            if (const auto* clamped = qobject_cast<const ClampedLabel*>(source)) {
                return KitAccessibility::spoken(clamped->fullText());
            }
            if (const auto* label = qobject_cast<const QLabel*>(source)) {
                return KitAccessibility::spoken(label->text());
            }
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        // A message strip laid out before it has words (filled on the screen's first draw) is
        // no message: nothing to read.
        QAccessible::State state = QAccessibleWidget::state();
        if (text(QAccessible::Name).trimmed().isEmpty()) {
            state.invisible = true;
        }
        return state;
    }
};

class OverlayAccessible : public QAccessibleWidget {
public:
    explicit OverlayAccessible(ModalOverlay* overlay)
        : QAccessibleWidget(overlay, QAccessible::Dialog)
    {
    }
    ModalOverlay* overlay() const { return static_cast<ModalOverlay*>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            // A sheet without a title of its own is named by its first heading (in words: the
            // icon drawn before it says nothing).
            const auto labels = overlay()->surface()->findChildren<QLabel*>();
            for (const QLabel* label : labels) {
                const QString words = KitAccessibility::spoken(label->text());
                if (!label->isHidden() && !words.isEmpty()) {
                    return words;
                }
            }
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = true;
        return state;
    }
};

// The top-level window. While a modal layer is open, the page beneath it is out of reach of the
// keyboard and the pointer, so it is out of the tree too: the window's children are the layer
// and what lies above it.
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    QList<QWidget*> shown() const
    {
        QList<QWidget*> out;
        for (QObject* child : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isWindow()) {
                continue;
            }
            auto* overlay = qobject_cast<ModalOverlay*>(w);
            if (overlay && !overlay->isHidden() && !overlay->isFinished()) {
                out.clear();
            }
            out.append(w);
        }
        return out;
    }
    int childCount() const override { return int(shown().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = shown();
        return index >= 0 && index < children.size()
                   ? QAccessible::queryAccessibleInterface(children[index])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType()) {
            return -1;
        }
        return int(shown().indexOf(static_cast<QWidget*>(child->object())));
    }
};

// A picture beside the words that say what it means: out of the tree a reader walks.
class DecorationAccessible : public QAccessibleWidget {
public:
    explicit DecorationAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic)
    {
    }
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
};

// A button drawn by the kit or a screen. Its action is a click, so that the screen hears what
// it hears from the mouse (Qt's own toggles a checkable button without a click).
class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    bool checkable() const
    {
        return button()->isCheckable() || button()->property(kSelected).isValid();
    }
    bool exclusive() const
    {
        return button()->autoExclusive() || (button()->group() && button()->group()->exclusive()) ||
               button()->property(kSelectedExclusive).toBool();
    }
    QAccessible::Role role() const override
    {
        if (!checkable()) {
            return QAccessible::Button;
        }
        return exclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return KitAccessibility::spoken(withoutMnemonic(button()->text()));
        }
        if (t == QAccessible::Description && ProgressButton::isBusyButton(widget())) {
            // Said before what the screen says of the button itself.
            const QString own = QAccessibleWidget::text(t);
            return own.isEmpty() ? u"busy"_s : u"busy, "_s + own;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (checkable()) {
            state.checkable = true;
            const QVariant selected = button()->property(kSelected);
            state.checked = selected.isValid() ? selected.toBool() : button()->isChecked();
        }
        state.pressed = button()->isDown();
        state.busy = ProgressButton::isBusyButton(widget());
        return state;
    }
    QStringList actionNames() const override
    {
        if (!widget()->isEnabled()) {
            return {};
        }
        return {checkable() ? toggleAction() : pressAction()};
    }
    void doAction(const QString& name) override
    {
        if (widget()->isEnabled() && !ProgressButton::isBusyButton(widget()) &&
            (name == pressAction() || name == toggleAction())) {
            button()->click();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A widget pressed as a whole. Its action runs what its click runs; while it has nothing to run
// it reads as the plain widget it is.
class PressableAccessible : public QAccessibleWidget {
public:
    explicit PressableAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

    bool pressable() const
    {
        const PressHolder* holder = pressOf(widget());
        return holder && holder->press;
    }
    bool checkable() const { return widget()->property(kSelected).isValid(); }
    QString action() const { return checkable() ? toggleAction() : pressAction(); }
    QAccessible::Role role() const override
    {
        if (!pressable()) {
            return QAccessibleWidget::role();
        }
        if (!checkable()) {
            return QAccessible::Button;
        }
        return widget()->property(kSelectedExclusive).toBool() ? QAccessible::RadioButton
                                                               : QAccessible::CheckBox;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && pressable() && widget()->accessibleName().isEmpty()) {
            return shownWords(widget());
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (pressable() && checkable()) {
            state.checkable = true;
            state.checked = widget()->property(kSelected).toBool();
        }
        return state;
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (pressable() && widget()->isEnabled()) {
            names.prepend(action());
        }
        return names;
    }
    void doAction(const QString& name) override
    {
        if (name != pressAction() && name != toggleAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (!pressable() || !widget()->isEnabled()) {
            return;
        }
        // The press may delete the widget (a list made anew): run it from a copy.
        const auto press = pressOf(widget())->press;
        press();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A scroll pane is a Tab stop of its own by default: an unnamed stop between its controls that
// does nothing. It keeps the focus a click gives it, for the arrow keys.
// A control the keyboard (or the program) gives the focus comes into view in every pane it lies
// in: Qt's pane does so only for a Tab that starts inside it, not for one that enters it, nor
// for the arrows or a focus the program moves. A click's focus is on a control already in view.
class PaneFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish) {
            auto* pane = qobject_cast<QScrollArea*>(watched);
            if (pane && pane->focusPolicy() == Qt::StrongFocus) {
                pane->setFocusPolicy(Qt::ClickFocus);
            }
            if (auto* combo = qobject_cast<QComboBox*>(watched)) {
                tellChoices(combo, &QComboBox::currentIndexChanged);
            } else if (auto* bar = qobject_cast<QTabBar*>(watched)) {
                tellChoices(bar, &QTabBar::currentChanged);
            }
        } else if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            // Not when the window comes back or a popup closes: the user may have scrolled away
            // on purpose meanwhile.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason &&
                reason != Qt::PopupFocusReason) {
                bringIntoView(static_cast<QWidget*>(watched));
            }
        }
        return false;
    }

    // A combo box and a tab bar are read on this platform by the choice they show: a choice made
    // by the program (a record bound to a form) or by a key (Ctrl+PgDn) is told as a change of
    // their name too, so that a reader does not keep the first one it read.
    template <typename Widget> static void tellChoices(Widget* widget, void (Widget::*changed)(int))
    {
        if (widget->property("nelvoChoicesTold").toBool()) {
            return;
        }
        widget->setProperty("nelvoChoicesTold", true);
        QObject::connect(widget, changed, widget, [widget] {
            QAccessibleEvent named(widget, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&named);
        });
    }

    static void bringIntoView(QWidget* focused)
    {
        if (focused->isWindow()) {
            return;
        }
        // The innermost pane first: the outer ones then show where it has put the control. A
        // painted list scrolls its header with its cards.
        for (QWidget* above = focused->parentWidget(); above && !above->isWindow();
             above = above->parentWidget()) {
            if (auto* pane = qobject_cast<QScrollArea*>(above)) {
                if (pane->widget() && pane->widget()->isAncestorOf(focused)) {
                    const int margin = focused->fontMetrics().height() / 2;
                    pane->ensureWidgetVisible(focused, margin, margin);
                }
            } else if (auto* list = qobject_cast<PaintedList*>(above)) {
                list->ensureWidgetVisible(focused);
            }
        }
    }
};

// The one factory of the kit's readings, so that which reading a widget gets is written here and
// not left to which piece happened to install its factory last. Qt asks it for each class of an
// object from the most derived up, after Qt's own readings of that class. So:
// - what a screen marked a widget as (a picture, a message, pressed as a whole) is answered at the
//   first class asked, and wins over what its class reads as;
// - a kind known by its class (an icon glyph, a painted list, a pane, a drawn button, the window)
//   is answered where that class is asked, and a more derived class with a reading of its own
//   (Qt's push button, a painted list over its pane) keeps it.
QAccessibleInterface* kitFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    // What a screen marked it as, and a modal layer whatever its class.
    if (widget->property(kDecoration).toBool()) {
        return new DecorationAccessible(widget);
    }
    if (widget->property(kAnnouncedText).isValid()) {
        return new AnnouncedAccessible(widget);
    }
    if (auto* overlay = qobject_cast<ModalOverlay*>(widget)) {
        return new OverlayAccessible(overlay);
    }
    if (widget->property(kPress).isValid()) {
        return new PressableAccessible(widget);
    }
    // What its class is.
    // An icon glyph says nothing of its own: what it stands for is in the name of the control or
    // row it sits in.
    if (className == u"IconLabel"_s) {
        return new DecorationAccessible(widget);
    }
    if (className == u"PaintedList"_s) {
        return PaintedListAccessibility::listInterface(static_cast<PaintedList*>(widget));
    }
    // A pane lists its parts (the view, the scroll bars' holders, the corner) as they are when
    // asked, so that a reader that counted them before one was hidden asks for a child that is no
    // longer there and gets none (Qt's own reads past its list then).
    if ((className == u"QScrollArea"_s || className == u"QAbstractScrollArea"_s) &&
        qobject_cast<QAbstractScrollArea*>(widget)) {
        return new QAccessibleWidget(widget, QAccessible::Client);
    }
    // Qt's own buttons (push, tool, check, radio) are met under their own class names first and
    // keep Qt's reading; the ones drawn here reach this one, and so does the sending button, met
    // before its push button: it reads busy and takes no press while its request runs.
    if (className == u"QAbstractButton"_s || className == u"ProgressButton"_s) {
        return new ButtonAccessible(static_cast<QAbstractButton*>(widget));
    }
    // A plain widget as the top-level window: the program's window, not a filler.
    if (className == u"QWidget"_s && widget->isWindow() && widget->windowType() == Qt::Window) {
        return new WindowAccessible(widget);
    }
    return nullptr;
}

} // namespace

namespace KitAccessibility {

QString spoken(const QString& text)
{
    // Symbols from the arrows on (a degree sign or a copyright sign is read as a word).
    const auto picture = [](char32_t c) {
        return (c >= 0x2190 && QChar::category(c) == QChar::Symbol_Other) ||
               QChar::category(c) == QChar::Other_PrivateUse || (c >= 0xFE00 && c <= 0xFE0F) ||
               c == 0x200D;
    };
    const auto codes = text.toUcs4();
    if (std::none_of(codes.cbegin(), codes.cend(), picture)) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    bool space = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (picture(c) || QChar::isSpace(c)) {
            space = !out.isEmpty();
            continue;
        }
        if (space) {
            out += u' ';
            space = false;
        }
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(c);
        }
    }
    return out;
}

QString asButtonText(const QString& text)
{
    QString out = text;
    return out.replace(u'&', u"&&"_s);
}

void install()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    QAccessible::installFactory(&kitFactory);
    if (qApp) {
        qApp->installEventFilter(new PaneFocus(qApp));
    }
    KeyboardRules::install();
}

void markAnnounced(QWidget* box, QLabel* text)
{
    install();
    box->setProperty(kAnnouncedText, QVariant::fromValue<QObject*>(text));
}

namespace {
// Its words changed: a screen reader is told the new name once, nothing is spoken; no words, or
// the words it was last told, tell nothing.
void renamed(QWidget* box)
{
    // Told once, and never as none: a message emptied and given the same words back (a list read
    // again says its count again) is still known by them, and a name told again is spoken again.
    // The first words of a message not yet shown are read with it as it shows.
    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(box);
    const QString name = reading ? reading->text(QAccessible::Name) : QString();
    const QVariant told = box->property(kToldName);
    if (name.isEmpty() || (told.isValid() && told.toString() == name)) {
        return;
    }
    box->setProperty(kToldName, name);
    if (!told.isValid() && !box->isVisible()) {
        return;
    }
    QAccessibleEvent named(box, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
}
} // namespace

void announce(QWidget* box)
{
    // A screen reader keeps the name it was last told: told only while shown, a message whose
    // words changed while hidden would show, and be spoken, under its last words.
    renamed(box);
    if (!box->isVisible()) {
        // It is spoken when it shows.
        return;
    }
    QAccessibleEvent shown(box, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void setSelected(QWidget* button, bool selected, bool exclusive)
{
    install();
    const QVariant before = button->property(kSelected);
    button->setProperty(kSelected, selected);
    button->setProperty(kSelectedExclusive, exclusive);
    if (before.isValid() && before.toBool() == selected) {
        return;
    }
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

namespace {
// Follows the ticks of a list's rows, each known by its key, and tells each that changed, also
// across the list made anew (a row ticked that a redraw rebuilt). A row that comes or goes is new
// to whoever reads it: nothing is told of it.
class TickTeller : public QObject {
public:
    TickTeller(QListView* list, int keyRole)
        : QObject(list), m_list(list), m_model(list->model()), m_root(list->rootIndex()),
          m_keyRole(keyRole)
    {
        QAbstractItemModel* model = list->model();
        if (!model) {
            return;
        }
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                    if (roles.isEmpty() || roles.contains(Qt::CheckStateRole)) {
                        follow(from.row(), to.row(), false);
                    }
                });
        // Rows that came, went or moved: the list read whole again.
        const auto readAgain = [this] { follow(0, rowCount() - 1, true); };
        connect(model, &QAbstractItemModel::modelReset, this, readAgain);
        connect(model, &QAbstractItemModel::rowsInserted, this, readAgain);
        connect(model, &QAbstractItemModel::rowsRemoved, this, readAgain);
        connect(model, &QAbstractItemModel::rowsMoved, this, readAgain);
        connect(model, &QAbstractItemModel::layoutChanged, this, readAgain);
        follow(0, rowCount() - 1, true);
    }

private:
    // Read through the model, never the view: a list's own model is cleared while the view is
    // being destroyed, and the reset it signals then comes when the view is no view any more.
    int rowCount() const { return m_model ? m_model->rowCount(m_root) : 0; }
    // Reads the ticks of the rows from `first` to `last`, telling each that changed; `whole`: the
    // rows read are all the list has.
    void follow(int first, int last, bool whole)
    {
        QHash<QString, bool> before = whole ? std::exchange(m_ticked, {}) : m_ticked;
        for (int row = std::max(first, 0); row <= last; ++row) {
            const QModelIndex index = m_model->index(row, 0, m_root);
            const QString key = index.data(m_keyRole).toString();
            const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            if (const auto known = before.constFind(key);
                known != before.cend() && *known != ticked) {
                tell(row);
            }
            m_ticked.insert(key, ticked);
        }
    }
    void tell(int row)
    {
        // A list's rows are its children in order.
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(m_list, changed);
        event.setChild(row);
        QAccessible::updateAccessibility(&event);
    }

    QListView* m_list;
    QPointer<QAbstractItemModel> m_model;
    QPersistentModelIndex m_root;
    int m_keyRole;
    QHash<QString, bool> m_ticked;
};
} // namespace

void tellTicks(QListView* list, int keyRole)
{
    install();
    new TickTeller(list, keyRole);
}

void setPressable(QWidget* widget, std::function<void()> press)
{
    install();
    PressHolder* holder = pressOf(widget);
    if (!holder) {
        holder = new PressHolder(widget);
        widget->setProperty(kPress, QVariant::fromValue<QObject*>(holder));
        // A reading made before (a name given first) is the plain widget's: it goes, and the
        // next one asked for is made as a button.
        QAccessibleInterface* before = QAccessible::queryAccessibleInterface(widget);
        if (before && !dynamic_cast<PressableAccessible*>(before)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(before));
        }
    }
    holder->press = std::move(press);
}

void setDecoration(QWidget* widget)
{
    install();
    widget->setProperty(kDecoration, true);
    QAccessibleInterface* before = QAccessible::queryAccessibleInterface(widget);
    if (before && !dynamic_cast<DecorationAccessible*>(before)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(before));
    }
}

void nameLists(QWidget* layer)
{
    const auto lists = layer->findChildren<QAbstractItemView*>();
    if (lists.isEmpty()) {
        return;
    }
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(layer);
    const QString title = read ? read->text(QAccessible::Name) : QString();
    for (QAbstractItemView* list : lists) {
        if (list->accessibleName().isEmpty() && !title.isEmpty()) {
            list->setAccessibleName(title);
        }
    }
}

void childrenChanged(QWidget* window)
{
    if (!window) {
        return;
    }
    QAccessibleEvent event(window, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

} // namespace KitAccessibility
