#pragma once

// The world of a submit test: the screen fixture's fake backend and session, the submit
// endpoints pointed at it, scripted answers in place of the dialogs, and a few replies the
// submission needs.
#include "backend/api.h"
#include "submit/submit_controller.h"
#include "support/compressed.h"
#include "support/screen_fixture.h"

#include <QStringList>
#include <QTest>
#include <deque>

using namespace Qt::StringLiterals;

// Answers the controller's questions from queues and records what was asked and shown.
class ScriptedPrompts : public SubmitPrompts {
public:
    QStringList toasts;
    QStringList asked;     // titles of the dialogs, in order
    QStringList submitted; // texts of the submitted dialog
    QStringList addressTexts;
    QList<bool> addressCanUse;
    std::deque<AudioAnswer> audio;
    std::deque<FireAnswer> fire;
    std::deque<bool> noAgencies;
    std::deque<bool> duplicate;
    std::deque<AddressAnswer> address;
    std::deque<bool> leaveOut;
    QStringList leaveOutTexts;
    // What reached the user after the screen was gone, in order.
    QStringList elsewhere;
    bool valid = true;
    int audioPickerOpened = 0;
    int draftsSaved = 0;

    void toast(const QString& text) override { toasts.append(text); }
    QCoro::Task<AudioAnswer> askAudioRequired() override
    {
        asked.append(u"Audio Required"_s);
        co_return take(audio, AudioAnswer::None);
    }
    QCoro::Task<FireAnswer> askFireConfirmation(bool offerDraft) override
    {
        asked.append(offerDraft ? u"Confirm Fire (draft offered)"_s : u"Confirm Fire"_s);
        co_return take(fire, FireAnswer::Other);
    }
    QCoro::Task<bool> askNoAgencies() override
    {
        asked.append(u"No Responding Agencies"_s);
        co_return take(noAgencies, false);
    }
    bool validateForm() override { return valid; }
    QCoro::Task<> showSubmitted(QString text) override
    {
        asked.append(u"Incident Submitted!"_s);
        submitted.append(text);
        co_return;
    }
    QCoro::Task<bool> confirmDuplicate(QString info, QString text) override
    {
        asked.append(u"Possible Duplicate"_s);
        addressTexts.append(text + u"|"_s + info);
        co_return take(duplicate, false);
    }
    QCoro::Task<AddressAnswer> confirmAddress(QString text, bool canUse) override
    {
        asked.append(u"Verify Incident Location"_s);
        addressTexts.append(text);
        addressCanUse.append(canUse);
        co_return take(address, AddressAnswer::BackToEdit);
    }
    QCoro::Task<bool> confirmLeaveOutUnresolved(QString text) override
    {
        asked.append(u"Draft Entries Not Found"_s);
        leaveOutTexts.append(text);
        co_return take(leaveOut, false);
    }
    // The prompts outlive the controller in these tests, as the window outlives a screen.
    std::function<void(const QString&)> outcomeElsewhere() override
    {
        return [this](const QString& text) { elsewhere.append(text); };
    }
    void openAudioPicker() override { ++audioPickerOpened; }
    void saveDraft() override { ++draftsSaved; }

private:
    template <typename T> static T take(std::deque<T>& queue, T fallback)
    {
        if (queue.empty()) {
            return fallback;
        }
        auto v = queue.front();
        queue.pop_front();
        return v;
    }
};

class SubmitWorld : public ScreenFixture {
public:
    // What the submit controllers are handed from this world; a test that drives time sets
    // world.scheduler first.
    SubmitEnv env() const
    {
        return {*world.session, *world.prefs, *world.scheduler, world.location};
    }

    static QString path(const char* file) { return u"/v2/"_s + QString::fromLatin1(file); }

    static nlohmann::ordered_json profile(qint64 id, int level, const char* realname = "")
    {
        return {{"success", true},
                {"user",
                 {{"id", id}, {"login", "fresh"}, {"realname", realname}, {"userlevel", level}}}};
    }

    // Signed in as the user, the account check agreeing, and the types MVA (1) and
    // Working Fire (2).
    void signInDispatcher(int level, qint64 id = 40)
    {
        signIn(user(level, id), u"tok-123"_s);
        backend.onJson("GET", path("account_profile_get.php"), profile(id, level));
        backend.onJson(
            "GET", path("incident_types.php"),
            {{"types", {{{"id", 1}, {"name", "MVA"}}, {{"id", 2}, {"name", "Working Fire"}}}}});
    }

