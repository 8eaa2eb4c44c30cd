#pragma once

class Screen;
struct AppServices;

// Ending the signed-in session, shared by every screen that signs the user out.
namespace SignOut {
enum class Scope {
    // The stored session and the process-wide one.
    Session,
    // Also the unscoped login and user-id keys older versions kept and the chat unread counter,
    // so that nothing of the account is left behind for the next user.
    Account,
};

// The stored session is written away before the process-wide one is cleared; a store that cannot
// be written throws StorageError and the process-wide session is kept, since a session still on
// disk would come back at the next start.
void endSession(const AppServices& services, Scope scope);
// The sign-in screen as the only route of the navigator `from` lives in.
void showSignInOnly(Screen* from, const AppServices& services);
} // namespace SignOut
