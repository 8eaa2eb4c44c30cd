// The backend of the end-to-end run: the fake backend on a fixed loopback port, with a
// dispatcher and a super administrator account, the deployment catalogue and the few public
// endpoints the start-up reads. Every request is appended to a log ("METHOD path token=yes|no"), so
// the test can tell a sign-in from a restored session without reading the program's insides.
// At start it prints its accounts ("account login: ... password: ..."), every secret it hands out
// ("secret: ..."), and then "listening on".
//
// With "--slow-catalogue MS" the catalogue answers only after that many milliseconds, and
// names its holder "Late Loopback Alerting LLC", so the test sees when the late answer is
// taken in.
//
// A suite can make any route slow or failing while the program runs, through the "/e2e/..."
// control routes (a route held until the suite answers it, or refused with "Database
// unavailable"), and so see the program on a bad day.
#include "support/fake_backend.h"
#include "ui/tile_math.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <numbers>
#include <vector>

namespace {
using ojson = nlohmann::ordered_json;

// The accounts a suite signs in with: a level-2 dispatcher (who also has the scanner) and a
// level-5 super administrator with an administration token. Each has a session token of its own,
// so the log and the routes can tell whose request came in.
struct Account {
    const char* login;
    const char* password;
    const char* token;
    ojson user;
};

const std::vector<Account>& accounts()
{
    static const std::vector<Account> all{
        {"e2e.dispatcher", "correct horse 42", "e2e-session-token",
         ojson{{"id", 57},
               {"login", "e2e.dispatcher"},
               {"userlevel", 2},
               {"realname", "Eve Dispatcher"},
               {"email", "eve@example.net"}}},
        {"e2e.super", "correct horse 43", "e2e-super-token",
         ojson{{"id", 58},
               {"login", "e2e.super"},
               {"userlevel", 5},
               {"realname", "Sam Super"},
               {"email", "sam@example.net"},
               {"admin_token", "e2e-admin-token"}}},
    };
    return all;
}

// The account whose session token the request carries (query "token=" or the token header).
const Account* accountOf(const RecordedRequest& r)
{
    for (const Account& a : accounts()) {
        const QByteArray token(a.token);
        for (const QByteArray& field : r.rawQuery.split('&')) {
            if (field == "token=" + token) {
                return &a;
            }
        }
        if (r.header("X-Auth-Token") == token) {
            return &a;
        }
    }
    return nullptr;
}

QByteArray splashPhoto()
{
    QImage image(960, 600, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 960, 600);
    g.setColorAt(0, QColor(0x1e, 0x3a, 0x5f));
    g.setColorAt(1, QColor(0xc6, 0x5d, 0x1e));
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(255, 255, 255, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(700, 180), 120, 120);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 &&
        !(args.size() == 5 && args.at(3) == QStringLiteral("--slow-catalogue"))) {
        std::fprintf(stderr, "usage: fake_backend_server PORT REQUEST_LOG [--slow-catalogue MS]\n");
        return 2;
    }
    const int catalogueDelayMs = args.size() == 5 ? args.at(4).toInt() : 0;
    const quint16 port = quint16(args.at(1).toUInt());
    QFile log(args.at(2));
    if (!log.open(QIODevice::Append | QIODevice::Text)) {
        std::fprintf(stderr, "cannot open the request log\n");
        return 2;
    }

    FakeBackend backend;
    if (!backend.listenOn(port)) {
        std::fprintf(stderr, "port %u is taken\n", unsigned(port));
        return 3;
    }
    // NELVO_E2E_KEEP_ALIVE_MS: the server keeps connections open between requests, as HTTP/1.1
    // servers do, and closes one idle that long (0: never); a request asking for its connection
    // to close has it closed after the reply, without the reply saying so.
    if (const QByteArray keep = qgetenv("NELVO_E2E_KEEP_ALIVE_MS"); !keep.isEmpty()) {
        backend.keepConnectionsAlive(keep.toInt());
    }
    const QString origin = backend.origin();
    // Another port of the same host: a server the scanner service's key must never reach.
    FakeBackend elsewhere;
    const std::string api = (origin + QStringLiteral("/v2")).toStdString();

    // A server on a bad day, switched per route while the program runs (the control routes
    // below): a held route's replies wait until the suite answers them, so that it sees what the
    // program does meanwhile; a refused route answers with the database's failure.
    struct BadDay {
        QSet<QString> held;
        QHash<QString, int> refused;
    };
    auto badDay = std::make_shared<BadDay>();

    // Every reply goes through one handler per route so that each request is logged first.
    auto route = [&](const QByteArray& method, const QString& path,
                     std::function<ScriptedReply(const RecordedRequest&)> reply) {
        backend.onHandler(
            method, path, [&log, &backend, badDay, method, path, reply](const RecordedRequest& r) {
                const bool withToken =
                    r.rawQuery.contains("token=") || !r.header("X-Auth-Token").isEmpty();
                QTextStream line(&log);
                line << method << ' ' << path << " token=" << (withToken ? "yes" : "no");
                // Which incident a detail page asked for.
                for (const QByteArray& field : r.rawQuery.split('&')) {
                    if (field.startsWith("id=")) {
                        line << ' ' << field;
                    }
                }
                line << '\n';
                // Written out now, so that the request's line comes before what its reply logs.
                line.flush();
                log.flush();
                ScriptedReply answer = reply(r);
                if (const auto refusal = badDay->refused.constFind(path);
                    refusal != badDay->refused.cend()) {
                    answer = ScriptedReply::json(
                        ojson{{"success", false}, {"error", "Database unavailable"}}, *refusal);
                }
                if (badDay->held.contains(path)) {
                    answer.heldBy = backend.heldReplies();
                }
                return answer;
            });
    };
    // The control routes: "POST /e2e/hold?path=P", "POST /e2e/refuse?path=P[&status=N]" (500
    // when not given), "POST /e2e/normal?path=P", and "POST /e2e/answer", which sends the held
    // replies waiting so far. Each logs what it did.
    const auto control = [&](const char* what, auto apply) {
        backend.onHandler("POST", QStringLiteral("/e2e/") + QLatin1String(what),
                          [&log, apply, what](const RecordedRequest& r) {
                              const QUrlQuery query(QString::fromUtf8(r.rawQuery));
                              const QString done = apply(query);
                              QTextStream(&log) << "e2e " << what << ": " << done << '\n';
                              log.flush();
                              return ScriptedReply::json(ojson{{"ok", true}});
                          });
    };
    control("hold", [badDay](const QUrlQuery& q) {
        const QString path = q.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        badDay->held.insert(path);
        return path;
    });
    control("refuse", [badDay](const QUrlQuery& q) {
        const QString path = q.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        const int status = q.queryItemValue(QStringLiteral("status")).toInt();
        badDay->refused.insert(path, status > 0 ? status : 500);
        return path;
    });
    control("normal", [badDay](const QUrlQuery& q) {
        const QString path = q.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        badDay->held.remove(path);
        badDay->refused.remove(path);
        return path;
    });
    control("answer",
            [&backend](const QUrlQuery&) { return QString::number(backend.answerHeld()); });

