#pragma once

#include "backend/system_settings_store.h"

#include <QString>
#include <optional>

// Checks on the settings an administrator is about to push to every client.
namespace SystemConfigRules {

// True for an empty link (the clients fall back to the inquiry link) and for a well-formed
// https or http address with a host, or a mailto address with a recipient.
bool isAllowedActionLink(const QString& link);
// The first action link of the three slots that is not allowed, as the text the screen shows;
// none when all pass. The links are checked as they will be sent (trimmed).
std::optional<QString> linkProblem(const SystemSettingsSnapshot& values);

} // namespace SystemConfigRules
