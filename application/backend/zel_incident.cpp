/*
 * Converts incidents between the backend's JSON and typed records. ZelIncident::fromJson accepts
 * several spellings of a key and hands the nested photo, audio and recommendation lists to the
 * fromJson of their own types; small readers above settle how texts, numbers and flags are
 * understood. toUpdateJson goes the other way but writes only the members an update carries, so
 * approval data, notes and attachments do not go back. Optional fields keep "not given" apart from
 * an empty or zero value, and the update leaves out those without a value.
 */
#include "backend/zel_incident.h"

#include "backend/json_read_flags.h"

using namespace JsonRead;

namespace {

// The order of the keys is their priority, so a new spelling belongs after those that should win
// over it.
std::optional<QString> textAt(const Json& j, std::initializer_list<const char*> keys)
{
    return nullableText(firstOf(j, keys));
}

// The integer reader, but no value when none of the keys holds one.
std::optional<qint64> intWhenThere(const Json& j, std::initializer_list<const char*> keys)
{
    const auto* v = firstOf(j, keys);
    if (!v) {
        return std::nullopt;
    }
    // A key that is there but holds no readable integer gives 0, not none. The difference reaches
    // toUpdateJson, which sends a 0 but leaves out a none.
    return ZelIncidentAudioRecommendation::i(v);
}

// Permissions come as true, "1" or "true" in any case; no trimming, "yes" is no.
std::optional<bool> permission(const Json& j, const char* key)
{
    // An absent permission stays none, so callers can tell "not stated" from "refused".
    const auto* v = firstOf(j, {key});
    if (!v) {
        return std::nullopt;
    }
    if (v->is_boolean()) {
        return v->get<bool>();
    }
    return boolish(textOrEmpty(v), PlainFlag);
}

// Lists and objects stay out: photo and audio lists run to megabytes, and are read above.
Json plainMembersOf(const Json& j)
{
    Json plain = Json::object();
    if (!j.is_object()) {
        return plain;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        // Null counts as plain here and is kept, so a key sent as null can still be told from a
        // key that was not sent.
        if (!it.value().is_structured()) {
            plain[it.key()] = it.value();
        }
    }
    return plain;
}

// More lenient than permission: the text is trimmed and yes/no words count, so " yes " is true
// here and false there. The result has no third state, so a caller cannot see whether the flag was
// sent.
bool trackingFlag(const Json& tracking, const char* key)
{
    const auto* v = member(tracking, key);
    if (v && v->is_boolean()) {
        return v->get<bool>();
    }
    return boolish(trim(textOrEmpty(v)), YesNo);
}

// Reasons keep repeats; a null element counts as empty and is dropped.
std::optional<QStringList> reasonList(const Json* raw)
{
    // Something other than a list gives none, while an empty list gives an empty list.
    if (!raw || !raw->is_array()) {
        return std::nullopt;
    }
    return stringList(raw, true);
}

} // namespace

// Shared by the incident and its attachments. It turns a missing or unreadable number into 0, so
// an id of 0 may mean that none was received and must not be taken as proof of a real record.
qint64 ZelIncidentAudioRecommendation::i(const Json* value)
{
    return intOf(value).value_or(0);
}

ZelIncidentPhotoAttachment ZelIncidentPhotoAttachment::fromJson(const Json& j)
{
    // Designated initialisers must follow the order in which the struct declares its fields;
    // moving a field there means moving it here. The same holds for the other fromJson methods
    // below.
    return {
        .filename = textAt(j, {"filename"}),
        .photoUrl = textAt(j, {"photo_url", "photoUrl"}),
        .status = textAt(j, {"status"}),
        .uploadedAt = textAt(j, {"uploaded_at", "uploadedAt"}),
    };
}

ZelIncidentAudioAttachment ZelIncidentAudioAttachment::fromJson(const Json& j)
{
    return {
        .id = ZelIncidentAudioRecommendation::i(firstOf(j, {"id", "attachment_id"})),
        .audioUrl = textAt(j, {"audio_url", "audioUrl"}),
        .rawAudioUrl = textAt(j, {"raw_audio_url", "rawAudioUrl"}),
        .label = textAt(j, {"label"}),
        .source = textAt(j, {"source"}),
        .createdAt = textAt(j, {"created_at", "createdAt"}),
        .startedAt = textAt(j, {"started_at", "startedAt"}),
    };
}