    // The catalogue names the scanner service (under /scanner here) and its key, as the real
    // one does; the scanner block below refuses requests without that key.
    const std::string scannerBase = (origin + QStringLiteral("/scanner")).toStdString();
    const QString scannerKey = QStringLiteral("0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e");
    route("GET", QStringLiteral("/v2/deployment_servers.php"),
          [api, scannerBase, scannerKey, catalogueDelayMs](const RecordedRequest&) {
              const char* holder =
                  catalogueDelayMs > 0 ? "Late Loopback Alerting LLC" : "Loopback Alerting LLC";
              auto reply = ScriptedReply::json(ojson{
                  {"deployments", ojson::array({ojson{{"id", "quarnalerts"},
                                                      {"organizationName", holder},
                                                      {"shortCode", "QUARN"},
                                                      {"autoSelectByDefault", true},
                                                      {"apiBaseURLString", api},
                                                      {"scannerBaseURLString", scannerBase},
                                                      {"scannerAPIKey", scannerKey.toStdString()},
                                                      {"databaseReference", "NELVO.E2E"}}})}});
              reply.delayMs = catalogueDelayMs;
              return reply;
          });
    route("POST", QStringLiteral("/v2/login_mobile.php"), [](const RecordedRequest& r) {
        const auto body = r.json();
        for (const Account& a : accounts()) {
            if (body.is_object() && body.value("login", "") == a.login &&
                body.value("password", "") == a.password) {
                return ScriptedReply::json(
                    ojson{{"success", true}, {"token", a.token}, {"user", a.user}});
            }
        }
        return ScriptedReply::json(ojson{{"success", false}, {"message", "Invalid login."}}, 401);
    });
    route("GET", QStringLiteral("/v2/auth_me.php"), [](const RecordedRequest& r) {
        const Account* a = accountOf(r);
        if (!a) {
            return ScriptedReply::json(ojson{{"success", false}, {"error", "Unauthorized"}}, 401);
        }
        return ScriptedReply::json(ojson{{"success", true}, {"user", a->user}});
    });
    route("GET", QStringLiteral("/v2/system_settings_get.php"), [](const RecordedRequest&) {
        return ScriptedReply::json(
            ojson{{"success", true},
                  {"settings", ojson{{"chat_enabled", 1}, {"pager_alerts_enabled", 1}}}});
    });
    const std::string photo = (origin + QStringLiteral("/photos/splash.png")).toStdString();
    route("GET", QStringLiteral("/v2/welcome_content.php"), [photo](const RecordedRequest&) {
        return ScriptedReply::json(ojson{{"success", true},
                                         {"greeting", "Good evening"},
                                         {"splash_photo_urls", ojson::array({photo})}});
    });
    const QByteArray png = splashPhoto();
    route("GET", QStringLiteral("/photos/splash.png"), [png](const RecordedRequest&) {
        ScriptedReply reply;
        reply.headers = {{"Content-Type", "image/png"}};
        reply.body = png;
        return reply;
    });

    // Three incidents of the last hours, sent oldest first, so that the feed's order is its own.
    const auto incidentAt = [](int id, const char* type, qint64 minutesAgo) {
        const QString time = QDateTime::currentDateTime()
                                 .addSecs(-60 * minutesAgo)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return ojson{{"id", id},
                     {"type", type},
                     {"time", time.toStdString()},
                     {"street", "12 Elm St"},
                     {"city", "Ashford"},
                     {"county", "Wyndham"},
                     {"notes", "Units on scene"}};
    };
    ojson incidents =
        ojson::array({incidentAt(201, "Brush Fire", 180), incidentAt(203, "Structure Fire", 10),
                      incidentAt(202, "Motor Vehicle Accident", 60)});

    // The map: the incidents a few streets apart, and plain green tiles for the cameras the Map
    // tab takes (its start and the fit around these incidents), each request logged with the
    // User-Agent it came with.
    {
        const double places[][2] = {{42.91, -78.76}, {42.90, -78.74}, {42.89, -78.75}};
        for (std::size_t i = 0; i < incidents.size(); ++i) {
            incidents[i]["lat"] = places[i][0];
            incidents[i]["lon"] = places[i][1];
        }
        QImage image(TileMath::kTileSize, TileMath::kTileSize, QImage::Format_RGB32);
        image.fill(QColor(0x9C, 0xCC, 0x65));
        QByteArray tilePng;
        QBuffer buffer(&tilePng);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const TileMath::LatLng centre{42.9, -78.75};
        for (const double zoom : {8.8, 12.5}) {
            for (const TileMath::TileId& tile :
                 TileMath::tilesCovering(centre, zoom, QSizeF(4000, 2000))) {
                const QString path =
                    QStringLiteral("/tiles/%1/%2/%3.png").arg(tile.z).arg(tile.x).arg(tile.y);
                route("GET", path, [&log, tilePng](const RecordedRequest& r) {
                    QTextStream(&log) << "tile-ua " << r.header("User-Agent") << '\n';
                    log.flush();
                    ScriptedReply reply;
                    reply.headers = {{"Content-Type", "image/png"},
                                     {"Cache-Control", "max-age=600"}};
                    reply.body = tilePng;
                    return reply;
                });
            }
        }
    }
    route("GET", QStringLiteral("/v2/incidents_last24_filtered.php"),
          [incidents](const RecordedRequest&) {
              return ScriptedReply::json(ojson{{"success", true}, {"incidents", incidents}});
          });
    route("GET", QStringLiteral("/v2/incident.php"), [incidents](const RecordedRequest& r) {
        const QByteArray query = r.rawQuery;
        for (const auto& incident : incidents) {
            const QByteArray id = "id=" + QByteArray::number(incident["id"].get<int>());
            if (query.startsWith(id + '&') || query.contains('&' + id + '&') ||
                query.endsWith(id) || query == id) {
                return ScriptedReply::json(ojson{{"success", true}, {"incident", incident}});
            }
        }
        return ScriptedReply::json(ojson{{"success", false}, {"error", "Incident not found."}},
                                   404);
    });

