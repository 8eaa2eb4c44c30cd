/*
 * Turns the backend's loosely typed JSON into transcription and review values, and holds the rules
 * the review screen applies to them. The readers in TranscriptionRead accept numbers, booleans or
 * text and feed the two fromJson functions, from which itemsFromReply builds the list. On the way
 * out, initialSheet fills the sheet from an item and reviewMap turns the edited values into the
 * request. Apart from the constant choice lists, no state is kept.
 */
#include "admin/transcription_review_models.h"

#include "backend/json_read_flags.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace JsonRead;

namespace TranscriptionRead {

QString text(const Json* value)
{
    return trim(textOrEmpty(value));
}

qint64 intAny(const Json* value)
{
    if (!value) {
        return 0;
    }
    if (value->is_number_integer()) {
        // An unsigned value above the qint64 maximum is capped to it; a plain conversion would
        // turn it negative.
        return value->is_number_unsigned()
                   ? qint64(std::min<quint64>(value->get<quint64>(),
                                              quint64(std::numeric_limits<qint64>::max())))
                   : value->get<qint64>();
    }
    if (value->is_number()) {
        // Fractions are cut toward zero: 12.9 gives 12 and -3.7 gives -3. The limit of 9.2e18 lies
        // just below 2^63, past which the cast to qint64 is undefined, so such values, infinities
        // and NaN give 0.
        const double d = std::trunc(value->get<double>());
        if (!std::isfinite(d) || std::abs(d) >= 9.2e18) {
            return 0;
        }
        return qint64(d);
    }
    return parseIntText(text(value)).value_or(0);
}

bool boolAny(const Json* value)
{
    if (!value) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        return value->get<double>() != 0.0;
    }
    const QString t = text(value).toLower();
    return JsonRead::boolish(t, JsonRead::YesNo | JsonRead::YN);
}

// Unlike boolAny, keeps "no answer" apart from "no": null or a missing member gives none, while 0
// gives false.
std::optional<bool> nullableBool(const Json* value)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        return value->get<double>() != 0.0;
    }
    const QString t = text(value).toLower();
    return JsonRead::flagText(t, JsonRead::YesNo | JsonRead::YN);
}

} // namespace TranscriptionRead

using namespace TranscriptionRead;

TranscriptionReview TranscriptionReview::fromJson(const Json& o)
{
    TranscriptionReview r;
    r.reviewed = boolAny(member(o, "reviewed"));
    r.reviewedByName = text(member(o, "reviewed_by_name"));
    r.reviewedAt = text(member(o, "reviewed_at"));
    r.correctedTranscript = text(member(o, "corrected_transcript"));
    r.correctedCategory = text(member(o, "corrected_category"));
    r.primaryDepartment = text(member(o, "primary_department"));
    r.mutualAidDepartments = text(member(o, "mutual_aid_departments"));
    r.shouldPost = nullableBool(member(o, "should_post"));
    r.toneGateCorrect = nullableBool(member(o, "tone_gate_correct"));
    r.notes = text(member(o, "notes"));
    return r;
}

TranscriptionReviewItem TranscriptionReviewItem::fromJson(const Json& o)
{
    TranscriptionReviewItem item;
    item.id = intAny(member(o, "id"));
    item.transcript = text(member(o, "transcript"));
    item.matchedCategory = text(member(o, "matched_category"));
    item.matchedKeywords = text(member(o, "matched_keywords"));
    item.channelName = text(member(o, "channel_name"));
    item.countyName = text(member(o, "county_name"));
    item.teamsSent = boolAny(member(o, "teams_sent"));
    item.startedAt = text(member(o, "started_at"));
    item.updatedAt = text(member(o, "updated_at"));
    const Json* review = member(o, "review");
    // A missing or malformed review is read as an empty object, which gives an unreviewed item
    // with both yes/no answers unset.
    item.review =
        TranscriptionReview::fromJson(review && review->is_object() ? *review : Json::object());
    return item;
}

