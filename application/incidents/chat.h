#pragma once

#include "incidents/chat_bubble.h"
#include "shell/app_services.h"
#include "ui/progress_button.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class AppSession;
class Banner;
class PaintedList;
class Poller;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;
template <typename Row> class PaintedRows;

// The Chat tab: the way into the general room, and a note on the incident rooms.
class ChatHomePage : public Screen {
    Q_OBJECT
public:
    explicit ChatHomePage(const AppServices& services, QWidget* parent = nullptr);

private:
    AppServices m_services;
};

// One chat room: the general room (incident id 0 or less) or an incident's room. Fetches the
// whole room every 3 seconds and reports the user online every 20; neither waits for nor skips
// a request of an earlier tick, and each fetch shows its list when it completes, unless a fetch
// started after it is shown already.
//
// The bubbles are painted, and only the ones in view cost anything: a room of any length shows
// its end at once, keeps its distance from its end while messages come (the newest stays in
// view, a reader scrolled up stays put), and a fetch that brings the messages already shown
// changes nothing and paints nothing. A long room's reply is read, sorted, made into bubbles and
// compared with those shown on a worker thread.
class ChatPage : public Screen {
    Q_OBJECT
public:
    ChatPage(const AppServices& services, qint64 incidentId, QWidget* parent = nullptr);
    ~ChatPage() override;

    qint64 incidentId() const { return m_incidentId; }

    // Never throws. `first`: the opening load, which shows the progress indicator;
    // `showSpinner`: clear the error view while it runs.
    QCoro::Task<void> load(bool first = false, bool showSpinner = true);
    QCoro::Task<void> send();
    QCoro::Task<void> presencePing();

    // The messages shown, oldest first, made from their bubbles: the room keeps no other copy.
    QList<ChatMessage> messages() const;
    const std::optional<QString>& error() const { return m_error; }
    bool isLoading() const { return m_loading; }
    bool isSending() const { return m_sending; }
    // The message being sent, and one whose send may or may not have reached the room, named
    // as what they are: neither is called unsent, nor named twice.
    QString unsavedWork() const override;
    QPlainTextEdit* composer() const { return m_composer; }
    ProgressButton* sendButton() const { return m_sendButton; }
    PaintedList* messageList() const { return m_list; }
    Poller* pollTimer() const { return m_pollTimer; }
    Poller* presenceTimer() const { return m_presenceTimer; }

private:
    QCoro::Task<void> markSeen(qint64 lastReadMessageId);
    void render();
    void renderSending();
    void scrollToBottomSoon();
    void fitComposer();
    // A message that was not sent, put back before what the field holds.
    bool takeUnsent(const QString& unsent);
    QWidget* buildRoom();
    bool canUseChatHere() const;
    // Once the room shows the message whose send got no answer, the field lets go of it and the
    // strip says it was sent after all.
    void settleUnsureSend();
    // How many of the user's own messages shown read `text`.
    qsizetype ownCopiesOf(const QString& text) const;

    AppServices m_services;
    AppSession& m_session;
    qint64 m_incidentId;
    bool m_loading = true;
    bool m_sending = false;
    // The words of the send under way: what the field held, and what went out.
    QString m_sendingAtSend;
    QString m_sendingText;
    // A send that went out and got no answer it could read: the room may hold the message. Its
    // words stay in the field until a read of the room shows one more copy of them than it showed
    // before the send.
    struct UnsureSend {
        QString atSend;
        QString text;
        qsizetype ownCopiesBefore = 0;
    };
    std::optional<UnsureSend> m_unsure;
    // The room's next read shows the user's own message just sent: it is brought into view even
    // when the user had scrolled up. A poll alone never moves the reader.
    bool m_showSent = false;
    std::optional<QString> m_error;
    // Messages of the last read left out because they could not be read.
    qsizetype m_unreadable = 0;
    // Fetches started, and the one whose outcome is shown: an older one ending later is dropped.
    quint64 m_fetchesStarted = 0;
    quint64 m_fetchShown = 0;

    Poller* m_pollTimer = nullptr;
    Poller* m_presenceTimer = nullptr;
    QStackedWidget* m_access = nullptr;
    QWidget* m_room = nullptr;
    QWidget* m_disabled = nullptr;
    QStackedWidget* m_area = nullptr;
    Banner* m_leftOutBanner = nullptr;
    // Why the last send failed, until the next send ends.
    Banner* m_sendFailure = nullptr;
    QWidget* m_loadingView = nullptr;
    QWidget* m_errorView = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_emptyView = nullptr;
    PaintedList* m_list = nullptr;
    // The bubbles of the whole room, oldest first: the one copy of its messages.
    PaintedRows<ChatBubbleRow>* m_bubbles = nullptr;
    QPlainTextEdit* m_composer = nullptr;
    ProgressButton* m_sendButton = nullptr;
    QStackedWidget* m_sendStack = nullptr;
};
