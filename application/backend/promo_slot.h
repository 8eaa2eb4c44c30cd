#pragma once

#include "backend/json_read.h"

#include <QString>
#include <optional>

// What the sponsored, volunteer and donation panels of the start-up screens show, and whether
// they show at all: the standard texts and the deployment's links until a reply of
// Api::fetchAdBanner replaces them.
struct PromoSlot {
    bool enabled = true;
    QString adText;
    QString adUrl;
    QString recruitText;
    QString recruitUrl;
    QString donateText;
    QString donateUrl;

    // The standard texts with the current deployment's links.
    static PromoSlot defaults();
    // What Api::fetchAdBanner hands on from the ad banner's reply: the flag, texts and links of
    // its "ad", trimmed, and the placement it answered for (else the one asked for). None for a
    // reply without an "ad" object.
    static std::optional<Json> bannerOfReply(const Json& reply, const QString& asked);

    // The sign-in screen's rule: a reply without both a text and a link changes nothing;
    // otherwise it sets the flag, the text and the link, and (outside the demo deployment)
    // every volunteer and donation field it has.
    PromoSlot withSignInReply(const Json& reply) const;
    // The welcome gate's rule: an empty reply changes nothing; otherwise it sets the flag and
    // every field it has (volunteer and donation fields outside the demo deployment only).
    PromoSlot withWelcomeReply(const Json& reply) const;

    // The feed's rule: the row shows only when the reply's flag is a JSON true; outside the demo
    // deployment the volunteer and donation fields it has replace the standard ones.
    PromoSlot withFeedReply(const Json& reply) const;

    // Whether the volunteer or donation offer shows: never in the demo deployment, never
    // without a link, and never without a text where the offer shows its text.
    enum class Offer { WithText, LinkOnly };
    bool showsRecruit(Offer offer = Offer::WithText) const;
    bool showsDonate(Offer offer = Offer::WithText) const;

    bool operator==(const PromoSlot&) const = default;
};