    // ---- Dashboard and chat: figures the screenshots show, and a general room that keeps what
    // is sent to it. Each fetch logs the texts it returned, so the log shows a sent message
    // coming back into the room.
    route("POST", QStringLiteral("/v2/admin_dashboard_stats.php"), [](const RecordedRequest&) {
        return ScriptedReply::json(ojson{
            {"generated_at", "2026-03-14 09:20:00"},
            {"today", {{"incident_count", 37}}},
            {"mtd",
             {{"start", "2026-03-01"},
              {"incident_count", 512},
              {"top_dispatchers",
               ojson::array({{{"name", "E2E Dispatcher"}, {"incidents", 44}, {"user_level", 2}}})},
              {"by_type", ojson::array({{{"type", "Structure Fire"}, {"count", 9}}})}}},
            {"compare", {{"today_prev_month_same_time", 29}}}});
    });
    route("GET", QStringLiteral("/v2/important_notices_list.php"), [](const RecordedRequest&) {
        return ScriptedReply::json(ojson::array(
            {{{"id", "1"}, {"title", "E2E notice"}, {"message", "Shown on the dashboard"}}}));
    });
    auto room = std::make_shared<ojson>(ojson::array({{{"id", 1},
                                                       {"dispatcher_id", 9},
                                                       {"sender_login", "seed"},
                                                       {"text", "Room open"},
                                                       {"created_at", "2026-03-14 08:00:00"}}}));
    route("GET", QStringLiteral("/v2/chat-fetch.php"), [room, &log](const RecordedRequest&) {
        QTextStream line(&log);
        for (const auto& m : *room) {
            line << "chat room holds: " << QString::fromStdString(m.value("text", "")) << '\n';
        }
        log.flush();
        return ScriptedReply::json(ojson{{"messages", *room}});
    });
    route("POST", QStringLiteral("/v2/chat-send.php"), [room](const RecordedRequest& r) {
        const auto body = r.json();
        room->push_back({{"id", int(room->size()) + 1},
                         {"dispatcher_id", body.value("dispatcher_id", 0)},
                         {"sender_login", body.value("username", "")},
                         {"text", body.value("text", "")},
                         {"created_at", "2026-03-14 09:00:00"}});
        return ScriptedReply::json(ojson{{"ok", true}}, 201);
    });
    for (const char* path : {"/v2/chat-mark-seen.php", "/v2/chat-presence.php"}) {
        route("POST", QString::fromLatin1(path), [](const RecordedRequest&) {
            return ScriptedReply::json(ojson{{"ok", true}});
        });
    }

    // ---- Account: the profile the Account page fills its form from.
    route("GET", QStringLiteral("/v2/account_profile_get.php"), [](const RecordedRequest&) {
        return ScriptedReply::json(
            ojson{{"success", true},
                  {"user", ojson{{"realname", "Eve Dispatcher"},
                                 {"email", "eve@example.net"},
                                 {"pageremail", "5550100@sms.example.net"}}}});
    });
    // The profile save takes what it is sent and logs it, so that a suite counts the saves.
    route("POST", QStringLiteral("/v2/account_profile_set.php"), [&log](const RecordedRequest& r) {
        const ojson body = r.json();
        QTextStream(&log) << "profile save body: " << QString::fromStdString(body.dump()) << '\n';
        log.flush();
        return ScriptedReply::json(ojson{{"success", true}, {"user", body}});
    });
    // ---- Editing: the update endpoint applies what it is sent to the incidents that the feed and
    // the detail endpoint serve from here on (these two routes take over from the ones above),
    // and logs the body it applied and the narrative each feed reply then carries.
    {
        auto edited = std::make_shared<ojson>(incidents);
        const auto findIn = [](ojson& list, long long id) -> ojson* {
            for (auto& incident : list) {
                if (incident.value("id", 0LL) == id) {
                    return &incident;
                }
            }
            return nullptr;
        };
        route("POST", QStringLiteral("/v2/incident_update.php"),
              [edited, findIn, &log](const RecordedRequest& r) {
                  const ojson body = r.json();
                  ojson* incident =
                      body.is_object() ? findIn(*edited, body.value("id", 0LL)) : nullptr;
                  if (!incident) {
                      return ScriptedReply::json(
                          ojson{{"success", false}, {"error", "No such incident."}}, 404);
                  }
                  for (const char* key : {"type", "street", "city", "state", "zipcode", "text"}) {
                      if (body.contains(key)) {
                          (*incident)[key] = body[key];
                      }
                  }
                  QTextStream(&log)
                      << "update body: " << QString::fromStdString(body.dump()) << '\n';
                  log.flush();
                  return ScriptedReply::json(ojson{{"success", true}, {"incident", *incident}});
              });
        route("GET", QStringLiteral("/v2/incidents_last24_filtered.php"),
              [edited, &log](const RecordedRequest&) {
                  QTextStream line(&log);
                  for (const auto& incident : *edited) {
                      line << "feed text of " << incident.value("id", 0) << ": "
                           << QString::fromStdString(incident.value("text", "")) << '\n';
                  }
                  log.flush();
                  return ScriptedReply::json(ojson{{"success", true}, {"incidents", *edited}});
              });
        route("GET", QStringLiteral("/v2/incident.php"), [edited](const RecordedRequest& r) {
            for (const QByteArray& field : r.rawQuery.split('&')) {
                if (field.startsWith("id=")) {
                    for (const auto& incident : *edited) {
                        if (field.mid(3) == QByteArray::number(incident.value("id", 0))) {
                            return ScriptedReply::json(
                                ojson{{"success", true}, {"incident", incident}});
                        }
                    }
                }
            }
            return ScriptedReply::json(ojson{{"success", false}, {"error", "Incident not found."}},
                                       404);
        });
    }

