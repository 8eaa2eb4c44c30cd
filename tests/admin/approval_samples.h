/*
 * Builds the JSON replies of three moderation lists for a fake backend. The functions share no
 * state, and each call returns a fresh value that the caller may change. Incident 11 ties the
 * lists together: photo 21 and audio suggestion 31 both refer to it, so its id has to stay the
 * same in all three.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// A small moderation queue: three incidents (one free, one locked by someone else, one locked by
// the user), an assigned and an unassigned photo, and one dispatch-audio suggestion with six
// candidate clips (the last without an address).
namespace ApprovalSamples {
using json = nlohmann::ordered_json;

// Lock flags come as true, 1 and "yes", and incident 12 has an empty type. The fourth element is a
// plain string, so the array is longer than its count of incidents.
inline json incidents()
{
    return json{{"success", true},
                {"incidents",
                 {{{"id", 11},
                   {"type", "MVA"},
                   {"nic", "N-11"},
                   {"city", "Erie"},
                   {"state", "PA"},
                   {"dispatcher_username", "kim"},
                   {"approval_reason_messages", {"First report from this user"}},
                   {"ai_review_note", "Looks like a duplicate"},
                   {"post_to_ondrel", true}},
                  {{"id", 12},
                   {"type", ""},
                   {"approval_lock_exists", true},
                   {"approval_locked_by_other", true},
                   {"approval_lock_user_name", "Dana"}},
                  {{"id", 13},
                   {"type", "Fire"},
                   {"approval_lock_exists", 1},
                   {"approval_lock_mine", "yes"}},
                  "not an incident"}}};
}

// Photo 22 has no incident, a file: address instead of a web one, and a numeric uploader id in
// place of a name.
inline json photos()
{
    return json{{"success", true},
                {"photos",
                 {{{"id", 21},
                   {"incident_id", 11},
                   {"incident", {{"type", "MVA"}, {"city", "Erie"}, {"state", "PA"}}},
                   {"photo_url", "https://img.example.org/21.jpg"},
                   {"uploaded_at", "09:12"},
                   {"uploader_realname", "Pat"}},
                  {{"id", 22}, {"photo_url", "file:///etc/passwd"}, {"uploaded_by", 8}}}}};
}

inline json audioApprovals()
{
    json candidates = json::array();
    for (int i = 1; i <= 6; ++i) {
        candidates.push_back(
            {{"id", 300 + i},
             {"call_id", 900 + i},
             {"audio_url", "http://scan.example.org/c/" + std::to_string(i) + ".mp3"},
             {"score", i == 1 ? "0.874" : "0"},
             {"confidence", "high"},
             {"is_best_match", i == 1}});
    }
    // Index 5 is the clip with id 306. This must happen before the list is copied into the reply
    // below.
    candidates[5]["audio_url"] = "";
    return json{{"success", true},
                {"approvals",
                 {{{"id", 31},
                   {"incident", {{"id", 11}, {"type", "MVA"}, {"nic", "N-11"}, {"city", "Erie"}}},
                   {"best_score", 0.005},
                   {"best_confidence", "medium"},
                   {"dispatcher_realname", "Ann"},
                   {"candidates", candidates}}}}};
}
} // namespace ApprovalSamples
