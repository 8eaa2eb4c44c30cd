#pragma once

#include "ui/icon_font.h"

#include <QFrame>
#include <initializer_list>

class BannerRoom;
class ClampedLabel;
class QBoxLayout;
class IconLabel;

// A message strip: an icon and plain text in the colour of its kind. The icon sits on a solid
// disc of that colour, its glyph in black or white (whichever reads better on it), so it stays
// visible whatever the tinted box lies on.
//
// A banner keeps its room from its making, shown or hidden, one line of text or kMaxLines: a
// message that appears, changes or goes never moves the controls around it, so that a second
// click lands where the first one was aimed. The room is a compact strip in the column's own
// width, so that an empty one reads as the page's spacing rather than a hole.
class Banner : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Error, Warning, Success, Info };

    explicit Banner(Kind kind, const QString& text = {}, QWidget* parent = nullptr);

    void setKind(Kind kind);
    Kind kind() const { return m_kind; }
    // The whole text; the banner draws at most kMaxLines lines of it, the rest in its tooltip.
    void setText(const QString& text);
    QString text() const;
    static constexpr int kMaxLines = 2;
    // The colour of a kind, also used for its border and the icon's disc.
    static QColor colorFor(Kind kind);
    static Icon iconFor(Kind kind);
    IconLabel* iconLabel() const { return m_icon; }
    // Keeps the room of kMaxLines lines, shown or hidden (the default). Switched off only where
    // nothing lies below the banner to be moved (a strip at the very end of a page or a list's
    // footer): there it takes the room of its text, and none while hidden.
    void setKeepsRoom(bool keeps);
    // Banners of one place (a page's error and its message) in one room, added to `layout`:
    // one strip is kept for them all, not one each, and it shows the gravest of those the page
    // shows (an error before a warning before the rest; the later of two alike); the others
    // come back as it goes. Returns the room.
    static QWidget* addSharingRoom(QBoxLayout* layout, std::initializer_list<Banner*> banners);

    // Whether the page shows it; in a shared room a graver one may stand in its place meanwhile.
    void setVisible(bool visible) override;
    // What it says is the outcome of the action `of` (a snack bar's key, see SnackBar::tell):
    // once it shows words, the window's snack bars of that action go, so that the outcome is
    // told once, here, where it is about.
    void setOutcomeOf(const QString& of);

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    void keepRoom();
    void takeOutcome();

    Kind m_kind;
    IconLabel* m_icon = nullptr;
    ClampedLabel* m_label = nullptr;
    bool m_keepsRoom = true;
    friend class BannerRoom;
    BannerRoom* m_room = nullptr;
    bool m_shownByPage = false;
    quint64 m_shownAt = 0;
    QString m_of;
};