    // ---- Administration: the user directory the Control Panel searches and saves into, and the
    // server-wide settings the System page saves (these take over from the settings route above,
    // so that every later read answers what was saved). Each request is refused without the
    // super administrator's administration token, and the log shows the token where it came
    // (query, body) and what was saved, for the suites to check.
    {
        const QByteArray adminToken = "e2e-admin-token";
        const auto queryToken = [](const RecordedRequest& r) {
            for (const QByteArray& field : r.rawQuery.split('&')) {
                if (field.startsWith("token=")) {
                    return QString::fromUtf8(QByteArray::fromPercentEncoding(field.mid(6)));
                }
            }
            return QString();
        };
        const auto tokenLine = [&log, queryToken](const char* what, const RecordedRequest& r,
                                                  const ojson& body) {
            const std::string bodyToken =
                body.is_object() && body.contains("admin_token") && body["admin_token"].is_string()
                    ? body["admin_token"].get<std::string>()
                    : std::string("(none)");
            QTextStream(&log) << what << " query token: " << queryToken(r)
                              << "; body admin_token: " << QString::fromStdString(bodyToken)
                              << '\n';
            log.flush();
            return bodyToken;
        };
        auto users = std::make_shared<ojson>(ojson::array({
            ojson{{"id", 301},
                  {"login", "mhale"},
                  {"realname", "Morgan Hale"},
                  {"email", "morgan.hale@example.net"},
                  {"pageremail", "5550123@sms.example.net"},
                  {"userlevel", 1},
                  {"can_navigate", 1},
                  {"send_email", 1},
                  {"send_pager", 1},
                  {"can_use_media_portal", 1},
                  {"premium_dispatcher", 0},
                  {"notifications_from", "Ashford FD"},
                  {"notification_types", "ALL"}},
            ojson{{"id", 302},
                  {"login", "rquill"},
                  {"realname", "Riley Quill"},
                  {"email", "riley.quill@example.net"},
                  {"userlevel", 3},
                  {"can_navigate", 1},
                  {"send_email", 0},
                  {"send_pager", 0},
                  {"can_use_media_portal", 0},
                  {"notifications_from", ""},
                  {"notification_types", "ALL"}},
        }));
        const auto refused = [] {
            return ScriptedReply::json(
                ojson{{"success", false}, {"error", "Admin token required."}}, 403);
        };
        route("POST", QStringLiteral("/v2/admin_list_users.php"),
              [users, adminToken, tokenLine, queryToken, refused, &log](const RecordedRequest& r) {
                  const ojson body = r.json();
                  if (tokenLine("admin list", r, body) != adminToken.toStdString() ||
                      queryToken(r) != QString::fromLatin1(adminToken)) {
                      return refused();
                  }
                  const QString q =
                      QString::fromStdString(body.is_object() ? body.value("q", "") : "");
                  ojson found = ojson::array();
                  QTextStream line(&log);
                  line << "admin list q: " << q << '\n';
                  for (const auto& user : *users) {
                      const QString login = QString::fromStdString(user.value("login", ""));
                      const QString name = QString::fromStdString(user.value("realname", ""));
                      if (login.contains(q, Qt::CaseInsensitive) ||
                          name.contains(q, Qt::CaseInsensitive)) {
                          found.push_back(user);
                          line << "admin list answered: " << login << " (" << name << ")\n";
                      }
                  }
                  log.flush();
                  return ScriptedReply::json(ojson{{"success", true}, {"users", found}});
              });
        route("POST", QStringLiteral("/v2/admin_save_user.php"),
              [users, adminToken, tokenLine, queryToken, refused, &log](const RecordedRequest& r) {
                  const ojson body = r.json();
                  if (tokenLine("admin save", r, body) != adminToken.toStdString() ||
                      queryToken(r) != QString::fromLatin1(adminToken)) {
                      return refused();
                  }
                  QTextStream(&log)
                      << "admin save body: " << QString::fromStdString(body.dump()) << '\n';
                  log.flush();
                  const long long id = body.value("user_id", 0LL);
                  // Riley Quill's record is kept elsewhere: saving it fails, with the reason, so
                  // that a suite meets a failed save.
                  if (id == 302) {
                      return ScriptedReply::json(
                          ojson{{"success", false},
                                {"error", "This account is managed by the county office."}},
                          409);
                  }
                  for (auto& user : *users) {
                      if (user.value("id", 0LL) == id) {
                          for (auto it = body.begin(); it != body.end(); ++it) {
                              if (it.key() != "admin_token" && it.key() != "password" &&
                                  it.key() != "user_id") {
                                  user[it.key()] = it.value();
                              }
                          }
                          return ScriptedReply::json(ojson{{"success", true}, {"user", user}});
                      }
                  }
                  return ScriptedReply::json(ojson{{"success", false}, {"error", "No such user."}},
                                             404);
              });

        auto settings = std::make_shared<ojson>(ojson{{"pager_alerts_enabled", 1},
                                                      {"chat_enabled", 1},
                                                      {"ad_enabled", 1},
                                                      {"ad_text", "Loopback ads"},
                                                      {"ad_url", "mailto:ads@example.net"},
                                                      {"ad_login_enabled", 1},
                                                      {"ad_login_text", ""},
                                                      {"ad_login_url", ""},
                                                      {"ad_splash_enabled", 1},
                                                      {"ad_splash_text", ""},
                                                      {"ad_splash_url", ""}});
        const auto chatLine = [](const ojson& s) {
            const ojson& chat = s["chat_enabled"];
            if (chat.is_boolean()) {
                return chat.get<bool>() ? 1 : 0;
            }
            return chat.is_number() ? chat.get<int>() : -1;
        };
        route("GET", QStringLiteral("/v2/system_settings_get.php"),
              [settings, chatLine, &log](const RecordedRequest&) {
                  QTextStream(&log)
                      << "system settings answered chat_enabled=" << chatLine(*settings) << '\n';
                  log.flush();
                  return ScriptedReply::json(
                      ojson{{"success", true}, {"settings", *settings}, {"editable", true}});
              });
        route("POST", QStringLiteral("/v2/system_settings_set.php"),
              [settings, chatLine, &log](const RecordedRequest& r) {
                  const ojson body = r.json();
                  const Account* a = accountOf(r);
                  if (!a || a->user.value("userlevel", 0) < 5 || !body.is_object()) {
                      return ScriptedReply::json(
                          ojson{{"success", false}, {"error", "Level 5 required."}}, 403);
                  }
                  for (auto it = body.begin(); it != body.end(); ++it) {
                      if (settings->contains(it.key())) {
                          (*settings)[it.key()] = it.value();
                      }
                  }
                  QTextStream(&log)
                      << "system settings saved: " << QString::fromStdString(body.dump()) << '\n'
                      << "system settings now chat_enabled=" << chatLine(*settings) << '\n';
                  log.flush();
                  return ScriptedReply::json(
                      ojson{{"success", true}, {"settings", *settings}, {"editable", true}});
              });
    }

