#pragma once

#include <QString>

class AppSession;
class PreferenceStore;

namespace RecentToken {
// The session's token for the feed's requests. A session that holds none takes back the one
// stored at sign-in, so that the feed loads whenever the program still has a sign-in.
QString repair(AppSession& session, PreferenceStore& prefs);
} // namespace RecentToken
