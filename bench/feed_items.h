#pragma once

// The feed reply the feed benchmarks show: `count` incidents with every card line filled.
#include "backend/json_read.h"
#include "support/fake_backend.h"

#include <QString>
#include <string>

namespace BenchFeed {

inline const QString feedPath = QStringLiteral("/v2/incidents_last24_filtered.php");

inline Json feedItems(int count, int changedId = -1)
{
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        list.push_back({
            {"id", i},
            {"nic", "N" + std::to_string(i)},
            {"type",
             i % 3 == 0 ? "Structure Fire" : (i % 3 == 1 ? "MVA with injuries" : "Robbery")},
            {"time", "2026-03-14 " + std::to_string(10 + i % 12) + ":" +
                         std::to_string(10 + i % 49) + ":00"},
            {"street", "123 Main St"},
            {"city", "Avon"},
            {"state", "NY"},
            {"text", i == changedId
                         ? "Changed narrative"
                         : "Engine 1, Ladder 2 responding to a reported structure fire."},
            {"notes", "[12:01 jdoe]\nCommand established\nSecond alarm"},
            {"audio_attachment_count", i % 4},
            {"lat", "42.9"},
            {"lon", "-78.75"},
            {"dispatcher", "jdoe"},
            {"dispatcher_id", 42},
            {"responding_departments",
             {{{"name", "Engine 1"}, {"role", "primary"}, {"kind", "fire"}},
              {{"name", "Medic 5"}, {"role", "mutual_aid"}, {"kind", "ems"}}}},
        });
    }
    return list;
}

// The same incidents, each in about 190 bytes (one line per card part, short texts), so that
// 40,000 fit in a reply of the size the transport accepts.
inline Json compactFeedItems(int count, int changedId = -1)
{
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) {
        list.push_back({
            {"id", i},
            {"type", i % 3 == 0 ? "Structure Fire" : (i % 3 == 1 ? "MVA" : "Robbery")},
            {"time", "2026-03-14 " + std::to_string(10 + i % 12) + ":" +
                         std::to_string(10 + i % 49) + ":00"},
            {"city", "Avon"},
            {"text", i == changedId ? "Changed" : "Engine 1 responding."},
            {"notes", "Second alarm"},
            {"audio_attachment_count", i % 4},
            {"dispatcher", "jdoe"},
            {"dispatcher_id", 42},
        });
    }
    return list;
}

// What a reply of `count` incidents carries: every line filled while that fits the transport's
// limit, the compact form beyond.
inline Json replyItems(int count, int changedId = -1)
{
    return count <= 10000 ? feedItems(count, changedId) : compactFeedItems(count, changedId);
}

// The backend answering what the Recent tab asks for: `count` incidents, no notices, no banner.
inline void serve(FakeBackend& backend, int count)
{
    backend.onJson("GET", feedPath, replyItems(count));
    backend.onJson("GET", QStringLiteral("/v2/important_notices_list.php"), Json::array());
    backend.onJson("GET", QStringLiteral("/v2/ad_banner.php"), Json{{"ad", {{"enabled", false}}}});
}

} // namespace BenchFeed
