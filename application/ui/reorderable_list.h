#pragma once

#include <QListWidget>
#include <QStringList>

// A list the user puts in order by dragging a row, or with Alt+Up / Alt+Down on the current
// row. Every row has a stable key; each move is reported as (from, to) and as the new key order.
class ReorderableList : public QListWidget {
    Q_OBJECT
public:
    explicit ReorderableList(QWidget* parent = nullptr);

    void addRow(const QString& key, const QString& label);
    void setRows(const QList<std::pair<QString, QString>>& keyAndLabel);
    QStringList keys() const;
    // Moves a row; false when an index is out of range or nothing moves.
    bool moveRow(int from, int to);

Q_SIGNALS:
    void moved(int from, int to);
    void orderChanged(const QStringList& keys);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