    // ---- Submit and drafts: the incident types, the agency directory of two counties with
    // their dispatch centres, the submission and a draft store for the dispatcher. The agency
    // endpoint logs each query with what credentials came with it; the submission and each
    // draft save log the body they took.
    {
        const auto text = [](const QByteArray& encoded) {
            return QUrl::fromPercentEncoding(QByteArray(encoded).replace('+', ' '));
        };
        const auto queryValue = [text](const RecordedRequest& r, const QByteArray& key) {
            for (const QByteArray& field : r.rawQuery.split('&')) {
                if (field.startsWith(key + '=')) {
                    return text(field.mid(key.size() + 1));
                }
            }
            return QString();
        };
        const auto logLine = [&log](const QString& line) {
            QTextStream(&log) << line << '\n';
            log.flush();
        };
        // The profile the submission checks the signed-in identity against: the account of
        // the token, as the real backend answers it, which leaves the administration token out.
        route("GET", QStringLiteral("/v2/account_profile_get.php"), [](const RecordedRequest& r) {
            const Account* a = accountOf(r);
            if (!a) {
                return ScriptedReply::json(ojson{{"success", false}, {"error", "Unauthorized"}},
                                           401);
            }
            ojson user = a->user;
            user.erase("admin_token");
            user["pageremail"] = "5550100@sms.example.net";
            return ScriptedReply::json(ojson{{"success", true}, {"user", user}});
        });
        route("GET", QStringLiteral("/v2/incident_types.php"), [](const RecordedRequest&) {
            return ScriptedReply::json(
                ojson{{"success", true},
                      {"types", ojson::array({{{"id", 31}, {"name", "Motor Vehicle Accident"}},
                                              {{"id", 32}, {"name", "Gas Leak"}},
                                              {{"id", 33}, {"name", "Water Rescue"}}})}});
        });
        route("GET", QStringLiteral("/v2/quick_dispatch_get.php"), [](const RecordedRequest&) {
            return ScriptedReply::json(ojson{{"success", true}, {"buttons", ojson::array()}});
        });
        route("GET", QStringLiteral("/v2/city_suggestions.php"), [](const RecordedRequest&) {
            return ScriptedReply::json(ojson{{"success", true}, {"cities", ojson::array()}});
        });

        // Hamilton is served by two centres, Butler by one; each agency row names its centre.
        struct Agency {
            const char* kind;
            const char* code;
            const char* name;
            const char* county;
            const char* centre;
        };
        static const Agency directory[] = {
            {"fire", "HFD21", "Harrison Fire Department", "Hamilton",
             "Hamilton County Communications"},
            {"fire", "CFD12", "Colerain Fire Department", "Hamilton",
             "Hamilton County Communications"},
            {"fire", "NFD40", "Norwood Fire Department", "Hamilton", "Norwood Dispatch"},
            {"fire", "OFD05", "Oxford Fire Department", "Butler", "Butler County Dispatch"},
            {"police", "HPD21", "Harrison Police Department", "Hamilton",
             "Hamilton County Communications"},
            {"police", "NPD40", "Norwood Police Department", "Hamilton", "Norwood Dispatch"},
            {"police", "OPD05", "Oxford Police Department", "Butler", "Butler County Dispatch"},
            {"ems", "HEMS3", "Harrison Rescue Squad", "Hamilton", "Hamilton County Communications"},
            {"ems", "OEMS1", "Oxford Life Squad", "Butler", "Butler County Dispatch"},
        };
        route("GET", QStringLiteral("/v2/agency_departments.php"),
              [queryValue, logLine](const RecordedRequest& r) {
                  const bool credentials = r.rawQuery.contains("token=") ||
                                           !r.header("X-Auth-Token").isEmpty() ||
                                           !r.header("Authorization").isEmpty();
                  logLine(QStringLiteral("agency request: ") + QString::fromLatin1(r.rawQuery) +
                          (credentials ? QStringLiteral(" credentials=sent")
                                       : QStringLiteral(" credentials=none")));
                  const QString kind = queryValue(r, "agency");
                  const QString county = queryValue(r, "county");
                  const QString centre = queryValue(r, "dispatch_center");
                  const bool centresOnly = queryValue(r, "centers_only") == QStringLiteral("1");
                  ojson departments = ojson::array();
                  ojson centres = ojson::array();
                  QStringList seen;
                  for (const Agency& a : directory) {
                      if (kind != QLatin1String(a.kind)) {
                          continue;
                      }
                      const QString name = QString::fromLatin1(a.centre);
                      if (centresOnly) {
                          if (!seen.contains(name)) {
                              seen.append(name);
                              centres.push_back({{"dispatch_center", a.centre},
                                                 {"counties", ojson::array({a.county})}});
                          }
                          continue;
                      }
                      if (county.compare(QLatin1String(a.county), Qt::CaseInsensitive) != 0 ||
                          (!centre.isEmpty() && centre.compare(name, Qt::CaseInsensitive) != 0)) {
                          continue;
                      }
                      departments.push_back({{"dept_code", a.code},
                                             {"dept_name", a.name},
                                             {"county_name", a.county},
                                             {"dispatch_center", a.centre}});
                      if (!seen.contains(name)) {
                          seen.append(name);
                          centres.push_back(a.centre);
                      }
                  }
                  return ScriptedReply::json(ojson{{"success", true},
                                                   {"departments", departments},
                                                   {"dispatch_centers", centres}});
              });
        route("POST", QStringLiteral("/v2/incident_submit.php"),
              [logLine](const RecordedRequest& r) {
                  logLine(QStringLiteral("submit body: ") + QString::fromUtf8(r.body));
                  return ScriptedReply::json(ojson{{"success", true},
                                                   {"nic", "E2E-4417"},
                                                   {"incident_id", 0},
                                                   {"requires_approval", true}});
              });

        // The draft store: ids from 301, each draft owned by the account that saved it.
        struct StoredDraft {
            long long id;
            long long owner;
            ojson payload;
        };
        auto drafts = std::make_shared<std::vector<StoredDraft>>();
        route("POST", QStringLiteral("/v2/incident_draft_save.php"),
              [drafts, logLine](const RecordedRequest& r) {
                  const Account* a = accountOf(r);
                  ojson payload = r.json();
                  if (!a || !payload.is_object()) {
                      return ScriptedReply::json(ojson{{"success", false}, {"error", "Bad draft."}},
                                                 400);
                  }
                  logLine(QStringLiteral("draft save body: ") + QString::fromUtf8(r.body));
                  const long long id = payload.value("id", 0LL);
                  payload.erase("id");
                  for (StoredDraft& d : *drafts) {
                      if (id > 0 && d.id == id) {
                          d.payload = payload;
                          return ScriptedReply::json(
                              ojson{{"success", true}, {"draft", {{"id", id}}}});
                      }
                  }
                  const long long fresh = 301 + (long long)drafts->size();
                  drafts->push_back({fresh, a->user.value("id", 0LL), payload});
                  return ScriptedReply::json(ojson{{"success", true}, {"draft", {{"id", fresh}}}});
              });
        route("GET", QStringLiteral("/v2/incident_drafts_list.php"),
              [drafts, logLine](const RecordedRequest&) {
                  ojson rows = ojson::array();
                  QStringList ids;
                  for (const StoredDraft& d : *drafts) {
                      ids.append(QString::number(d.id));
                      rows.push_back({{"id", d.id},
                                      {"user_id", d.owner},
                                      {"title", d.payload.value("text", "")},
                                      {"street", d.payload.value("street", "")},
                                      {"city", d.payload.value("city", "")},
                                      {"state", d.payload.value("state", "")},
                                      {"updated_at", "2026-03-14 09:30:00"},
                                      {"owner_realname", "Eve Dispatcher"},
                                      {"can_edit", true},
                                      {"can_submit", true}});
                  }
                  logLine(QStringLiteral("drafts listed: ") + ids.join(QLatin1Char(',')));
                  return ScriptedReply::json(ojson{{"success", true}, {"drafts", rows}});
              });
        route("GET", QStringLiteral("/v2/incident_draft_get.php"),
              [drafts, queryValue](const RecordedRequest& r) {
                  const long long id = queryValue(r, "id").toLongLong();
                  for (const StoredDraft& d : *drafts) {
                      if (d.id == id) {
                          return ScriptedReply::json(ojson{{"success", true},
                                                           {"draft",
                                                            {{"id", d.id},
                                                             {"user_id", d.owner},
                                                             {"owner_userlevel", 2},
                                                             {"can_edit", true},
                                                             {"can_submit", true},
                                                             {"payload", d.payload}}}});
                      }
                  }
                  return ScriptedReply::json(ojson{{"success", false}, {"error", "No such draft."}},
                                             404);
              });
    }

