/*
 * Supplies fixed JSON records and replies, a table of test rows for responder lines, and a filter
 * that finds such lines among shown texts. Each call parses its JSON anew, so a test may change
 * its copy without touching another's. The rows pair a record's departments with the lines
 * expected for them, and responderLinesIn brings the texts of a card or page into the form of that
 * `lines` column for comparison.
 */
#pragma once

#include "incidents/recent_incident.h"

#include <QStringList>
#include <QTest>
#include <nlohmann/json.hpp>

// Sample records shared by the incident screen tests (kept apart from the test classes: moc
// does not read multi-line raw strings).
namespace IncidentSamples {
using json = nlohmann::ordered_json;
// The flat form of a record, already passed through RecentIncident::fromJson. It shares id 501
// with fullRecord but has a different text, so a test can tell which of the two is on screen.
inline RecentIncident feedRecord()
{
    return RecentIncident::fromJson(json::parse(R"({"id":501,"type":"Structure Fire","nic":"N-9",
        "street":"1 Main St","city":"Avon","text":"Smoke showing","dispatcher":"jdoe",
        "dispatcher_realname":"Jane Doe","dispatcher_level":4,"dispatcher_premium":true,
        "approval_status":"approved","approved_by_name":"Sam","approved_by_level":5})"));
}

// The detailed form, nested under "incident" and left as JSON. Its values are uneven on purpose of
// coverage: counts come as "2" and as 1, the text is padded with spaces, the photo has no
// filename, one recommendation reason is blank, and the audio addresses include an unusable one,
// one with a key in its query and a relative one.
inline json fullRecord()
{
    return json::parse(R"({"incident":{"id":501,"text":" Second alarm requested ",
        "notes":"[14:02] Units on scene","error_tracking":{"level6_access":"1","error_flagged":false,
        "dispatcher_error_count":"2","approver_error_count":1},
        "photo_attachments":[{"filename":"","status":"pending","uploaded_at":"14:10"}],
        "audio_attachments":[{"id":7,"label":"Tones","raw_audio_url":"not an address",
            "audio_url":"https://api.example/v2/da.php?id=7&api_key=SCANKEY123"},
            {"id":8,"audio_url":"relative.mp3"}],
        "audio_recommendations":[{"id":3,"label":"Channel 2","confidence":"high",
            "share_url":"https://cdn.example/r3.mp3","reasons":["tones"," "]}]}})");
}
} // namespace IncidentSamples

namespace IncidentSamples {
// Five incidents of the last 24 hours, given oldest first; 12 has audio, 14 is police.
inline nlohmann::ordered_json feedReply()
{
    // Audio is marked in two ways, by a count on 12 and by a boolean on 13. The dispatcher of 11
    // has the default id of IncidentWorld::signIn, and 14 carries its default login in capitals.
    // The bare string and the record with id 0 are the malformed entries.
    return nlohmann::ordered_json::parse(R"([
      {"id":11,"type":"Structure Fire","time":"2026-03-14 06:00:00","street":"1 Main St","city":"Avon",
       "dispatcher_id":42},
      {"id":12,"type":"MVA","time":"2026-03-14 07:00:00","audio_attachment_count":3,"county":"Erie",
       "notes":"[07:05 sam]\nTwo cars\nNo injuries","dispatcher":"sam"},
      {"id":13,"type":"Wires down","time":"2026-03-14 08:00:00","has_audio_attachments":true,
       "dispatcher_id":7},
      {"id":14,"type":"Robbery","time":"2026-03-14 09:00:00","screen_name":"JDOE"},
      "not an object",
      {"id":0,"type":"Ghost","time":"2026-03-14 10:00:00"}
    ])");
}