ZelIncidentAudioRecommendation ZelIncidentAudioRecommendation::fromJson(const Json& j)
{
    // The matched and the inferred department stay separate fields; neither fills in for the
    // other, so a reader that wants one name has to choose.
    return {
        .id = i(firstOf(j, {"id", "recommendation_id"})),
        .audioUrl = textAt(j, {"audio_url", "audioUrl"}),
        .rawAudioUrl = textAt(j, {"raw_audio_url", "rawAudioUrl"}),
        .label = textAt(j, {"label"}),
        .channelName = textAt(j, {"channel_name", "channelName"}),
        .channelDisplayName = textAt(j, {"channel_display_name", "channelDisplayName"}),
        .startedAt = textAt(j, {"started_at", "startedAt"}),
        .matchedDepartmentName = textAt(j, {"matched_department_name", "matchedDepartmentName"}),
        .inferredDepartmentName = textAt(j, {"inferred_department_name", "inferredDepartmentName"}),
        .shareUrl = textAt(j, {"share_url", "shareUrl"}),
        .reasons = reasonList(member(j, "reasons")),
        .confidence = textAt(j, {"confidence"}),
        .transcriptText = textAt(j, {"transcript_text", "transcriptText"}),
    };
}

std::optional<QList<ZelIncidentPhotoAttachment>> ZelIncident::parsePhotoList(const Json* raw)
{
    return parseTypedList<ZelIncidentPhotoAttachment>(raw, &ZelIncidentPhotoAttachment::fromJson);
}

// Brings two list shapes to one: objects pass unchanged, names become objects, and other elements
// are dropped. ["Engine 5", " ", 7] gives a single entry whose name and code are both "Engine 5".
// When nothing usable remains the result is none, not an empty list, and toUpdateJson then leaves
// the departments out.
std::optional<QList<Json>> ZelIncident::parseDeptList(const Json* raw)
{
    if (!raw || !raw->is_array()) {
        return std::nullopt;
    }
    QList<Json> out;
    for (const auto& item : *raw) {
        if (item.is_object()) {
            out.append(item);
        } else if (item.is_string()) {
            const auto name = trim(QString::fromStdString(item.get<std::string>()));
            if (!name.isEmpty()) {
                const auto utf8 = name.toStdString();
                // Both inner lists are pairs that begin with a string, which makes the JSON
                // library build an object here and not an array of arrays.
                out.append(Json{{"name", utf8}, {"code", utf8}});
            }
        }
    }
    if (out.isEmpty()) {
        return std::nullopt;
    }
    return out;
}

// Drops repeats and keeps the first of each in its place: ["A", "B", "A"] gives A, B. Reasons of a
// recommendation go through reasonList instead, where repeats stay.
QStringList ZelIncident::parseStringList(const Json* raw)
{
    // A null element is a hole in the list, not the word "null".
    QStringList out;
    for (const auto& t : stringList(raw, true)) {
        if (!out.contains(t)) {
            out.append(t);
        }
    }
    return out;
}

ZelIncident ZelIncident::fromJson(const Json& j)
{
    const auto* trackingValue = member(j, "error_tracking");
    // An empty object stands in for a missing or misshapen record, so the flags and error counts
    // below can be read without further checks and the counts come out as 0.
    const Json tracking =
        trackingValue && trackingValue->is_object() ? *trackingValue : Json::object();
    // clearDepartments is not read from the reply: it is an instruction for the next update, so a
    // freshly read incident never asks for its departments to be cleared. plainMembers keeps the
    // unnested values under the very keys the backend used, including those with no field of their
    // own.
    return {
        .id = ZelIncidentAudioRecommendation::i(firstOf(j, {"id", "incident_id"})),
        .time = textAt(j, {"time", "date", "created"}),
        .type = textAt(j, {"type", "incident_type", "typename"}),
        .cat = textAt(j, {"cat", "category"}),
        .street = textAt(j, {"street", "address", "addr"}),
        .city = textAt(j, {"city"}),
        .state = textAt(j, {"state"}),
        .zipcode = textAt(j, {"zipcode", "zip"}),
        .text = textAt(j, {"text", "message", "details"}),
        .audioUrl = textAt(j, {"audio_url", "audioUrl", "scanner_audio_url", "attachment_url"}),
        .notes = textAt(j, {"notes", "note", "updates"}),
        .updateText = textAt(j, {"update_text", "updateText", "update", "update_note"}),
        .responders = textAt(j, {"responders", "responder", "units"}),
        .lat = textAt(j, {"lat", "latitude"}),
        .lon = textAt(j, {"lon", "lng", "longitude"}),
        .zone = textAt(j, {"zone"}),
        .dispatcherId = intWhenThere(j, {"dispatcher_id"}),
        .coDispatcher = intWhenThere(j, {"co_dispatcher"}),
        .sent = intWhenThere(j, {"sent"}),
        .canEdit = permission(j, "can_edit"),
        .canUpdate = permission(j, "can_update"),
        .approvalStatus = textAt(j, {"approval_status", "approvalStatus"}),
        .approvedByUserId = intWhenThere(j, {"approved_by_user_id", "approvedByUserId"}),
        .approvedByName = textAt(j, {"approved_by_name", "approvedByName"}),
        .approvedByLevel = intWhenThere(j, {"approved_by_level", "approvedByLevel"}),
        .approvedAt = textAt(j, {"approved_at", "approvedAt"}),
        .approvalReasonMessages =
            parseStringList(firstOf(j, {"approval_reason_messages", "approvalReasonMessages"})),
        .level6Access = trackingFlag(tracking, "level6_access"),
        .errorFlagged = trackingFlag(tracking, "error_flagged"),
        .dispatcherErrorCount =
            ZelIncidentAudioRecommendation::i(member(tracking, "dispatcher_error_count")),
        .approverErrorCount =
            ZelIncidentAudioRecommendation::i(member(tracking, "approver_error_count")),
        .countyName = textAt(j, {"county_name", "county", "countyName"}),
        .countyFips = textAt(j, {"county_fips", "fips", "countyFips"}),
        .respondingAgency =
            textAt(j, {"responding_agency", "respondingAgency", "responding", "responding_depts"}),
        .respondingDepartments =
            parseDeptList(firstOf(j, {"responding_departments", "respondingDepartments"})),
        .clearDepartments = std::nullopt,
        .photoAttachments = parsePhotoList(firstOf(j, {"photo_attachments", "photoAttachments"})),
        .audioAttachments = parseTypedList<ZelIncidentAudioAttachment>(
            firstOf(j, {"audio_attachments", "audioAttachments"}),
            &ZelIncidentAudioAttachment::fromJson),
        .audioRecommendations = parseTypedList<ZelIncidentAudioRecommendation>(
            firstOf(j, {"audio_recommendations", "audioRecommendations"}),
            &ZelIncidentAudioRecommendation::fromJson),
        .plainMembers = plainMembersOf(j),
    };
}

