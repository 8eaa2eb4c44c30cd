#include "shell/sign_out.h"

#include "backend/app_session.h"
#include "backend/nelvo_session_storage.h"
#include "platform/outbox.h"
#include "platform/preference_store.h"
#include "shell/app_services.h"
#include "shell/login.h"
#include "shell/tab_table.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

void SignOut::endSession(const AppServices& services, Scope scope)
{
    PreferenceStore& prefs = *services.prefs;
    NelvoSessionStorage::clearCurrentSession(prefs);
    if (scope == Scope::Account) {
        prefs.remove(QStringLiteral("QUARN_LOGIN"));
        prefs.remove(QStringLiteral("QUARN_USER_ID"));
        TabShellPrefs::clearUnread(&prefs);
    }
    prefs.flush();
    services.session->clear();
    // What the user wrote and could not send goes with their session.
    if (services.outbox) {
        services.outbox->clear();
    }
}

void SignOut::showSignInOnly(Screen* from, const AppServices& services)
{
    if (Navigator* nav = from ? from->navigator() : nullptr) {
        // What was told to the user who left is not for whoever signs in next: the outcomes that
        // stay until dismissed beneath a passing message too.
        for (SnackBar* told : SnackBar::showing(from)) {
            told->dismiss();
        }
        nav->pushAndRemoveUntil(new LoginScreen(services));
    }
}
