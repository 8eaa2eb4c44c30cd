/*
 * Collects distinct sign-out reasons in one process-wide list, in posting order, until take()
 * hands them over and empties it.
 */
#include "platform/sign_out_notice.h"

#include <QStringList>

namespace {
QStringList& pending()
{
    static QStringList reasons;
    return reasons;
}
} // namespace

void SignOutNotice::post(const QString& reason)
{
    // Posting "a", " ", "a" leaves just "a".
    if (!reason.trimmed().isEmpty() && !pending().contains(reason)) {
        pending().append(reason);
    }
}

std::optional<QString> SignOutNotice::take()
{
    if (pending().isEmpty()) {
        return std::nullopt;
    }
    const QString text = pending().join(u'\n');
    pending().clear();
    return text;
}
