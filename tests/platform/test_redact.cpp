// Redaction: credentials vanish from shown and logged texts in every form they are written in,
// and every other text stays exactly as it was.
#include "platform/errors.h"
#include "platform/redact.h"

#include <QTest>

using namespace Qt::StringLiterals;

void addRedactionRows();

class TestRedact : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void credentialsAreMaskedAndNothingElse_data() { addRedactionRows(); }
    void credentialsAreMaskedAndNothingElse()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, known);
        QFETCH(QString, expected);
        QCOMPARE(redactSecrets(text, known), expected);
    }

    // Errors are redacted where they are made and again where they are shown.
    void redactingTwiceChangesNothing_data() { addRedactionRows(); }
    void redactingTwiceChangesNothing()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, known);
        QFETCH(QString, expected);
        QCOMPARE(redactSecrets(expected, known), expected);
    }

    // A failure's text as any screen shows or logs it leaves out every secret held right now,
    // whoever holds it, in any letter case.
    void errorTextsLeaveOutHeldSecrets()
    {
        HeldSecrets::set(QStringLiteral("session"), {QStringLiteral("tok-held-1234")});
        HeldSecrets::set(QStringLiteral("deployments"), {QStringLiteral("feedface0123456789")});
        const AppError error(QStringLiteral("Denied TOK-HELD-1234 with key feedface0123456789."));
        QCOMPARE(displayText(error), QStringLiteral("Denied [redacted] with key [redacted]."));
        QCOMPARE(fullText(error),
                 QStringLiteral("Exception: Denied [redacted] with key [redacted]."));
        const TransportError transport(QStringLiteral("GET ?t=tok-held-1234 refused"));
        QCOMPARE(displayText(transport), QStringLiteral("GET ?t=[redacted] refused"));

        // What a holder no longer holds is shown again (a new sign-in replaces the token).
        HeldSecrets::set(QStringLiteral("session"), {});
        QCOMPARE(displayText(error), QStringLiteral("Denied TOK-HELD-1234 with key [redacted]."));
        HeldSecrets::set(QStringLiteral("deployments"), {});
    }

    // A server's reason after a credential's name is shown as sent, beside the secrets that must
    // still go: a held secret wherever it stands, a value of a secret's shape after the name.
    // The same text as a screen shows a failure after sign-in, and before it (where every word
    // shaped like a credential goes too); a host name and a record's number stay in both.
    void reasonsBesideSecrets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("beforeSignIn");
        const QStringList none;
        for (const char* text : {
                 "Invalid token: expired",
                 "Reset token: expired.",
                 "password: incorrect, try again",
                 "Password: required",
                 "API key: missing",
                 "Admin token: EXPIRED. Sign in again.",
                 "Could not reach dispatch_server01.county.local: connection refused",
                 "Relays relay-gateway-0042 and dispatch_server01 are down",
                 "No such record: /incidents/4821",
                 "404 for /v2/incidents/65a1f3c2e4b0a1d2c3e4f5a6/audio",
                 "Record /calls/550e8400-e29b-41d4-a716-446655440000 not found",
             }) {
            const QString t = QString::fromUtf8(text);
            QTest::newRow(text) << t << none << t << t;
        }
        const auto masked = [&](const char* name, const QString& text, const QStringList& held,
                                const QString& expected) {
            QTest::newRow(name) << text << held << expected << expected;
        };
        masked("a generated token after the name", u"Invalid token: 5f2c8a91d3e64b7c9a0f"_s, none,
               u"Invalid token: [redacted]"_s);
        masked("a password of letters and digits before a reason",
               u"password: hunter2, try again"_s, none, u"password: [redacted], try again"_s);
        masked("a short token ending the sentence", u"Reset token: abc123."_s, none,
               u"Reset token: [redacted]."_s);
        masked("a key of marks after the two words", u"API key: k-42 refused"_s, none,
               u"API key: [redacted] refused"_s);
        masked("a signed token after the name",
               u"token: eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJlMTIz expired"_s, none,
               u"token: [redacted] expired"_s);
        masked("a word that changes case inside", u"api_key: SessionKeyValue"_s, none,
               u"api_key: [redacted]"_s);
        masked("letters of a generated length", u"Password: correcthorsebatterystaplenow"_s, none,
               u"Password: [redacted]"_s);
        masked("a held secret of letters where a reason stands",
               u"Invalid token: admintokenvalue"_s, {u"admintokenvalue"_s},
               u"Invalid token: [redacted]"_s);
        masked("a held key in a path beside a record's number",
               u"404 for /scanner/feedface0123456789/calls/4821"_s, {u"feedface0123456789"_s},
               u"404 for /scanner/[redacted]/calls/4821"_s);
        QTest::newRow("a reset link's token in a path, before sign-in only")
            << u"Link /reset/9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 expired"_s
            << none
            << u"Link /reset/9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 expired"_s
            << u"Link /reset/[redacted] expired"_s;
        masked("a held key in a host name with a mark",
               u"Could not reach k_4242xyz_01.county.local"_s, {u"k_4242xyz_01"_s},
               u"Could not reach [redacted].county.local"_s);
        QTest::newRow("a generated word in prose, before sign-in only")
            << u"Session 5f2c8a91d3e64b7c9a0f3b2e of tok_9Xq2LmZ8pR4sT7vW expired"_s << none
            << u"Session 5f2c8a91d3e64b7c9a0f3b2e of tok_9Xq2LmZ8pR4sT7vW expired"_s
            << u"Session [redacted] of [redacted] expired"_s;
    }
    void reasonsBesideSecrets()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, held);
        QFETCH(QString, shown);
        QFETCH(QString, beforeSignIn);
        HeldSecrets::set(QStringLiteral("session"), held);
        const auto forget = qScopeGuard([] { HeldSecrets::set(QStringLiteral("session"), {}); });
        QCOMPARE(displayText(AppError(text)), shown);
        QCOMPARE(withoutCredentialShapes(text), beforeSignIn);
        QCOMPARE(displayText(AppError(shown)), shown);
        QCOMPARE(withoutCredentialShapes(beforeSignIn), beforeSignIn);
    }

    // Before sign-in no token is held to recognise one by, so a word shaped like one is masked,
    // whole with every part of it; a host name, also one of letters and digits, is how a user
    // sees a mistyped server address, and stays whole. A secret the program holds is masked
    // wherever it stands, inside a host name too.
    void shapesBeforeSignIn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QString>("expected");
        const QStringList none;
        for (const char* text : {
                 "Could not connect to the server: the host name dispatch-server-01.county.gov "
                 "was not found.",
                 "Could not connect to the server: the host name "
                 "ec2-54-123-45-67.compute-1.amazonaws.com was not found.",
                 "the host name ec2-54-123-45-67.compute-1\u2026",
                 "Could not connect to the server: the host name dispatch-server-01 was not "
                 "found.",
                 "Host dispatchserver2024a not found",
                 "HTTP 502 from https://dispatch-server-01.county.gov:8443/v2/login_mobile.php",
                 "HTTP 502 from http://dispatch-server-01:8080/v2/login_mobile.php",
                 "Proxy https://jo@relay-gateway-0042.example.net refused",
                 "Connected to 5f2c8a91d3e64b7c9a0f.cloudfront.net, then lost it",
                 "Version 6.5.3-rc2 of the server.",
                 "Invalid token: please sign in again.",
             }) {
            const QString t = QString::fromUtf8(text);
            QTest::newRow(text) << t << none << t;
        }
        QTest::newRow("a signed token, every part")
            << QStringLiteral("Expired: eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJlMTIz "
                              "at api.example.net.")
            << none << QStringLiteral("Expired: [redacted] at api.example.net.");
        QTest::newRow("a signed token after Bearer")
            << QStringLiteral("Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig was refused") << none
            << QStringLiteral("Bearer [redacted] was refused");
        QTest::newRow("a short token after Bearer")
            << QStringLiteral("Sent Bearer t0k-42. Refused.") << none
            << QStringLiteral("Sent Bearer [redacted]. Refused.");
        QTest::newRow("a token that ends a sentence")
            << QStringLiteral("Session tok-5f2c8a91d3e64b7c9a0f.") << none
            << QStringLiteral("Session [redacted].");
        QTest::newRow("a file name holding a token")
            << QStringLiteral("Cannot read dump_5f2c8a91d3e64b7c9a0f.json") << none
            << QStringLiteral("Cannot read [redacted]");
        QTest::newRow("values after credential names")
            << QStringLiteral("secret: s3cr3t-value") << none
            << QStringLiteral("secret: [redacted]");
        QTest::newRow("a held key inside a host name")
            << QStringLiteral("the host name feedface0123456789.example.net was not found")
            << QStringList{QStringLiteral("feedface0123456789")}
            << QStringLiteral("the host name [redacted].example.net was not found");
        QTest::newRow("a held key in a URL's host")
            << QStringLiteral("GET https://k-4242xyz.example.net/a failed")
            << QStringList{QStringLiteral("k-4242xyz")}
            << QStringLiteral("GET https://[redacted].example.net/a failed");
    }
    void shapesBeforeSignIn()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, held);
        QFETCH(QString, expected);
        HeldSecrets::set(QStringLiteral("session"), held);
        const auto forget = qScopeGuard([] { HeldSecrets::set(QStringLiteral("session"), {}); });
        QCOMPARE(withoutCredentialShapes(text), expected);
        QCOMPARE(withoutCredentialShapes(expected), expected);
    }
};

