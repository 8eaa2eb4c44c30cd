#pragma once

// The photo and dispatch-audio approval replies the approval benchmarks show.
#include "backend/json_read.h"

#include <string>

namespace BenchApprovals {

inline Json photoReply(int count)
{
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        list.push_back({{"id", 1000 + i},
                        {"incident_id", i % 4 ? i : 0},
                        {"incident", {{"type", "MVA"}, {"city", "Avon"}, {"state", "NY"}}},
                        {"photo_url", "https://img.example.org/" + std::to_string(i) + ".jpg"},
                        {"uploaded_at", "2026-03-14 09:12"},
                        {"uploader_realname", "Pat Doe"}});
    }
    return Json{{"success", true}, {"photos", list}};
}

// `count` approvals of `candidates` calls each, the first the best match.
inline Json audioReply(int count, int candidates)
{
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        Json calls = Json::array();
        for (int c = 1; c <= candidates; ++c) {
            calls.push_back(
                {{"id", i * 10 + c},
                 {"call_id", 90000 + i * 10 + c},
                 {"audio_url", "https://scan.example.org/v2/da.php?id=" + std::to_string(c)},
                 {"score", "0.8" + std::to_string(c)},
                 {"confidence", "high"},
                 {"summary", "Engine 1 responding, smoke showing"},
                 {"transcript_text", "Engine one responding to one two three Main Street"},
                 {"is_best_match", c == 1}});
        }
        list.push_back({{"id", 2000 + i},
                        {"incident", {{"id", i}, {"type", "MVA"}, {"nic", "N1"}}},
                        {"best_score", 0.86},
                        {"dispatcher_realname", "Ann"},
                        {"candidates", calls}});
    }
    return Json{{"success", true}, {"approvals", list}};
}

// `count` incidents waiting for approval, ids from 1; every tenth with its reasons, every 25th
// with a review note, every 7th locked (every 14th by someone else). `changed` (an id) reads
// another type, as one record edited between two refreshes. Kept short enough that 60,000 of
// them fit in one reply the transport accepts.
inline Json incidentReply(int count, int changed = 0)
{
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        Json item{{"id", i},
                  {"type", i == changed ? "Brush Fire" : (i % 2 ? "Structure Fire" : "MVA")},
                  {"nic", "N" + std::to_string(i)},
                  {"city", "Avon"},
                  {"state", "NY"},
                  {"dispatcher_username", "jdoe"}};
        if (i % 10 == 0) {
            item["approval_reason_messages"] = {"First report from this user"};
        }
        if (i % 25 == 0) {
            item["ai_review_note"] = "Possible duplicate";
        }
        if (i % 7 == 0) {
            item["approval_lock_exists"] = true;
            item["approval_locked_by_other"] = i % 14 == 0;
            item["approval_lock_user_name"] = "Dana";
        }
        list.push_back(std::move(item));
    }
    return Json{{"success", true}, {"incidents", list}};
}

} // namespace BenchApprovals
