#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Removes credentials from a text that may be shown or logged, and nothing else:
// - every known secret the caller passes (the session token, the admin token, the scanner
//   key), also in its percent-encoded and JSON-escaped forms, in any letter case, wherever it
//   occurs;
// - the value of every credential-named field (see isCredentialName) written as a query or
//   form field (also percent-encoded inside another query), as a JSON member in any quoting
//   and escaping, as an assignment with blanks around "=" ("adminToken = ..."), or as one of the
//   headers Authorization (any scheme; the scheme word stays), Cookie, X-Api-Key and any other
//   "X-" header named as a credential (X-Auth-Token, X-Admin-Token, ...);
// - the word after a credential name and a colon ("secret: s3cr3t-value", "api key: k1")
//   when it has a secret's shape; a word of prose there is a reason and stays ("Invalid token:
//   expired", "Password: required");
// - the word after "Bearer" that is no word of prose, whole with its dotted parts.
// Every other character stays exactly as it was: a password is not searched for as a word in
// prose, and fields such as "key" are not credentials.
QString redactSecrets(const QString& text, const QStringList& knownSecrets = {});

// True for a field or header name whose value is a credential, in any case and spelling
// (snake_case, camelCase, kebab-case): a name whose last word is token, password, passwd,
// secret or apikey / "api key" (token, access_token, sessionToken, admin_token, api_key,
// X-Api-Key, X-Auth-Token, ...), and Authorization, Proxy-Authorization, Cookie, Set-Cookie.
bool isCredentialName(QStringView name);

// What is shown before anyone signs in, where no token is held to recognise one by: every word
// shaped like a credential (a run of at least 16 letters, digits, '-', '_', '+', '=' or '~' that
// mixes letters and digits, one of its pieces as a generator writes them: a session or
// administration token, a scanner key) is masked as well, after withoutHeldSecrets, whole with
// the parts dotted to it (a JWT). A host name stays whole, so that a mistyped server address can
// be seen: the host of a URL, a name after "host" or "host name", any dotted name of letters,
// digits and hyphens that does not change case inside a word as base64 does, and names joined
// by marks ("dispatch_server01.county.local"). A record's number in a path (digits, hexadecimal,
// a UUID) stays. Prose, addresses and numbers stay.
QString withoutCredentialShapes(const QString& text);

// The secrets the program holds right now, each list under the name of its holder: the session
// ("session": the token and the administration token) and the deployment store ("deployments":
// the scanner keys). A holder replaces its own list whenever what it holds changes.
namespace HeldSecrets {
void set(const QString& holder, const QStringList& secrets);
QStringList all();
} // namespace HeldSecrets

// The one rule for a text that is shown or logged: redactSecrets with every held secret and
// the ones given. displayText() and fullText() of an error pass through it.
QString withoutHeldSecrets(const QString& text, const QStringList& more = {});
