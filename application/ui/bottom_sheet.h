#pragma once

#include "ui/modal_overlay.h"

class QPainter;
class QVBoxLayout;

// A sheet rising from the bottom of the window, over a dimmed page. Its height is either its
// content's (up to a share of the window) or a fixed share of the window. The drag handle at
// the top closes a dismissible sheet when it is dragged down far enough. The content may change
// while the sheet is open: a sheet sized by its content keeps the top edge it was first drawn
// with, growing only when the content no longer fits.
class BottomSheet : public ModalOverlay {
    Q_OBJECT
public:
    struct Height {
        enum class Kind { Content, Fraction } kind = Kind::Content;
        double fraction = 0.9; // the share for Fraction, the cap for Content

        static Height content(double maxFraction = 0.9) { return {Kind::Content, maxFraction}; }
        static Height share(double fraction) { return {Kind::Fraction, fraction}; }
    };

    explicit BottomSheet(QWidget* context, Height height = Height::content());

    // The sheet takes ownership of the content.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    void setHeight(Height height);
    // Re-fits the sheet to its content after a change the layout cannot see.
    void refit() { relayout(); }

protected:
    QRect surfaceGeometry(const QRect& area) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintSurface(QPainter& painter) const;

    QWidget* m_handle = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    Height m_height;
    // Where the sheet was last placed: its height, in the layer's rectangle of then.
    mutable QRect m_placedIn;
    mutable int m_placedHeight = 0;
    bool m_drawn = false;
    int m_dragOffset = 0;
    int m_dragStartY = -1;
};