// Builds the body of an update. A text that is present but empty is still sent as "", whereas none
// omits the key, so a caller must choose between the two on purpose. The audio address and the
// update text are exceptions: they are trimmed, and a blank one is left out.
Json ZelIncident::toUpdateJson() const
{
    Json out = Json::object();
    auto putText = [&out](const char* key, const std::optional<QString>& value) {
        if (value) {
            out[key] = value->toStdString();
        }
    };
    auto putInt = [&out](const char* key, const std::optional<qint64>& value) {
        if (value) {
            out[key] = *value;
        }
    };
    auto putBool = [&out](const char* key, const std::optional<bool>& value) {
        if (value) {
            out[key] = *value;
        }
    };
    // Written without a check, so an incident whose id could not be read goes out with id 0.
    out["id"] = id;
    putText("time", time);
    putText("type", type);
    putText("cat", cat);
    putText("street", street);
    putText("city", city);
    putText("state", state);
    putText("zipcode", zipcode);
    putText("text", text);
    // Backends of different ages read the audio address under different names.
    const auto audio = trim(audioUrl.value_or(QString()));
    if (!audio.isEmpty()) {
        for (const char* key : {"audio_url", "scanner_audio_url", "attachment_url",
                                "audio_attachment_url", "raw_audio_url"}) {
            out[key] = audio.toStdString();
        }
    }
    const auto update = trim(updateText.value_or(QString()));
    // Sending an update text also switches on the posting flag. fromJson fills updateText from a
    // reply too, so a caller that is not adding an update must empty it first, or the old text
    // goes out as a new one.
    if (!update.isEmpty()) {
        out["new_update"] = update.toStdString();
        out["update_text"] = update.toStdString();
        out["post_to_facebook"] = true;
    }
    putText("responders", responders);
    // Coordinates are held as text and go out as JSON strings, not numbers.
    putText("lat", lat);
    putText("lon", lon);
    putText("zone", zone);
    putInt("dispatcher_id", dispatcherId);
    putInt("co_dispatcher", coDispatcher);
    putInt("sent", sent);
    putBool("can_edit", canEdit);
    putBool("can_update", canUpdate);
    putText("county_name", countyName);
    putText("county_fips", countyFips);
    putText("responding_agency", respondingAgency);
    // A list that is present but empty is sent as []; only none leaves the key out. Entries go
    // back as they are held, with whatever extra members the backend gave them.
    if (respondingDepartments) {
        Json list = Json::array();
        for (const auto& d : *respondingDepartments) {
            list.push_back(d);
        }
        out["responding_departments"] = list;
    }
    // Sent as the number 1 and only when set to true; false and none both leave the key out. It
    // does not depend on the list above, so both keys can appear in one update.
    if (clearDepartments.value_or(false)) {
        out["clear_departments"] = 1;
    }
    return out;
}