// Covers the severities info, warning, critical and urgent, plus critical in capitals, and one
// title padded with spaces. The ids are strings, not numbers.
inline nlohmann::ordered_json noticesReply()
{
    return nlohmann::ordered_json::parse(R"([
      {"id":"1","title":"Plain","message":"m","severity":"info"},
      {"id":"2","title":" Road closed ","message":"Route 5","severity":"warning"},
      {"id":"3","title":"B","message":"m","severity":"critical"},
      {"id":"4","title":"C","message":"m","severity":"urgent"},
      {"id":"5","title":"D","message":"m","severity":"CRITICAL"}
    ])");
}
} // namespace IncidentSamples

namespace IncidentSamples {
// The departments of a record and the responder lines a card or a page shows for them.
inline void addResponderRows()
{
    // Call this from a test's _data function: QTest needs the columns declared before the first
    // row is added.
    QTest::addColumn<QByteArray>("departments");
    QTest::addColumn<QStringList>("lines");
    // SMFD has only a code, which is shown in place of a name. The other three stand under their
    // own captions, so they are not listed again although the agency text names them.
    QTest::newRow("added without a role beside the summaries")
        << QByteArray(R"({"responding_agency":"Lebanon Fire, City PD, County EMS, SMFD",
            "responding_departments":[{"name":"Lebanon Fire","code":"LEB","role":"primary"},
            {"name":"City PD","kind":"police"},{"name":"County EMS","kind":"ems"},
            {"code":"SMFD"}]})")
        << QStringList{QStringLiteral("Primary Department: Lebanon Fire"),
                       QStringLiteral("Police: City PD"), QStringLiteral("EMS: County EMS"),
                       QStringLiteral("Responding Departments: SMFD")};
    // The kinds "fire" and "fd" both end up in the general line, joined in the order of the
    // record.
    QTest::newRow("a fire department of no role beside a primary")
        << QByteArray(R"({"responding_departments":[{"name":"Lebanon Fire","role":"primary"},
            {"name":"Engine 1","kind":"fire"},{"name":"Ladder 2","kind":"fd"}]})")
        << QStringList{QStringLiteral("Primary Department: Lebanon Fire"),
                       QStringLiteral("Responding Departments: Engine 1, Ladder 2")};
    QTest::newRow("named under a summary and again without a role: once")
        << QByteArray(R"({"responding_departments":[{"name":"Lebanon Fire","role":"primary"},
            {"name":"Lebanon Fire","kind":"fire"}]})")
        << QStringList{QStringLiteral("Primary Department: Lebanon Fire")};
    // Mason Fire is already in the agency text, so that text is expected unchanged.
    QTest::newRow("no summary: the agency text")
        << QByteArray(R"({"responding_agency":"Lebanon Fire, Mason Fire",
            "responding_departments":[{"name":"Mason Fire","kind":"fire"}]})")
        << QStringList{QStringLiteral("Responding Departments: Lebanon Fire, Mason Fire")};
    // Here the agency text lacks SMFD, so it is added after Engine 5.
    QTest::newRow("no summary: a department the agency text does not name")
        << QByteArray(R"({"responding_agency":"Engine 5","responding_departments":[
            {"code":"SMFD"}]})")
        << QStringList{QStringLiteral("Responding Departments: Engine 5, SMFD")};
    QTest::newRow("no departments at all") << QByteArray(R"({})") << QStringList{};
}

// The lines of `texts` that are responder lines, in order.
inline QStringList responderLinesIn(const QStringList& texts)
{
    // Keeps the order and any repeats, so a line shown twice fails a comparison with the expected
    // list.
    QStringList out;
    for (const QString& text : texts) {
        for (const char* caption : {"Primary Department: ", "Mutual Aid: ", "Police: ", "EMS: ",
                                    "Responding Departments: "}) {
            // No caption is the start of another, so a text matches at most once and needs no
            // break. No row above expects "Mutual Aid: ", but it is collected so that an unwanted
            // one is noticed.
            if (text.startsWith(QLatin1String(caption))) {
                out << text;
            }
        }
    }
    return out;
}
} // namespace IncidentSamples
