#pragma once

#include "backend/json_read.h"

#include <QList>
#include <QString>
#include <optional>

// Scanner transcriptions and their human reviews, read leniently (no reader fails), and the
// review map the save request sends.

namespace TranscriptionRead {
// Absent or null: ""; otherwise the value's text form, trimmed.
QString text(const Json* value);
// An integer unchanged, another number truncated toward zero, else the text parsed; 0 otherwise.
qint64 intAny(const Json* value);
// A flag unchanged, a number true unless zero, else "1", "true", "yes" or "y" in any case.
bool boolAny(const Json* value);
// Like boolAny, but none for absent, null, "" and words that say neither yes nor no.
std::optional<bool> nullableBool(const Json* value);
} // namespace TranscriptionRead

struct TranscriptionReview {
    bool reviewed = false;
    QString reviewedByName;
    QString reviewedAt;
    QString correctedTranscript;
    QString correctedCategory;
    QString primaryDepartment;
    QString mutualAidDepartments;
    std::optional<bool> shouldPost;
    std::optional<bool> toneGateCorrect;
    QString notes;

    static TranscriptionReview fromJson(const Json& object);
    bool operator==(const TranscriptionReview&) const = default;
};

struct TranscriptionReviewItem {
    qint64 id = 0;
    QString transcript;
    QString matchedCategory;
    QString matchedKeywords;
    QString channelName;
    QString countyName;
    bool teamsSent = false;
    QString startedAt;
    QString updatedAt;
    TranscriptionReview review;

    static TranscriptionReviewItem fromJson(const Json& object);
    bool operator==(const TranscriptionReviewItem&) const = default;
};

// A value of a selector with the label it shows.
struct ReviewChoice {
    QString value;
    QString label;
};

namespace TranscriptionReviewRules {
const QList<ReviewChoice>& categoryChoices();
const QList<ReviewChoice>& yesNoChoices();
// "" for none, "1" for yes, "0" for no: the form the save request sends.
QString yesNoValue(std::optional<bool> answer);
// The label a selector shows for a value: its choice's, or the first choice's when the value is
// not among them.
QString labelFor(const QList<ReviewChoice>& choices, const QString& value);

// The list reply's transcriptions: JSON objects only, ids of 1 or more, in the server's order.
QList<TranscriptionReviewItem> itemsFromReply(const Json& reply);
// "reviewed", "all", anything else counting as "unreviewed".
QList<TranscriptionReviewItem> filtered(const QList<TranscriptionReviewItem>& items,
                                        const QString& filter);

// What the review sheet holds.
struct SheetValues {
    QString transcript;
    QString category;
    QString primaryDepartment;
    QString mutualAidDepartments;
    QString shouldPost; // "", "1" or "0"
    QString toneGateCorrect;
    QString notes;
};
// The sheet's starting values for an item.
SheetValues initialSheet(const TranscriptionReviewItem& item);
// The nine keys the save request sends, in order.
Json reviewMap(const TranscriptionReviewItem& item, const SheetValues& sheet);

// The heading's category: the corrected one, else the matched one, else "Uncategorized".
QString categoryHeading(const TranscriptionReviewItem& item);
// "Reviewed", "Teams Sent" or "Unreviewed".
QString statusText(const TranscriptionReviewItem& item);
} // namespace TranscriptionReviewRules
