#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// Messages that did not reach the server after the screen they were written on was left, kept
// by the place they belong to (a chat room) until a screen of that place takes them back. One
// for the program, handed to the screens through the world; held in memory only.
class Outbox : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Keeps a message of `place`, on a line after any kept there before.
    void keep(const QString& place, const QString& text);
    // What `place` kept, which it then keeps no more; empty when nothing.
    QString take(const QString& place);

Q_SIGNALS:
    // `place` keeps something now; a screen of that place showing may take it.
    void kept(const QString& place);

private:
    QHash<QString, QString> m_kept;
};
