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

} // namespace BenchApprovals