namespace TranscriptionReviewRules {

const QList<ReviewChoice>& categoryChoices()
{
    static const QList<ReviewChoice> choices{
        {u""_s, u"Unspecified"_s},
        {u"motor_vehicle_accident"_s, u"Motor Vehicle Accident"_s},
        {u"fire"_s, u"Fire"_s},
        {u"hazmat"_s, u"Hazmat"_s},
        {u"echo_call"_s, u"Echo Call"_s},
    };
    return choices;
}

// The values are the ones yesNoValue produces, so that a selector finds the entry for a stored
// answer.
const QList<ReviewChoice>& yesNoChoices()
{
    static const QList<ReviewChoice> choices{
        {u""_s, u"Not set"_s},
        {u"1"_s, u"Yes"_s},
        {u"0"_s, u"No"_s},
    };
    return choices;
}

QString yesNoValue(std::optional<bool> answer)
{
    if (!answer) {
        return {};
    }
    return *answer ? u"1"_s : u"0"_s;
}

// An unknown value gets the label of the first choice, which in both lists above is the unset one.
QString labelFor(const QList<ReviewChoice>& choices, const QString& value)
{
    for (const auto& c : choices) {
        if (c.value == value) {
            return c.label;
        }
    }
    return choices.isEmpty() ? QString() : choices.first().label;
}

QList<TranscriptionReviewItem> itemsFromReply(const Json& reply)
{
    QList<TranscriptionReviewItem> items;
    const Json* list = member(reply, "transcriptions");
    if (!list || !list->is_array()) {
        return items;
    }
    for (const Json& entry : *list) {
        if (!entry.is_object()) {
            continue;
        }
        auto item = TranscriptionReviewItem::fromJson(entry);
        // Entries without a positive id are dropped, since the id identifies the card, marks a
        // save in progress and names the transcription in the request.
        if (item.id > 0) {
            items << std::move(item);
        }
    }
    return items;
}

QList<TranscriptionReviewItem> filtered(const QList<TranscriptionReviewItem>& items,
                                        const QString& filter)
{
    if (filter == u"all"_s) {
        return items;
    }
    // Any key other than "all" and "reviewed" selects the unreviewed items.
    const bool wantReviewed = filter == u"reviewed"_s;
    QList<TranscriptionReviewItem> out;
    for (const auto& item : items) {
        if (item.review.reviewed == wantReviewed) {
            out << item;
        }
    }
    return out;
}

SheetValues initialSheet(const TranscriptionReviewItem& item)
{
    const auto& r = item.review;
    SheetValues s;
    // An earlier correction is the starting point for editing; without one, the reviewer starts
    // from the captured transcript, and likewise from the matched category.
    s.transcript = r.correctedTranscript.isEmpty() ? item.transcript : r.correctedTranscript;
    s.category = r.correctedCategory.isEmpty() ? item.matchedCategory : r.correctedCategory;
    s.primaryDepartment = r.primaryDepartment;
    s.mutualAidDepartments = r.mutualAidDepartments;
    s.shouldPost = yesNoValue(r.shouldPost);
    s.toneGateCorrect = yesNoValue(r.toneGateCorrect);
    s.notes = r.notes;
    return s;
}

// The original transcript is sent along as it was read, while the reviewer's free text is trimmed.
// The yes/no answers go out as the strings "1", "0" or empty, not as JSON booleans.
Json reviewMap(const TranscriptionReviewItem& item, const SheetValues& sheet)
{
    auto str = [](const QString& t) { return trim(t).toStdString(); };
    Json map = Json::object();
    map["transcription_id"] = item.id;
    map["original_transcript"] = item.transcript.toStdString();
    map["corrected_transcript"] = str(sheet.transcript);
    map["corrected_category"] = str(sheet.category);
    map["primary_department"] = str(sheet.primaryDepartment);
    map["mutual_aid_departments"] = str(sheet.mutualAidDepartments);
    map["should_post"] = sheet.shouldPost.toStdString();
    map["tone_gate_correct"] = sheet.toneGateCorrect.toStdString();
    map["notes"] = str(sheet.notes);
    return map;
}

// The reviewer's category goes before the matched one: matched "fire" and corrected "hazmat" gives
// "hazmat".
QString categoryHeading(const TranscriptionReviewItem& item)
{
    if (!item.review.correctedCategory.isEmpty()) {
        return item.review.correctedCategory;
    }
    if (!item.matchedCategory.isEmpty()) {
        return item.matchedCategory;
    }
    return u"Uncategorized"_s;
}

// A review outranks the Teams state, so an item that was both sent and reviewed reads "Reviewed".
QString statusText(const TranscriptionReviewItem& item)
{
    if (item.review.reviewed) {
        return u"Reviewed"_s;
    }
    return item.teamsSent ? u"Teams Sent"_s : u"Unreviewed"_s;
}

} // namespace TranscriptionReviewRules
