#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>

class QButtonGroup;
class QHBoxLayout;

// A rounded, checkable label: filled with a tint of the accent while selected.
class Chip : public QAbstractButton {
    Q_OBJECT
public:
    explicit Chip(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The text as drawn (text() has its '&' doubled, so that it marks no shortcut).
    QString label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
};

// A row of chips of which exactly one is selected. `selected` reports a user's choice only.
class ChoiceChipRow : public QWidget {
    Q_OBJECT
public:
    struct Choice {
        QString key;
        QString label;
    };

    explicit ChoiceChipRow(QWidget* parent = nullptr);

    void setChoices(const QList<Choice>& choices, const QString& selectedKey = {});
    // Does not emit `selected`.
    void setSelectedKey(const QString& key);
    QString selectedKey() const;
    Chip* chip(const QString& key) const;

Q_SIGNALS:
    void selected(const QString& key);

private:
    QList<Choice> m_choices;
    QList<Chip*> m_chips;
    QHBoxLayout* m_layout = nullptr;
    QButtonGroup* m_group = nullptr;
};
