/*
 * Builds the tone review address from the session and hands it to the link opener, turning a
 * missing address or a refused opening into text for the user.
 */
#include "admin/tone_review.h"

#include "admin/admin_users.h"
#include "backend/nelvo_deployments.h"
#include "platform/redact.h"
#include "shell/app_services.h"

#include <QDebug>
#include <exception>

namespace ToneReview {

std::optional<QString> open(const AppServices& services)
{
    // Built anew on each call, so the address follows the deployment in use at that moment.
    const auto url = AdminUsers::toneReviewUri(*services.session,
                                               services.deployments->current().apiBaseURLString);
    if (!url) {
        return QStringLiteral("Tone review requires a level 5 session token.");
    }
    try {
        if (!services.openLink(*url)) {
            return QStringLiteral("Unable to open tone review.");
        }
    } catch (const std::exception& e) {
        // An opener that throws must not end the program from a button's slot.
        qWarning().noquote() << "[tone review]" << redactSecrets(QString::fromLocal8Bit(e.what()));
    }
    return std::nullopt;
}

} // namespace ToneReview
