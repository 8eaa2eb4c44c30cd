/*
 * Keeps one set of server settings in memory, with a copy in the preference store. Values start as
 * defaults, loadCached lays the stored copy over them once, and refreshIfPossible or save replaces
 * them with the server's and writes the cache again. Beside these filled-in values, serverSettings
 * holds the raw object without fallbacks. Every path from JSON goes through
 * SystemSettingsSnapshot::fromJson, so the cache and the server's replies follow the same fallback
 * rules.
 */
#include "backend/system_settings_store.h"

#include "backend/api_admin.h"
#include "backend/app_config.h"
#include "backend/json_read_flags.h"
#include "platform/errors.h"
#include "platform/preference_store.h"

#include <cmath>

using namespace JsonRead;

namespace {
SystemSettingsStore* g_testStore = nullptr;

bool flagOf(const Json* v, bool fallback)
{
    if (v && v->is_boolean()) {
        return v->get<bool>();
    }
    if (v && v->is_number()) {
        return std::trunc(v->get<double>()) == 1.0;
    }
    return flagText(trim(textOrEmpty(v)), YesNo | OnOff).value_or(fallback);
}

QString textOf(const Json* v)
{
    return trim(textOrEmpty(v));
}
} // namespace

SystemSettingsSnapshot SystemSettingsSnapshot::fromJson(const Json& o)
{
    // Static, so that the reference below can bind to it without a copy or a dangling temporary
    // when the settings are absent.
    static const Json empty = Json::object();
    const auto* settings = member(o, "settings");
    const Json& s = (settings && settings->is_object()) ? *settings : empty;
    SystemSettingsSnapshot r;
    r.adEnabled = flagOf(member(s, "ad_enabled"), true);
    r.adText = textOf(member(s, "ad_text"));
    if (r.adText.isEmpty()) {
        r.adText = defaultAdText;
    }
    r.adUrl = textOf(member(s, "ad_url"));
    if (r.adUrl.isEmpty()) {
        r.adUrl = AppConfig::ofRunningApp().adInquiryUrl();
    }
    r.pagerAlertsEnabled = flagOf(member(s, "pager_alerts_enabled"), true);
    r.chatEnabled = flagOf(member(s, "chat_enabled"), true);
    // Fills one placement from its own keys, then from the general advert. The general flag, text
    // and link must therefore be complete before the first call. With ad_enabled false and no
    // ad_login_enabled, the sign-in advert is off; an ad_login_enabled of true turns it on
    // regardless.
    auto slot = [&](const char* enabledKey, const char* textKey, const char* urlKey, bool& enabled,
                    QString& text, QString& url) {
        enabled = flagOf(member(s, enabledKey), r.adEnabled);
        text = textOf(member(s, textKey));
        if (text.isEmpty()) {
            text = r.adText;
        }
        url = textOf(member(s, urlKey));
        if (url.isEmpty()) {
            url = r.adUrl;
        }
    };
    slot("ad_login_enabled", "ad_login_text", "ad_login_url", r.adLoginEnabled, r.adLoginText,
         r.adLoginUrl);
    slot("ad_splash_enabled", "ad_splash_text", "ad_splash_url", r.adSplashEnabled, r.adSplashText,
         r.adSplashUrl);
    // Read from the outer object, beside "settings" and not inside it; without a readable flag,
    // editing stays off.
    r.editable = flagOf(member(o, "editable"), false);
    return r;
}

Json SystemSettingsSnapshot::settingsJson() const
{
    Json s = Json::object();
    s["pager_alerts_enabled"] = pagerAlertsEnabled;
    s["chat_enabled"] = chatEnabled;
    s["ad_enabled"] = adEnabled;
    s["ad_text"] = adText.toStdString();
    s["ad_url"] = adUrl.toStdString();
    s["ad_login_enabled"] = adLoginEnabled;
    s["ad_login_text"] = adLoginText.toStdString();
    s["ad_login_url"] = adLoginUrl.toStdString();
    s["ad_splash_enabled"] = adSplashEnabled;
    s["ad_splash_text"] = adSplashText.toStdString();
    s["ad_splash_url"] = adSplashUrl.toStdString();
    return s;
}

