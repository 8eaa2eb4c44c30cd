#pragma once

#include "ui/async_result.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

// A modal layer over the whole window: a dimmed scrim and one surface (a dialog card, a bottom
// sheet). It ends once, with a result; a dismissible layer also ends with an empty QVariant on a
// tap outside the surface or on Escape. Destroying it (the window closing) ends it empty too.
// The layer deletes itself after it has ended.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    // Covers the window of `context`.
    explicit ModalOverlay(QWidget* context);
    ~ModalOverlay() override;

    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    bool isDismissible() const { return m_dismissible; }

    // Shows the layer and waits for its result. Do not touch the layer after awaiting it.
    QCoro::Task<QVariant> exec();
    // Shows the layer without waiting (the result is still delivered to `finished`).
    void open();
    // Ends the layer with the result.
    void finish(QVariant result = {});
    bool isFinished() const { return m_result.isDone(); }

    // The surface inside the layer; subclasses fill it.
    QWidget* surface() const { return m_surface; }

Q_SIGNALS:
    void finished(const QVariant& result);

protected:
    // Where the surface goes inside the layer's rectangle.
    virtual QRect surfaceGeometry(const QRect& area) const = 0;
    void relayout();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;

private:
    void focusFirst();

    QWidget* m_surface = nullptr;
    QPointer<QWidget> m_previousFocus;
    AsyncResult m_result;
    bool m_dismissible = true;
};