    // Erie's county-wide agency list holds this one fire department, of Erie Comm.
    void serveErieFireDepartment(const char* name, const char* code)
    {
        backend.onJson("GET", path("agency_departments.php"),
                       {{"success", true},
                        {"departments",
                         {{{"dept_name", name},
                           {"dept_code", code},
                           {"county_name", "Erie"},
                           {"dispatch_center", "Erie Comm"}}}}});
    }

    // A form that passes every check: home state, a type, city, details, a call chosen.
    static void fill(SubmitController& c, qint64 typeId = 1)
    {
        c.location().setStreet(u" 12 Main St"_s);
        c.location().setCity(u"Mason"_s);
        c.setDetails(u"Two cars, one on its roof"_s);
        c.types().selectType(typeId);
    }

    QList<RecordedRequest> submissions() const
    {
        return backend.requestsTo(path("incident_submit.php"));
    }

    // Answers with a 2xx status to a record that was sent, whose body cannot be read: cut short
    // (compressed or not), compressed though not asked to be, or broken JSON of the right length.
    // The compressed ones start with the whole answer: decoded, a cut one read as complete.
    static QList<std::pair<const char*, ScriptedReply>>
    unreadableAnswers(const nlohmann::ordered_json& whole)
    {
        // Letters and blanks in no pattern, so that compressed they stay long: the answer with a
        // long note, and the answer followed by blanks.
        quint32 seed = 7;
        const auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 16;
        };
        auto noted = whole;
        std::string note;
        for (int i = 0; i < 1400; ++i) {
            note += char('a' + next() % 26);
        }
        noted["note"] = note;
        const auto plain = QByteArray::fromStdString(noted.dump());
        QByteArray padded = QByteArray::fromStdString(whole.dump());
        for (int i = 0; i < 8000; ++i) {
            padded += " \t\r\n"[next() % 4];
        }
        const auto packed = Compressed::gzip(padded);
        const auto compressed = [](const QByteArray& body, const char* coding) {
            auto r = ScriptedReply::text(body, 200, "application/json");
            r.headers.append({QByteArray("Content-Encoding"), QByteArray(coding)});
            return r;
        };
        auto announced = compressed(packed.left(439), "gzip");
        announced.announcedLength = 1439;
        ScriptedReply chunked;
        chunked.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n" +
                      QByteArray::number(plain.size() / 2, 16) + "\r\n" +
                      plain.left(plain.size() / 2) + "\r\n";
        return {
            {"gzip announced at 1,439 bytes, 439 sent", announced},
            {"half a gzip stream, its length right",
             compressed(packed.left(packed.size() / 2), "gzip")},
            {"a whole gzip stream", compressed(packed, "gzip")},
            {"brotli cut short", compressed(QByteArray("\x1b\x8f\x04\x00\x04", 5), "br")},
            {"zstd cut short", compressed(QByteArray("\x28\xb5\x2f\xfd\x04\x58", 6), "zstd")},
            {"half the JSON, its length right",
             ScriptedReply::text(plain.left(plain.size() / 2), 200, "application/json")},
            {"chunked JSON cut off before its last chunk", chunked},
            {"empty", ScriptedReply::text({}, 200, "application/json")},
        };
    }
};

// A controller test on the hand-driven scheduler: the world, the prompts the controller asks,
// and the controller once started. init() and cleanup() call the set-up and tear-down.
class SubmitControllerTest : public QObject {
protected:
    void setUpController()
    {
        w = std::make_unique<SubmitWorld>();
        time = std::make_unique<ManualScheduler>();
        w->world.scheduler = time.get();
        prompts = std::make_unique<ScriptedPrompts>();
    }
    void tearDownController()
    {
        Api::setTimeoutScaleForTest(1.0);
        c.reset();
        prompts.reset();
        time.reset();
        w.reset();
    }

    std::unique_ptr<SubmitWorld> w;
    std::unique_ptr<ManualScheduler> time;
    std::unique_ptr<ScriptedPrompts> prompts;
    std::unique_ptr<SubmitController> c;

    // A controller started for the signed-in user, its types loaded.
    void startController(int level = 3, qint64 id = 40)
    {
        w->signInDispatcher(level, id);
        c = std::make_unique<SubmitController>(ScreenFixture::user(level, id), w->env(),
                                               prompts.get());
        c->start(std::nullopt);
        QTRY_VERIFY(!c->form().types.loading && !c->form().types.types.isEmpty());
    }
};
