#pragma once

#include "incidents/recent_incident.h"

#include <nlohmann/json.hpp>

// Sample records shared by the incident screen tests (kept apart from the test classes: moc
// does not read multi-line raw strings).
namespace IncidentSamples {
using json = nlohmann::ordered_json;
inline RecentIncident feedRecord()
{
    return RecentIncident::fromJson(json::parse(R"({"id":501,"type":"Structure Fire","nic":"N-9",
        "street":"1 Main St","city":"Avon","text":"Smoke showing","dispatcher":"jdoe",
        "dispatcher_realname":"Jane Doe","dispatcher_level":4,"dispatcher_premium":true,
        "approval_status":"approved","approved_by_name":"Sam","approved_by_level":5})"));
}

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
