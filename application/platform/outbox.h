#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// Messages that did not reach the server after the screen they were written on was left, kept
// by the place they belong to (a chat room) until a screen of that place takes them back. One
// for the program, handed to the screens through the world; held in memory only.
//
// What a user wrote belongs to the session it was written in: it is kept only while that
// session is the one signed in, given back only to it, and gone when it ends, so it never
// reaches the next user's screen or requests.
class Outbox : public QObject {
    Q_OBJECT
public:
    // At most this many places keep something, each at most this many characters: what is
    // beyond would not be read again in a message field.
    static constexpr qsizetype kMaxPlaces = 16;
    static constexpr qsizetype kMaxLength = 16384;

    // `owner` names the session signed in now (empty when none); two sessions never share a
    // name.
    explicit Outbox(std::function<QString()> owner, QObject* parent = nullptr);

    // The session whose words are written now; a screen takes it when its message goes out.
    QString owner() const;
    // Keeps a message `owner` wrote for `place`, on a line after any kept there before. False,
    // with nothing kept, when that session is no longer the one signed in, or when the place
    // or the outbox has no room left for it. `what` names the work in one sentence for the
    // questions asked before it would go (closing the window, logging out).
    bool keep(const QString& owner, const QString& place, const QString& text,
              const QString& what = {});
    // Tells a place that something happened to it (a save ended after its screen was left),
    // with no words of the user's: such notes never take the room kept for typed work, and
    // the oldest go first when there are many.
    void note(const QString& owner, const QString& place);
    // One sentence per place that keeps typed work for the session signed in now.
    QStringList keptWork();
    // What `place` kept for the session signed in now, which it then keeps no more; empty when
    // nothing.
    QString take(const QString& place);
    // Everything kept goes: the session that wrote it ended.
    void clear();

Q_SIGNALS:
    // `place` keeps something for the session signed in now; a screen of that place showing
    // may take it.
    void kept(const QString& place);

private:
    // Forgets what a session that is no longer signed in left.
    void forgetEndedSession();

    std::function<QString()> m_owner;
    QString m_heldFor;
    QHash<QString, QString> m_kept;
    QHash<QString, QString> m_named;
    QStringList m_notes;
};
