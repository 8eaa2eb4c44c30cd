#pragma once

#include "build_info.h"

#include <QString>

// The state of the service region, a build setting. Addresses without street, city and state fall
// back to it when a navigation app searches for them; the submit screen's region rules key on it.
namespace HomeState {
inline const QString code = QStringLiteral(NELVO_HOME_STATE_CODE);
inline const QString name = QStringLiteral(NELVO_HOME_STATE_NAME);
} // namespace HomeState
