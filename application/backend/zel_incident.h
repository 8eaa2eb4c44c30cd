#pragma once

#include "backend/json_read.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// A photo of an incident.
struct ZelIncidentPhotoAttachment {
    std::optional<QString> filename{};
    std::optional<QString> photoUrl{};
    std::optional<QString> status{};
    std::optional<QString> uploadedAt{};

    static ZelIncidentPhotoAttachment fromJson(const Json& j);
};

// A dispatch-audio clip attached to an incident.
struct ZelIncidentAudioAttachment {
    qint64 id = 0;
    std::optional<QString> audioUrl{};
    std::optional<QString> rawAudioUrl{};
    std::optional<QString> label{};
    std::optional<QString> source{};
    std::optional<QString> createdAt{};
    std::optional<QString> startedAt{};

    static ZelIncidentAudioAttachment fromJson(const Json& j);
};

// A scanner clip the backend suggests for an incident.
struct ZelIncidentAudioRecommendation {
    qint64 id = 0;
    std::optional<QString> audioUrl{};
    std::optional<QString> rawAudioUrl{};
    std::optional<QString> label{};
    std::optional<QString> channelName{};
    std::optional<QString> channelDisplayName{};
    std::optional<QString> startedAt{};
    std::optional<QString> matchedDepartmentName{};
    std::optional<QString> inferredDepartmentName{};
    std::optional<QString> shareUrl{};
    std::optional<QStringList> reasons{};
    std::optional<QString> confidence{};
    std::optional<QString> transcriptText{};

    static ZelIncidentAudioRecommendation fromJson(const Json& j);

    // Decimal integer of the trimmed text form; 0 for anything else (12.5, "12.0", a word, a
    // flag, absent).
    static qint64 i(const Json* value);
};

// The full incident record of the single-incident and update endpoints. Built with designated
// initialisers: ZelIncident{.id = 5, .updateText = u"Units clear"_s}.
struct ZelIncident {
    qint64 id = 0;
    std::optional<QString> time{};
    std::optional<QString> type{};
    std::optional<QString> cat{};
    std::optional<QString> street{};
    std::optional<QString> city{};
    std::optional<QString> state{};
    std::optional<QString> zipcode{};
    std::optional<QString> text{};
    std::optional<QString> audioUrl{};
    std::optional<QString> notes{};
    std::optional<QString> updateText{};
    std::optional<QString> responders{};
    // Coordinates stay text, exactly as read, and go back as JSON strings.
    std::optional<QString> lat{};
    std::optional<QString> lon{};
    std::optional<QString> zone{};
    std::optional<qint64> dispatcherId{};
    std::optional<qint64> coDispatcher{};
    std::optional<qint64> sent{};
    std::optional<bool> canEdit{};
    std::optional<bool> canUpdate{};
    std::optional<QString> approvalStatus{};
    std::optional<qint64> approvedByUserId{};
    std::optional<QString> approvedByName{};
    std::optional<qint64> approvedByLevel{};
    std::optional<QString> approvedAt{};
    QStringList approvalReasonMessages{};
    bool level6Access = false;
    bool errorFlagged = false;
    qint64 dispatcherErrorCount = 0;
    qint64 approverErrorCount = 0;
    std::optional<QString> countyName{};
    std::optional<QString> countyFips{};
    std::optional<QString> respondingAgency{};
    std::optional<QList<Json>> respondingDepartments{};
    std::optional<bool> clearDepartments{}; // set by the edit screen only
    std::optional<QList<ZelIncidentPhotoAttachment>> photoAttachments{};
    std::optional<QList<ZelIncidentAudioAttachment>> audioAttachments{};
    std::optional<QList<ZelIncidentAudioRecommendation>> audioRecommendations{};
    // The record's members of one value each (texts, numbers, flags), as sent: the lighter
    // record of the feed reads its own fields from them (the NIC, who dispatched it), so that a
    // page can head a loaded record with nothing but the record.
    Json plainMembers = Json::object();

    // Never fails: missing keys, nulls and odd values give the field's empty value.
    static ZelIncident fromJson(const Json& j);
    // The body of the update call.
    Json toUpdateJson() const;

    // The lenient list readers.
    template <typename T>
    static std::optional<QList<T>> parseTypedList(const Json* raw,
                                                  const std::function<T(const Json&)>& reader)
    {
        if (!raw || !raw->is_array()) {
            return std::nullopt;
        }
        QList<T> out;
        for (const auto& item : *raw) {
            if (item.is_object()) {
                out.append(reader(item));
            }
        }
        if (out.isEmpty()) {
            return std::nullopt;
        }
        return out;
    }
    static std::optional<QList<ZelIncidentPhotoAttachment>> parsePhotoList(const Json* raw);
    static std::optional<QList<Json>> parseDeptList(const Json* raw);
    static QStringList parseStringList(const Json* raw);
};

// What an incident update reports back.
struct UpdateIncidentResult {
    ZelIncident incident; // as the reply returned it, else the record that was sent
    bool socialPosted = false;
    QString socialError{}; // the reply's social-posting errors joined with " • "; may be empty
};
