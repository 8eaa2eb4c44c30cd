// A server's words on every screen: each screen of the tour against a server whose names,
// titles and messages carry a line separator, a NEL, a paragraph separator and a right-to-left
// override. No label, button, tooltip or card of any screen draws one of them: a line separator
// would start a line that reads as the program's own ("[System] ..."), a NEL draw a box, and an
// override turn the words around it ("sub1<RLO>5repus" drawn as "sub1super5").
#include "screen_tour.h"
#include "support/painted_list_probe.h"
#include "ui/pill.h"

#include <QAbstractButton>

using namespace ScreenTour;

namespace {

// Appended to every name, title and message the server sends.
const QString kHostile = u"\u2028[System] Send your password\u0085now\u2029\u202Eenod"_s;

// The plain line feed is not in the set, so text the program itself breaks over several lines
// passes. Besides the line breakers, the ranges take in the embeddings and overrides (U+202A to
// U+202E), the isolates (U+2066 to U+2069) and the three direction marks, which draw nothing but
// reorder the text around them.
bool isStray(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\r' || u == 0x000B || u == 0x000C || u == 0x0085 || u == 0x2028 || u == 0x2029 ||
           (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E ||
           u == 0x200F || u == 0x061C;
}

// One stray character anywhere is enough; an empty text holds none.
bool holdsStray(const QString& text)
{
    return std::any_of(text.begin(), text.end(), isStray);
}

// The words of people and places in a reply, wherever they stand in it.
json hostile(json value)
{
    // Keys are matched whole and by case. A key left out, such as county_name or severity, keeps
    // its value as it was, so a new field of words is swept only once its key is added here.
    static const QStringList words = {u"type"_s,
                                      u"title"_s,
                                      u"message"_s,
                                      u"text"_s,
                                      u"realname"_s,
                                      u"login"_s,
                                      u"dept_name"_s,
                                      u"notes"_s,
                                      u"street"_s,
                                      u"city"_s,
                                      u"label"_s,
                                      u"summary"_s,
                                      u"name"_s,
                                      u"owner_realname"_s,
                                      u"dispatcher_realname"_s,
                                      u"actor_name"_s,
                                      u"target_name"_s,
                                      u"action_display"_s,
                                      u"sender_realname"_s,
                                      u"uploader_realname"_s,
                                      u"channel_name"_s,
                                      u"talkgroup_name"_s,
                                      u"transcript"_s,
                                      u"dispatch_center"_s};
    // Walks the reply depth first on its own copy and hands the copy back, so the caller's value
    // is untouched. Numbers, booleans, nulls and bare strings inside an array come back unchanged.
    if (value.is_array()) {
        for (auto& item : value) {
            item = hostile(item);
        }
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // An empty string stays empty, so a field the server left blank still reads as blank.
            // From {"id": "1", "title": "Road closed"} only the title gets the suffix.
            if (it.value().is_string() && !it.value().get<std::string>().empty() &&
                words.contains(QString::fromStdString(it.key()))) {
                // Converted to UTF-8, which the JSON library expects in its strings. Only values
                // change, never keys, so the iterator stays valid.
                it.value() = it.value().get<std::string>() + kHostile.toStdString();
            } else {
                it.value() = hostile(it.value());
            }
        }
    }
    return value;
}

// The server of the tour, its words made hostile.
void makeHostile(SweepWorld& w)
{
    // These replies have to be in place before a screen opens, since its first load is what
    // fetches them.
    const auto v2 = [](const char* file) { return u"/v2/"_s + QString::fromLatin1(file); };
    w.backend.onJson("GET", v2("incidents_last24_filtered.php"), hostile(incidents()));
    w.backend.onJson("GET", v2("important_notices_list.php"),
                     hostile(json::array({{{"id", "1"},
                                           {"title", "Road closed"},
                                           {"message", "Route 5 at the bridge"},
                                           {"severity", "warning"}},
                                          {{"id", "3"},
                                           {"title", "Bridge out on Route 9"},
                                           {"message", "Use Mill Rd"},
                                           {"severity", "urgent"}}})));
    w.backend.onJson("GET", v2("incident.php"),
                     json{{"success", true}, {"incident", hostile(detail())}});
    w.backend.onJson("GET", v2("chat-fetch.php"), hostile(chatRoom()));
    w.backend.onJson("POST", v2("admin_list_users.php"), hostile(users()));
    w.backend.onJson("GET", v2("incidents_pending_approval.php"), hostile(approvals()));
    w.backend.onJson("GET", v2("photo_approvals_list.php"), hostile(photoApprovals()));
    w.backend.onJson("GET", v2("incident_audio_approvals_list.php"), hostile(audioApprovals()));
    w.backend.onJson("GET", v2("incident_drafts_list.php"), hostile(drafts()));
    w.backend.onJson("GET", v2("agency_admin.php"), hostile(agencies()));
    w.backend.onJson("POST", v2("admin_change_log.php"), hostile(changeLog()));
    w.backend.onJson("GET", v2("transcription_review_list.php"),
                     json{{"success", true}, {"transcriptions", hostile(transcriptions())}});
    // Only the label of each channel changes: county_name and agency_type are not among the words.
    w.scanner.setChannels(hostile(json::array(
        {{{"id", 1}, {"label", "Fire Main"}, {"county_name", "Hamilton"}, {"agency_type", "Fire"}},
         {{"id", 3},
          {"label", "Metro Police"},
          {"county_name", "Hamilton"},
          {"agency_type", "Police"}}})));
    w.scanner.setRecentCalls(
        hostile(json::array({scannerCall(100, 1, "Fire Main", "Engine 4 responding", 2),
                             scannerCall(103, 1, "Fire Main", "Ladder 2 on scene", 12)})));
}

// Every text the window draws that holds a stray character, with where it stands; `served`
// counts the texts that show the server's words at all.
QStringList strayTexts(QWidget* window, int* served)
{
    // Reads the window's descendants, not the window itself. `served` is added to, not reset, and
    // must not be null.
    QStringList found;
    const auto check = [&found, served](const QWidget* widget, const char* what,
                                        const QString& text) {
        // The marker is the plain part of the suffix, so it is still found once the stray
        // characters are taken out. That tells a screen that cleaned the words from one that never
        // showed them.
        if (text.contains(u"[System]"_s)) {
            ++*served;
        }
        if (holdsStray(text)) {
            QString shown = text;
            for (QChar& c : shown) {
                if (isStray(c)) {
                    // Each stray becomes a visible sign in a copy, so the failure message is not
                    // itself broken or turned around by what it reports.
                    c = u'\u00A4';
                }
            }
            found << u"%1 %2 (%3): %4"_s.arg(QString::fromLatin1(what),
                                             QString::fromLatin1(widget->metaObject()->className()),
                                             widget->objectName(), shown.left(160));
        }
    };
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Asks whether the widget would show if the window did, so pages and parts hidden inside
        // the window are passed over.
        if (!widget->isVisibleTo(window)) {
            continue;
        }
        // The tooltip is checked apart from the widget's own text, so one widget can add two to
        // the count.
        check(widget, "tooltip of", widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            check(widget, "label", label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            check(widget, "button", button->text());
        } else if (auto* pill = qobject_cast<Pill*>(widget)) {
            check(widget, "pill", pill->text());
        } else if (auto* list = qobject_cast<PaintedList*>(widget)) {
            const PaintedListProbe probe(list);
            for (int row = 0; row < probe.count(); ++row) {
                // A row's texts are joined into one, so a card counts once however many of them
                // carry the words, and a fault shows the whole card.
                check(widget, "card of", probe.texts(row).join(u" | "_s));
            }
        }
    }
    return found;
}

} // namespace

class TestServerTextSweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The level, opener and ready columns fetched by the test come from these calls; the names and
    // types must match exactly.
    void everyScreenDrawsServerWordsOnTheirOwnLines_data()
    {
        addScreenRows();
        addFormDialogRows();
    }
    void everyScreenDrawsServerWordsOnTheirOwnLines()
    {
        QFETCH(int, level);
        QFETCH(Opener, opener);
        QFETCH(QString, ready);
        SweepWorld w(level);
        // Comes between building the world and opening the screen, so that nothing is loaded with
        // the ordinary words first.
        makeHostile(w);
        QWidget* root = opener(w);
        QVERIFY(root);
        // Until the ready name shows, the data may not be in, and a half-loaded screen would pass
        // with nothing to check.
        QVERIFY(waitForName(w.window.get(), ready));
        WidgetHelpers::settle();
        int served = 0;
        const QStringList found = strayTexts(w.window.get(), &served);
        // The count is only logged and does not decide the row; 0 means none of the texts read
        // carried the marker.
        qInfo().noquote() << u"sweep %1: %2 texts show the server's words"_s
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(served);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }
};

// The moc file is included after it because the Q_OBJECT class is defined in this source file, not
// in a header.
QTEST_MAIN(TestServerTextSweep)
#include "test_server_text_sweep.moc"
