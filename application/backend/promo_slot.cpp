/*
 * Turns a banner reply into what the promotion panels show. A slot starts from defaults(),
 * bannerOfReply flattens the server's answer into one object, and one of the three reply rules
 * lays such an object over a copy of the slot. The slot a rule is called on stays unchanged, so
 * the caller must keep the returned one. showsRecruit and showsDonate then judge the merged texts
 * and links.
 */
#include "backend/promo_slot.h"

#include "backend/app_config.h"

namespace {

QString textOf(const Json& reply, const char* key)
{
    return JsonRead::trimmedText(JsonRead::member(reply, key));
}

// A blank value leaves the field alone, which matters because bannerOfReply writes its six text
// keys even when they are empty. A reply can replace a standard text but never erase it.
void replaceIfGiven(QString& field, const Json& reply, const char* key)
{
    if (const QString value = textOf(reply, key); !value.isEmpty()) {
        field = value;
    }
}

void applyExtras(PromoSlot& slot, const Json& reply)
{
    if (AppConfig::ofRunningApp().isDemoDeployment()) {
        return;
    }
    replaceIfGiven(slot.recruitText, reply, "recruit_text");
    replaceIfGiven(slot.recruitUrl, reply, "recruit_url");
    replaceIfGiven(slot.donateText, reply, "donate_text");
    replaceIfGiven(slot.donateUrl, reply, "donate_url");
}

} // namespace

PromoSlot PromoSlot::defaults()
{
    PromoSlot slot;
    slot.adText = QStringLiteral("Advertise your business here! Click to contact us");
    slot.adUrl = AppConfig::ofRunningApp().adInquiryUrl();
    slot.recruitText = QStringLiteral("We're seeking volunteer dispatchers. Apply now.");
    slot.recruitUrl = AppConfig::ofRunningApp().recruitUrl();
    slot.donateText = QStringLiteral("Donate to our non-profit.");
    slot.donateUrl = AppConfig::ofRunningApp().donateUrl();
    return slot;
}

std::optional<Json> PromoSlot::bannerOfReply(const Json& reply, const QString& asked)
{
    const auto* ad = JsonRead::member(reply, "ad");
    if (!ad || !ad->is_object()) {
        return std::nullopt;
    }
    Json slot = Json::object();
    slot["enabled"] = JsonRead::boolish(JsonRead::member(*ad, "enabled"));
    for (const char* key :
         {"text", "action_url", "recruit_text", "recruit_url", "donate_text", "donate_url"}) {
        slot[key] = textOf(*ad, key).toStdString();
    }
    slot["placement"] =
        JsonRead::textForm(JsonRead::member(reply, "placement")).value_or(asked).toStdString();
    return slot;
}

PromoSlot PromoSlot::withSignInReply(const Json& reply) const
{
    const QString text = textOf(reply, "text");
    const QString link = textOf(reply, "action_url");
    // Checked before the flag is read: a reply with enabled false but no link leaves enabled as it
    // was.
    if (text.isEmpty() || link.isEmpty()) {
        return *this;
    }
    PromoSlot next = *this;
    next.enabled = JsonRead::boolish(JsonRead::member(reply, "enabled"));
    next.adText = text;
    next.adUrl = link;
    applyExtras(next, reply);
    return next;
}

PromoSlot PromoSlot::withWelcomeReply(const Json& reply) const
{
    if (!reply.is_object() || reply.empty()) {
        return *this;
    }
    PromoSlot next = *this;
    next.enabled = JsonRead::boolish(JsonRead::member(reply, "enabled"));
    replaceIfGiven(next.adText, reply, "text");
    replaceIfGiven(next.adUrl, reply, "action_url");
    applyExtras(next, reply);
    return next;
}

PromoSlot PromoSlot::withFeedReply(const Json& reply) const
{
    PromoSlot next = *this;
    const Json* enabled = JsonRead::member(reply, "enabled");
    // Stricter than the other two rules: the number 1 or the text "true" counts as off here.
    // adText and adUrl are not touched.
    next.enabled = enabled && enabled->is_boolean() && enabled->get<bool>();
    applyExtras(next, reply);
    return next;
}

namespace {
// The slot's enabled flag plays no part. With a link set and an empty text, LinkOnly gives true
// and WithText false; spaces alone count as empty.
bool offers(const QString& text, const QString& link, PromoSlot::Offer offer)
{
    return !AppConfig::ofRunningApp().isDemoDeployment() && !link.trimmed().isEmpty() &&
           (offer == PromoSlot::Offer::LinkOnly || !text.trimmed().isEmpty());
}
} // namespace

bool PromoSlot::showsRecruit(Offer offer) const
{
    return offers(recruitText, recruitUrl, offer);
}

bool PromoSlot::showsDonate(Offer offer) const
{
    return offers(donateText, donateUrl, offer);
}
