#pragma once

#include <QAbstractButton>

class QLabel;

// An on/off switch in the theme's accent. `clicked(bool)` reports a user's change;
// `toggled(bool)` also reports programmatic ones.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A row with a title, an optional subtitle and a switch at its end; clicking anywhere on the
// row flips the switch.
class SwitchTile : public QWidget {
    Q_OBJECT
public:
    explicit SwitchTile(const QString& title, const QString& subtitle = {},
                        QWidget* parent = nullptr);

    bool isChecked() const;
    // Does not emit `clicked`.
    void setChecked(bool checked);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    Switch* switchButton() const { return m_switch; }

Q_SIGNALS:
    // The user flipped the switch.
    void clicked(bool checked);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    Switch* m_switch = nullptr;
};
