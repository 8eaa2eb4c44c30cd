/*
 * Checks the action links of the three advertisement slots before they are sent: linkProblem runs
 * them through isAllowedActionLink in order and returns the message for the first that fails,
 * naming its slot.
 */
#include "admin/system_config_rules.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace SystemConfigRules {

bool isAllowedActionLink(const QString& link)
{
    const QString text = JsonRead::trim(link);
    if (text.isEmpty()) {
        return true;
    }
    // Tested after trimming, so spaces around the link are accepted while one inside it rejects
    // the link before it is parsed.
    if (text.contains(u' ')) {
        return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https"_s || scheme == u"http"_s) {
        return !url.host().isEmpty();
    }
    if (scheme == u"mailto"_s) {
        return !url.path().isEmpty();
    }
    return false;
}

std::optional<QString> linkProblem(const SystemSettingsSnapshot& values)
{
    const std::pair<QString, QString> links[] = {
        {u"Global action URL"_s, values.adUrl},
        {u"Login action URL"_s, values.adLoginUrl},
        {u"Splash action URL"_s, values.adSplashUrl},
    };
    for (const auto& [name, link] : links) {
        if (!isAllowedActionLink(link)) {
            return name + u" must be an https://, http:// or mailto: link."_s;
        }
    }
    return std::nullopt;
}

} // namespace SystemConfigRules