    // ---- Scanner: the scanner service lives under /scanner on this same server (the loopback
    // catalogue points the scanner host here). One monitored fire channel; the listener's queue is
    // empty when the tab opens and the calls below come in on the fourth poll after the start-up
    // clear, in the order of their start times. Each call that has audio has a WAV tone of its own
    // pitch, so what reaches the sound sink tells the calls apart; their audio servers behave as
    // audio servers do on a bad day: one accepts and never answers, one sends the headers and no
    // body, one sends a second of audio and stalls, one answers after five seconds, one sends no
    // faster than the audio plays, and one address is dead (404). The log gets the clear, each
    // audio request and skip with the time it came (seconds since the epoch), and the program's
    // own listener reports of its live player, with any whose members are not those expected.
    // On the air (NELVO_E2E_AIR_LINK set): five calls instead, of 15, 10, 25, 12 and 20 s (times
    // NELVO_E2E_AIR_SCALE), come in one by one as they do on air, the first 2.5 s after the fourth
    // poll and each next one 2 s after the previous one's length, their audio sent at the given
    // multiple of its playing speed (0: at once); the log gets each one's coming in ("scanner on
    // air").
    // Waiting (NELVO_E2E_SCANNER_WAITING set): two calls instead, an MP3 and a WAV, already in the
    // queue when the program starts, listed by the start-up clear's answer and by every poll until
    // they are skipped; the log gets the time of the first poll ("scanner first poll").
    {
        enum class Serving {
            whole,
            dead,
            noAnswer,
            headersOnly,
            stallsAfterOneSecond,
            late,
            paced,
            atFourFifths,
            atHalf,
            toAnotherPort
        };
        struct ScannerCallAudio {
            qint64 id;
            double hertz;
            double seconds;
            Serving serving;
            const char* summary;
            int startedSecondsAgo;
            // LAME's options for a call sent as MP3, as scanner services send them; none: WAV.
            const char* lame = nullptr;
        };
        const std::vector<ScannerCallAudio> calls{
            {901, 440.0, 4.0, Serving::whole, "Structure fire reported at 12 Elm St", 120,
             "-b 32 -m m"},
            {912, 494.0, 2.0, Serving::whole, "Second alarm requested", 110, "-V 5 -m m"},
            {904, 0.0, 0.0, Serving::noAnswer, "Ladder 2 responding", 100},
            {905, 523.0, 2.0, Serving::whole, "Water supply established", 95,
             "-b 16 -m m --id3v2-only --tt Call"},
            {906, 0.0, 0.0, Serving::headersOnly, "Command to all units", 90},
            {907, 587.0, 2.0, Serving::whole, "Primary search under way", 85},
            {908, 659.0, 3.0, Serving::stallsAfterOneSecond, "Ventilation on the roof", 80},
            {909, 698.0, 2.0, Serving::whole, "Primary search complete", 75, "-V 5 -m m -t"},
            {910, 784.0, 3.0, Serving::late, "Utilities on scene", 70},
            {911, 988.0, 3.0, Serving::paced, "Medic 5 staging", 65},
            {913, 349.0, 4.0, Serving::atFourFifths, "Engine 9 available", 60},
            {914, 392.0, 4.0, Serving::atHalf, "Battalion 1 on scene", 55},
            {915, 0.0, 0.0, Serving::noAnswer, "Rescue 3 responding", 50},
            {917, 1047.0, 2.0, Serving::whole, "Tanker 6 en route", 47, "-b 64 -m m"},
            {916, 0.0, 0.0, Serving::toAnotherPort, "Mutual aid requested", 45},
            {903, 0.0, 0.0, Serving::dead, "Caller reports smoke from the roof", 20},
            {902, 880.0, 15.0, Serving::whole, "Engine 4 on scene, working fire", 10,
             "-b 32 -m m"}};
        constexpr int rate = 22050;
        const auto tone = [](double hertz, double seconds) {
            const auto frames = qint32(rate * seconds);
            QByteArray wav;
            QDataStream out(&wav, QIODevice::WriteOnly);
            out.setByteOrder(QDataStream::LittleEndian);
            out.writeRawData("RIFF", 4);
            out << qint32(36 + 2 * frames);
            out.writeRawData("WAVEfmt ", 8);
            out << qint32(16) << qint16(1) << qint16(1) << qint32(rate) << qint32(2 * rate)
                << qint16(2) << qint16(16);
            out.writeRawData("data", 4);
            out << qint32(2 * frames);
            for (qint32 i = 0; i < frames; ++i) {
                out << qint16(12000 * std::sin(2 * std::numbers::pi * hertz * i / rate));
            }
            return wav;
        };
        // The tone made MP3 by the LAME encoder, as a scanner service's calls come.
        const auto mp3 = [](const QByteArray& wav, const char* options) {
            QProcess lame;
            lame.start(QStringLiteral("lame"),
                       QString::fromLatin1(options).split(QLatin1Char(' ')) +
                           QStringList{QStringLiteral("--quiet"), QStringLiteral("-"),
                                       QStringLiteral("-")});
            lame.write(wav);
            lame.closeWriteChannel();
            if (!lame.waitForFinished(60000) || lame.exitCode() != 0) {
                std::fputs("the LAME encoder must be installed (scripts/install-deps.sh)\n",
                           stderr);
                std::exit(1);
            }
            return lame.readAllStandardOutput();
        };
        const auto audioPath = [](const ScannerCallAudio& c) {
            return QStringLiteral("/scanner/audio/call-%1.%2")
                .arg(c.id)
                .arg(c.lame ? QStringLiteral("mp3") : QStringLiteral("wav"));
        };
        const auto at = [] {
            return QString::number(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, 'f', 3);
        };
        const auto callJson = [audioPath](const ScannerCallAudio& c) {
            const QString started = QDateTime::currentDateTime()
                                        .addSecs(-c.startedSecondsAgo)
                                        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            return ojson{{"id", c.id},
                         {"channel_id", 31},
                         {"talkgroup_name", "Wyndham Fire Dispatch"},
                         {"county_name", "Wyndham"},
                         {"summary", c.summary},
                         {"talkgroup_id", "4101"},
                         {"started_at", started.toStdString()},
                         {"audio_url", audioPath(c).toStdString()}};
        };
        struct ListenerQueue {
            int pollsSinceClear = 0;
            bool arrived = false;
            std::deque<ojson> calls;
            // On the air: the calls that have come in so far.
            std::vector<ojson> aired;
        };
        const bool onAir = qEnvironmentVariableIsSet("NELVO_E2E_AIR_LINK");
        const double airLink = qEnvironmentVariable("NELVO_E2E_AIR_LINK").toDouble();
        const double airScale = qEnvironmentVariableIsSet("NELVO_E2E_AIR_SCALE")
                                    ? qEnvironmentVariable("NELVO_E2E_AIR_SCALE").toDouble()
                                    : 1.0;
        std::vector<ScannerCallAudio> airCalls{
            {921, 440.0, 15.0 * airScale, Serving::whole, "Engine 7 responding", 0, "-b 32 -m m"},
            {922, 523.0, 10.0 * airScale, Serving::whole, "Engine 7 on scene", 0, "-V 5 -m m"},
            {923, 659.0, 25.0 * airScale, Serving::whole, "Smoke showing, second floor", 0,
             "-b 16 -m m"},
            {924, 784.0, 12.0 * airScale, Serving::whole, "Ladder 3 responding", 0,
             "-b 32 -m m --id3v2-only --tt Call"},
            {925, 988.0, 20.0 * airScale, Serving::whole, "Fire knocked down", 0, "-b 64 -m m"}};
        const bool waitingAtStart = qEnvironmentVariableIsSet("NELVO_E2E_SCANNER_WAITING");
        const std::vector<ScannerCallAudio> waitingCalls{
            {931, 440.0, 3.0, Serving::whole, "Engine 2 responding", 40, "-b 32 -m m"},
            {932, 523.0, 2.0, Serving::whole, "Engine 2 on scene", 30}};
        // Beside the air (NELVO_E2E_AIR_PAIR set as well): two calls of the same 6 s of audio
        // instead, CBR with an Info frame, sent at the air's link, the first with its size
        // announced and the second in chunks.
        const bool airPair = qEnvironmentVariableIsSet("NELVO_E2E_AIR_PAIR");
        constexpr qint64 pairChunked = 942;
        if (airPair) {
            airCalls = {
                {941, 440.0, 6.0, Serving::whole, "Engine 7 responding", 0, "-b 64 -m m"},
                {pairChunked, 523.0, 6.0, Serving::whole, "Engine 7 on scene", 0, "-b 64 -m m"}};
        }
        auto queue = std::make_shared<ListenerQueue>();
        if (waitingAtStart) {
            queue->arrived = true;
            for (const auto& c : waitingCalls) {
                queue->calls.push_back(callJson(c));
            }
        }
        const auto form = [](const RecordedRequest& r) {
            return QUrlQuery(QString::fromUtf8(r.method == "GET" ? r.rawQuery : r.body));
        };
        // Every scanner request carries the catalogue's key as "api_key", as the service wants.
        const auto scannerRoute = [&route, &log, form, scannerKey](
                                      const QByteArray& method, const QString& path,
                                      std::function<ScriptedReply(const RecordedRequest&)> reply) {
            route(method, path, [&log, form, scannerKey, reply, path](const RecordedRequest& r) {
                if (form(r).queryItemValue(QStringLiteral("api_key")) != scannerKey) {
                    QTextStream(&log) << "scanner request without the key: " << path << '\n';
                    log.flush();
                    return ScriptedReply::json(
                        ojson{{"success", false}, {"error", "Invalid API key."}}, 401);
                }
                return reply(r);
            });
        };
        const auto queueState = [queue] {
            ojson rest = ojson::array();
            for (std::size_t i = 1; i < queue->calls.size(); ++i) {
                rest.push_back(queue->calls[i]);
            }
            return ScriptedReply::json(
                ojson{{"success", true},
                      {"user_id", 57},
                      {"current", queue->calls.empty() ? ojson(nullptr) : queue->calls.front()},
                      {"queue", rest},
                      {"queue_count", queue->calls.size()},
                      {"hold_channel_id", nullptr},
                      {"manual_call_id", nullptr},
                      {"monitored_channel_ids", ojson::array({31})},
                      {"playback_mode", "normal"},
                      {"meta", ojson{{"autoplay_after_call_id", 900}}}});
        };
        scannerRoute("GET", QStringLiteral("/scanner/channels.php"), [](const RecordedRequest&) {
            return ScriptedReply::json(
                ojson{{"success", true},
                      {"channels", ojson::array({ojson{{"id", 31},
                                                       {"name", "Wyndham Fire Dispatch"},
                                                       {"county_name", "Wyndham"},
                                                       {"agency_type", "Fire"}}})}});
        });
        scannerRoute("GET", QStringLiteral("/scanner/recent_calls.php"),
                     [queue, calls, callJson, onAir](const RecordedRequest&) {
                         ojson list = ojson::array();
                         if (onAir) {
                             for (const auto& c : queue->aired) {
                                 list.push_back(c);
                             }
                         } else if (queue->arrived) {
                             for (const auto& c : calls) {
                                 list.push_back(callJson(c));
                             }
                         }
                         return ScriptedReply::json(ojson{{"success", true}, {"calls", list}});
                     });
        scannerRoute(
            "GET", QStringLiteral("/scanner/main_channel_fallbacks.php"),
            [](const RecordedRequest&) {
                return ScriptedReply::json(ojson{{"success", true}, {"fallbacks", ojson::array()}});
            });
        scannerRoute("POST", QStringLiteral("/scanner/queue_clear.php"),
                     [queue, queueState, form, waitingAtStart, &log](const RecordedRequest& r) {
                         // The calls waiting at the start stay listed, as a service that clears
                         // only what came before them lists them.
                         if (!waitingAtStart) {
                             queue->calls.clear();
                         }
                         queue->pollsSinceClear = 0;
                         QTextStream(&log)
                             << "scanner clear: user_id="
                             << form(r).queryItemValue(QStringLiteral("user_id"))
                             << " startup=" << form(r).queryItemValue(QStringLiteral("startup"))
                             << '\n';
                         log.flush();
                         return queueState();
                     });
        const auto goOnAir = [queue, airCalls, callJson, at, &log, &app] {
            // Half a poll after the poll that finds the queue changed, so that no call comes in
            // at the moment of a poll, where a few milliseconds would decide between two polls.
            double offset = 2.5;
            for (const auto& c : airCalls) {
                QTimer::singleShot(qint64(offset * 1000), &app, [queue, c, callJson, at, &log] {
                    const ojson call = callJson(c);
                    queue->calls.push_back(call);
                    queue->aired.push_back(call);
                    QTextStream(&log) << "scanner on air: call_id=" << c.id << " at=" << at()
                                      << " length=" << c.seconds << '\n';
                    log.flush();
                });
                offset += c.seconds + 2.0;
            }
        };
        scannerRoute("GET", QStringLiteral("/scanner/queue_state.php"),
                     [queue, queueState, calls, callJson, onAir, goOnAir, waitingAtStart, at,
                      &log](const RecordedRequest&) {
                         if (waitingAtStart && queue->pollsSinceClear++ == 0) {
                             QTextStream(&log) << "scanner first poll: at=" << at() << '\n';
                             log.flush();
                         }
                         if (!queue->arrived && ++queue->pollsSinceClear == 4) {
                             queue->arrived = true;
                             if (onAir) {
                                 goOnAir();
                             } else {
                                 for (const auto& c : calls) {
                                     queue->calls.push_back(callJson(c));
                                 }
                             }
                         }
                         return queueState();
                     });
        scannerRoute("POST", QStringLiteral("/scanner/queue_skip.php"),
                     [queue, queueState, form, at, &log](const RecordedRequest& r) {
                         const qint64 id =
                             form(r).queryItemValue(QStringLiteral("call_id")).toLongLong();
                         std::erase_if(queue->calls,
                                       [id](const ojson& c) { return c.value("id", 0LL) == id; });
                         QTextStream(&log)
                             << "scanner skip: call_id=" << id << " at=" << at() << '\n';
                         log.flush();
                         return queueState();
                     });
        for (const auto& c : calls) {
            ScriptedReply reply;
            reply.headers = {{"Content-Type", c.lame ? "audio/mpeg" : "audio/wav"}};
            reply.body = c.hertz > 0 ? tone(c.hertz, c.seconds) : tone(440.0, 3.0);
            if (c.lame) {
                reply.body = mp3(reply.body, c.lame);
            }
            switch (c.serving) {
            case Serving::whole:
                break;
            case Serving::dead:
                reply = ScriptedReply::text("Not Found", 404, "text/plain");
                break;
            case Serving::noAnswer:
                reply.hang = true;
                break;
            case Serving::headersOnly:
                reply.stallAfter = 0;
                break;
            case Serving::stallsAfterOneSecond:
                reply.stallAfter = 44 + 2 * rate;
                break;
            case Serving::late:
                reply.delayMs = 5000;
                break;
            case Serving::paced:
                reply.bytesPerSecond = 2 * rate;
                break;
            case Serving::atFourFifths:
                reply.bytesPerSecond = 2 * rate * 4 / 5;
                break;
            case Serving::atHalf:
                reply.bytesPerSecond = rate;
                break;
            case Serving::toAnotherPort: {
                // Same host, same path, same key, another port: another origin.
                const QString there =
                    elsewhere.origin() +
                    QStringLiteral("/scanner/audio/call-%1.wav?api_key=").arg(c.id) + scannerKey;
                reply = ScriptedReply::redirect(302, there.toUtf8());
                elsewhere.onHandler("GET", QStringLiteral("/scanner/audio/call-%1.wav").arg(c.id),
                                    [&log, id = c.id, tone](const RecordedRequest& r) {
                                        QTextStream(&log)
                                            << "scanner audio on another port: call_id=" << id
                                            << " key="
                                            << (r.rawQuery.contains("api_key=") ? "yes" : "no")
                                            << '\n';
                                        log.flush();
                                        ScriptedReply audio;
                                        audio.headers = {{"Content-Type", "audio/wav"}};
                                        audio.body = tone(311.0, 2.0);
                                        return audio;
                                    });
                break;
            }
            }
            scannerRoute("GET", audioPath(c), [reply, at, id = c.id, &log](const RecordedRequest&) {
                QTextStream(&log) << "scanner audio: call_id=" << id << " at=" << at() << '\n';
                log.flush();
                return reply;
            });
        }
        for (const auto& c : waitingCalls) {
            ScriptedReply reply;
            reply.headers = {{"Content-Type", c.lame ? "audio/mpeg" : "audio/wav"}};
            reply.body = tone(c.hertz, c.seconds);
            if (c.lame) {
                reply.body = mp3(reply.body, c.lame);
            }
            scannerRoute("GET", audioPath(c), [reply, at, id = c.id, &log](const RecordedRequest&) {
                QTextStream(&log) << "scanner audio: call_id=" << id << " at=" << at() << '\n';
                log.flush();
                return reply;
            });
        }
        for (const auto& c : airCalls) {
            ScriptedReply reply;
            reply.headers = {{"Content-Type", "audio/mpeg"}};
            reply.body = mp3(tone(c.hertz, c.seconds), c.lame);
            reply.bytesPerSecond = qint64(airLink * double(reply.body.size()) / c.seconds);
            if (airPair) {
                // Written to a file, LAME goes back to fill in its Info frame's count of frames;
                // to a pipe (above) it leaves the frame out, and the file tells no length.
                QTemporaryDir dir;
                QFile wav(dir.filePath(QStringLiteral("in.wav")));
                QFile out(dir.filePath(QStringLiteral("out.mp3")));
                QProcess lame;
                if (wav.open(QIODevice::WriteOnly)) {
                    wav.write(tone(c.hertz, c.seconds));
                    wav.close();
                }
                lame.start(
                    QStringLiteral("lame"),
                    QString::fromLatin1(c.lame).split(QLatin1Char(' ')) +
                        QStringList{QStringLiteral("--quiet"), wav.fileName(), out.fileName()});
                if (!lame.waitForFinished(60000) || lame.exitCode() != 0 ||
                    !out.open(QIODevice::ReadOnly)) {
                    std::fputs("the LAME encoder must be installed (scripts/install-deps.sh)\n",
                               stderr);
                    std::exit(1);
                }
                reply.body = out.readAll();
                reply.bytesPerSecond = qint64(airLink * double(reply.body.size()) / c.seconds);
                reply.chunked = c.id == pairChunked;
            }
            scannerRoute("GET", audioPath(c), [reply, at, id = c.id, &log](const RecordedRequest&) {
                QTextStream(&log) << "scanner audio: call_id=" << id << " at=" << at() << '\n';
                log.flush();
                return reply;
            });
        }
        // The members of a listener report and their order, as the service reads them.
        const std::vector<std::string> reportMembers{
            "session_id",      "kind",           "channel_id",
            "call_id",         "playing",        "backup_selected",
            "supports_return", "ack_command_id", "client"};
        route("POST", QStringLiteral("/v2/scanner_listener.php"),
              [&log, at, reportMembers](const RecordedRequest& r) {
                  const ojson body = r.json();
                  std::vector<std::string> members;
                  for (const auto& [key, value] : body.items()) {
                      members.push_back(key);
                  }
                  if (members != reportMembers) {
                      QTextStream line(&log);
                      line << "listener report with other members:";
                      for (const auto& key : members) {
                          line << ' ' << key.c_str();
                      }
                      line << '\n';
                      log.flush();
                  }
                  // Every report by its kind, so that a count of them shows one that never came.
                  if (body.is_object()) {
                      QTextStream(&log) << "listener report kind: "
                                        << QString::fromStdString(body.value("kind", ""))
                                        << " at=" << at() << '\n';
                      log.flush();
                  }
                  if (body.is_object() && body.value("kind", "") == "direct") {
                      QTextStream(&log)
                          << "listener report: playing="
                          << (body.value("playing", false) ? "true" : "false")
                          << " call_id=" << body.value("call_id", 0LL) << " at=" << at() << '\n';
                      log.flush();
                  }
                  return ScriptedReply::json(ojson{{"success", true}});
              });
    }

    // Who can sign in, from the same table the login route checks, so that scripts/try-it.sh
    // shows a newcomer working accounts without keeping a copy of them.
    for (const Account& a : accounts()) {
        std::printf("account login: %s  password: %s  (%s, user level %d)\n", a.login, a.password,
                    a.user.value("realname", "").c_str(), a.user.value("userlevel", 0));
    }
    // Every secret the program is handed here, one a line, for the suites' check that none of
    // them reaches the program's own output (e2e_lib.sh).
    for (const Account& a : accounts()) {
        std::printf("secret: %s\nsecret: %s\n", a.password, a.token);
        if (a.user.contains("admin_token")) {
            std::printf("secret: %s\n", a.user["admin_token"].get<std::string>().c_str());
        }
    }
    std::printf("secret: %s\n", qPrintable(scannerKey));
    std::printf("listening on %s\n", qPrintable(origin));
    std::fflush(stdout);
    return app.exec();
}