// Has the same shape as a server reply, so fromJson can read the cached text back.
Json SystemSettingsSnapshot::toJson() const
{
    Json j = Json::object();
    j["settings"] = settingsJson();
    j["editable"] = editable;
    return j;
}

SystemSettingsStore::SystemSettingsStore(PreferenceStore* prefs) : m_prefs(prefs)
{
    adText = defaultAdText;
    adUrl = AppConfig::ofRunningApp().adInquiryUrl();
    adLoginText = adText;
    adLoginUrl = adUrl;
    adSplashText = adText;
    adSplashUrl = adUrl;
}

SystemSettingsStore& SystemSettingsStore::I()
{
    if (g_testStore) {
        return *g_testStore;
    }
    static auto* store = new SystemSettingsStore();
    return *store;
}

// The store is not owned: it must outlive its use here, and a null pointer brings the ordinary
// instance back.
void SystemSettingsStore::setInstanceForTest(SystemSettingsStore* store)
{
    g_testStore = store;
}

PreferenceStore& SystemSettingsStore::prefs() const
{
    return m_prefs ? *m_prefs : PreferenceStore::instance();
}

void SystemSettingsStore::apply(const SystemSettingsSnapshot& s)
{
    // Assigns the base part only; loaded, serverSettings and the preference pointer keep their
    // values.
    static_cast<SystemSettingsSnapshot&>(*this) = s;
}

void SystemSettingsStore::persist()
{
    prefs().setString(cacheKey, dump(snapshot().toJson()));
}

QCoro::Task<void> SystemSettingsStore::loadCached()
{
    if (loaded) {
        co_return;
    }
    try {
        const auto text = trim(prefs().getString(cacheKey).value_or(QString()));
        if (!text.isEmpty()) {
            if (auto v = parse(text); v && v->is_object()) {
                apply(SystemSettingsSnapshot::fromJson(*v));
            }
        }
    } catch (const std::exception&) {
        // A damaged cache leaves the values as they are.
    }
    // Set even when the cache was empty or damaged, so the store is read once and a later call
    // cannot lay old values over fetched ones.
    loaded = true;
}

QCoro::Task<bool> SystemSettingsStore::refreshIfPossible(QString token)
{
    // Runs before the token check, so that a blank token or a failed fetch still leaves the cached
    // values in place.
    co_await loadCached();
    const auto t = trim(token);
    if (t.isEmpty()) {
        co_return false;
    }
    try {
        const auto reply = co_await Api::systemSettingsGet(t);
        apply(SystemSettingsSnapshot::fromJson(reply));
        const auto* settings = member(reply, "settings");
        serverSettings = (settings && settings->is_object()) ? *settings : Json::object();
        persist();
    } catch (const std::exception&) {
        // Screens go on with what they have; the next refresh tries again.
        co_return false;
    }
    co_return true;
}

// Both parameters are taken by value because the coroutine suspends during the backend call, when
// a caller's temporaries may already be gone.
QCoro::Task<void> SystemSettingsStore::save(SystemSettingsSnapshot values, QString token)
{
    const auto t = trim(token);
    if (t.isEmpty()) {
        throw AppError(QStringLiteral("Missing token."));
    }
    const auto sent = values.settingsJson();
    const auto reply = co_await Api::systemSettingsSet(sent, t);
    // A reply without the saved settings keeps what was just sent instead of resetting every
    // switch to its default.
    const auto* echoed = member(reply, "settings");
    if (echoed && echoed->is_object()) {
        apply(SystemSettingsSnapshot::fromJson(reply));
        serverSettings = *echoed;
    } else {
        // The raw copy keeps blanks that the snapshot fills. If ad_login_text was sent empty and
        // ad_text as "Call us", serverSettings keeps the empty text while adLoginText becomes
        // "Call us". Without an editable flag in the reply, editable turns false.
        serverSettings = sent;
        Json merged = Json::object();
        merged["settings"] = sent;
        if (const auto* editableFlag = member(reply, "editable")) {
            merged["editable"] = *editableFlag;
        }
        apply(SystemSettingsSnapshot::fromJson(merged));
    }
    persist();
}
