#pragma once

#include <QString>
#include <QStringList>

// Removes credentials from a text that may be shown or logged: the values of the query fields
// token, api_key, key and admin_token, of JSON members that hold tokens, of the Authorization
// and X-Auth-Token headers, and every exact secret the caller passes in.
QString redactSecrets(const QString& text, const QStringList& knownSecrets = {});