// Kept from moc, whose tokenizer misreads raw strings that hold escaped quotes.
#ifndef Q_MOC_RUN
void addRedactionRows()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QString>("expected");
    const QStringList none;
    const auto same = [](const char* text) { return QString::fromUtf8(text); };

    // Texts that must pass unchanged.
    for (const char* text : {
             "Wrong password for dispatcher",
             "Duplicate key=abc123 in table incidents",
             "Invalid token: please sign in again.",
             "The token is invalid; the password is too short",
             "Authorization required",
             R"({"error":"Token expired","message":"token"})",
             R"({"token_type":"bearer","expires_in":3600,"tokens":5,"password_policy":"8 chars"})",
             R"({"token":null,"password":"","api_key":true})",
             "https://example.net/v2/feed.php?county=Zel&key=abc&limit=20&monkey=banana",
             "token=&page=2",
             "HTTP 500 from https://example.net/v2/login_mobile.php",
             "Exception: ClientException: Connection refused",
             "It's the 'token' field",
             // Prose after a name and a colon.
             "Wrong password: try again",
             "Missing secret: Check the settings",
             "the bearer token expired",
             "Bearer tokens only",
             // Texts cut off right after a name or an escape.
             "token=",
             "\"token\"",
             "\"token\":\"",
             "Authorization:",
             "token%3",
             "100%2",
             "x%25",
         }) {
        QTest::newRow(text) << same(text) << none << same(text);
    }
    QTest::newRow("a short known value is not searched for")
        << QStringLiteral("Wrong password for dispatcher") << QStringList{QStringLiteral("pass")}
        << QStringLiteral("Wrong password for dispatcher");

    // Known secrets, wherever they stand and however they are encoded.
    QTest::newRow("known token in prose") << QStringLiteral("Token tok-abc-123456 expired")
                                          << QStringList{QStringLiteral("tok-abc-123456")}
                                          << QStringLiteral("Token [redacted] expired");
    QTest::newRow("known token in capitals") << QStringLiteral("Token TOK-ABC-123456 expired")
                                             << QStringList{QStringLiteral("tok-abc-123456")}
                                             << QStringLiteral("Token [redacted] expired");
    QTest::newRow("known token in mixed case") << QStringLiteral("Token Tok-aBc-123456 expired")
                                               << QStringList{QStringLiteral("tok-abc-123456")}
                                               << QStringLiteral("Token [redacted] expired");
    QTest::newRow("scanner key in a path")
        << QStringLiteral("404 for /scanner/0123456789abcdef0123/calls")
        << QStringList{QStringLiteral("0123456789abcdef0123")}
        << QStringLiteral("404 for /scanner/[redacted]/calls");
    QTest::newRow("known secret percent-encoded and JSON-escaped")
        << QStringLiteral(R"(a=k%2Bv%2F1%3D%3D b="k+v\/1==" c=k+v/1==)")
        << QStringList{QStringLiteral("k+v/1==")}
        << QStringLiteral(R"(a=[redacted] b="[redacted]" c=[redacted])");
    QTest::newRow("known token kept with its scheme")
        << QStringLiteral("rejected adm-998877665 twice")
        << QStringList{QStringLiteral("Bearer adm-998877665")}
        << QStringLiteral("rejected [redacted] twice");

    // Query and form fields, any case.
    QTest::newRow("query fields")
        << QStringLiteral(
               "/a.php?token=t1&access_token=t2&Session_Token=t3&AUTH_TOKEN=t4&admin_token=t5&x=1")
        << none
        << QStringLiteral("/a.php?token=[redacted]&access_token=[redacted]&Session_Token=[redacted]"
                          "&AUTH_TOKEN=[redacted]&admin_token=[redacted]&x=1");
    QTest::newRow("keys, passwords and secrets")
        << QStringLiteral(
               "api_key=k1&apikey=k2&ApiKey=k3&password=p1&passwd=p2&client_secret=s1#top")
        << none
        << QStringLiteral(
               "api_key=[redacted]&apikey=[redacted]&ApiKey=[redacted]&password=[redacted]"
               "&passwd=[redacted]&client_secret=[redacted]#top");
    QTest::newRow("form body keeps an encoded ampersand inside the value")
        << QStringLiteral("user=jo&password=hunter%262x&remember=1") << none
        << QStringLiteral("user=jo&password=[redacted]&remember=1");
    QTest::newRow("field in prose ends at the next word")
        << QStringLiteral("upstream ?token=abc123456 timed out") << none
        << QStringLiteral("upstream ?token=[redacted] timed out");
    QTest::newRow("URL-encoded nested query")
        << QStringLiteral("?next=https%3A%2F%2Fx.net%2Fa%3Ftoken%3Dab%2526cd%26page%3D2&y=1")
        << none
        << QStringLiteral("?next=https%3A%2F%2Fx.net%2Fa%3Ftoken%3D[redacted]%26page%3D2&y=1");
    QTest::newRow("twice-encoded nested query")
        << QStringLiteral("u=a%253Fpassword%253Dpw%25252526%2526b%253D1") << none
        << QStringLiteral("u=a%253Fpassword%253D[redacted]%2526b%253D1");
    QTest::newRow("quoted value after =") << QStringLiteral(R"(token="a b c" user=jo)") << none
                                          << QStringLiteral(R"(token="[redacted]" user=jo)");

    // JSON members in every quoting and escaping.
    QTest::newRow("JSON members")
        << QStringLiteral(
               R"({"sessionToken":"s1","access_token":"a1","password" : "p\"w\\","user":"jo"})")
        << none
        << QStringLiteral(
               R"({"sessionToken":"[redacted]","access_token":"[redacted]","password" : "[redacted]","user":"jo"})");
    QTest::newRow("number value") << QStringLiteral(R"({"api_key":123456,"n":1})") << none
                                  << QStringLiteral(R"({"api_key":[redacted],"n":1})");
    QTest::newRow("single-quoted") << QStringLiteral("{'token': 'abc', 'user': 'jo'}") << none
                                   << QStringLiteral("{'token': '[redacted]', 'user': 'jo'}");
    QTest::newRow("escaped JSON inside JSON")
        << QStringLiteral(R"({"body":"{\"password\":\"hun\\\"ter\",\"user\":\"jo\"}"})") << none
        << QStringLiteral(R"({"body":"{\"password\":\"[redacted]\",\"user\":\"jo\"}"})");
    QTest::newRow("twice-escaped JSON")
        << QStringLiteral(R"("{\"a\":\"{\\\"admin_token\\\":\\\"adm1\\\",\\\"b\\\":1}\"}")") << none
        << QStringLiteral(R"("{\"a\":\"{\\\"admin_token\\\":\\\"[redacted]\\\",\\\"b\\\":1}\"}")");
    QTest::newRow("percent-encoded JSON in a form")
        << QStringLiteral("data=%7B%22password%22%3A%22pw%22%2C%22u%22%3A%22jo%22%7D") << none
        << QStringLiteral("data=%7B%22password%22%3A%22[redacted]%22%2C%22u%22%3A%22jo%22%7D");
    QTest::newRow("script object") << QStringLiteral("{token: \"abc\", user: \"jo\"}") << none
                                   << QStringLiteral("{token: \"[redacted]\", user: \"jo\"}");
    QTest::newRow("unterminated string runs to the end")
        << QStringLiteral(R"({"token":"abc)") << none << QStringLiteral(R"({"token":"[redacted])");

    // Headers.
    QTest::newRow("Authorization Bearer")
        << QStringLiteral("Authorization: Bearer abc123456 invalid") << none
        << QStringLiteral("Authorization: Bearer [redacted] invalid");
    QTest::newRow("Authorization Basic and Token")
        << QStringLiteral("authorization: Basic dXNlcjpwYXNz==\nAUTHORIZATION:Token t-1") << none
        << QStringLiteral("authorization: Basic [redacted]\nAUTHORIZATION:Token [redacted]");
    QTest::newRow("Authorization without a scheme")
        << QStringLiteral("Authorization: abc123xyz sent") << none
        << QStringLiteral("Authorization: [redacted] sent");
    QTest::newRow("Authorization with parameters")
        << QStringLiteral("Authorization: Digest username=\"jo\", response=\"9f\"\nHost: x") << none
        << QStringLiteral("Authorization: Digest [redacted]\nHost: x");
    QTest::newRow("Cookie, X-Api-Key, X-Auth-Token")
        << QStringLiteral("Cookie: a=1; PHPSESSID=xyz\r\nX-Api-Key: k-1\r\nx-auth-token: t-1 "
                          "refused\r\nAccept: */*")
        << none
        << QStringLiteral("Cookie: [redacted]\r\nX-Api-Key: [redacted]\r\nx-auth-token: [redacted] "
                          "refused\r\nAccept: */*");
    QTest::newRow("a credential header of the server's own")
        << QStringLiteral("Rejected X-Admin-Token: adm-99 (expired); X-Request-Id: 42") << none
        << QStringLiteral("Rejected X-Admin-Token: [redacted] (expired); X-Request-Id: 42");
    QTest::newRow("an assignment with blanks")
        << QStringLiteral("config adminToken = adm-99 failed; retries = 3") << none
        << QStringLiteral("config adminToken = [redacted] failed; retries = 3");
    QTest::newRow("a value after a name and a colon")
        << QStringLiteral("secret: s3cr3t-value") << none << QStringLiteral("secret: [redacted]");
    QTest::newRow("values after names and colons in a list")
        << QStringLiteral("Refused password: hunter2, client_secret: s3cr3t; user: jo") << none
        << QStringLiteral("Refused password: [redacted], client_secret: [redacted]; user: jo");
    QTest::newRow("a word alone after a name and a colon")
        << QStringLiteral("password: x9") << none << QStringLiteral("password: [redacted]");
    QTest::newRow("a dotted value after a name and a colon")
        << QStringLiteral("access_token: abc.def.ghi1 was refused") << none
        << QStringLiteral("access_token: [redacted] was refused");
    QTest::newRow("api key in two words")
        << QStringLiteral("api key: abc123 and API Key = k-42 expired") << none
        << QStringLiteral("api key: [redacted] and API Key = [redacted] expired");
    QTest::newRow("a token after Bearer, every part")
        << QStringLiteral("sent Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig, refused") << none
        << QStringLiteral("sent Bearer [redacted], refused");
    QTest::newRow("header in a JSON member")
        << QStringLiteral(R"({"Authorization":"Bearer abc","X-Auth-Token":"abc"})") << none
        << QStringLiteral(R"({"Authorization":"[redacted]","X-Auth-Token":"[redacted]"})");
}
#endif

QTEST_GUILESS_MAIN(TestRedact)
#include "test_redact.moc"
