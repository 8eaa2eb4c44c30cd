#include "platform/redact.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QUrl>
#include <algorithm>
#include <optional>

namespace {
const QString kMask = QStringLiteral("[redacted]");

// Known secrets shorter than this would mask ordinary words; real tokens and keys are long.
constexpr qsizetype kMinKnownSecret = 6;

struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
};

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-';
}

bool startsAt(const QString& text, qsizetype pos, QStringView what)
{
    return pos >= 0 && pos + what.size() <= text.size() &&
           QStringView(text).mid(pos, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// A percent escape ("%3F", or "%253F" when encoded twice) ends right before pos.
bool escapeBefore(const QString& text, qsizetype pos)
{
    if (pos < 3 || !isHex(text.at(pos - 1)) || !isHex(text.at(pos - 2))) {
        return false;
    }
    qsizetype p = pos - 3;
    while (p >= 2 && text.at(p) != u'%' && text.at(p) == u'5' && text.at(p - 1) == u'2') {
        p -= 2;
    }
    return text.at(p) == u'%';
}

// The depth of percent-encoding of an escape at pos: "%XX" is 1, "%25XX" is 2, ...; the two hex
// digits it ends with go to hex. 0 when no escape starts there.
int escapeDepthAt(const QString& text, qsizetype pos, QString* hex)
{
    if (pos >= text.size() || text.at(pos) != u'%') {
        return 0;
    }
    int depth = 1;
    qsizetype p = pos + 1;
    while (startsAt(text, p, u"25") && p + 3 < text.size() && isHex(text.at(p + 2)) &&
           isHex(text.at(p + 3))) {
        ++depth;
        p += 2;
    }
    if (p + 1 >= text.size() || !isHex(text.at(p)) || !isHex(text.at(p + 1))) {
        return 0;
    }
    if (hex) {
        *hex = text.mid(p, 2).toUpper();
    }
    return depth;
}

// A quotation mark that opens or closes a string: a literal quote after a run of backslashes
// (JSON inside JSON escapes its quotes), or a percent-encoded one.
struct Quote {
    qsizetype length = 0;
    QChar mark;
    qsizetype backslashes = 0;
    QString encoded; // "%22" or "%27" when percent-encoded
};

std::optional<Quote> quoteAt(const QString& text, qsizetype pos)
{
    qsizetype p = pos;
    while (p < text.size() && text.at(p) == u'\\') {
        ++p;
    }
    if (p < text.size() && (text.at(p) == u'"' || text.at(p) == u'\'')) {
        return Quote{p - pos + 1, text.at(p), p - pos, {}};
    }
    if (startsAt(text, pos, u"%22") || startsAt(text, pos, u"%27")) {
        return Quote{3, QChar(), 0, text.mid(pos, 3).toUpper()};
    }
    return std::nullopt;
}

// The quote that ends right before pos (the opener of a quoted name), if any.
std::optional<Quote> quoteBefore(const QString& text, qsizetype pos)
{
    if (pos >= 3 && (startsAt(text, pos - 3, u"%22") || startsAt(text, pos - 3, u"%27"))) {
        return Quote{3, QChar(), 0, text.mid(pos - 3, 3).toUpper()};
    }
    if (pos >= 1 && (text.at(pos - 1) == u'"' || text.at(pos - 1) == u'\'')) {
        qsizetype b = 0;
        while (pos - 2 - b >= 0 && text.at(pos - 2 - b) == u'\\') {
            ++b;
        }
        return Quote{b + 1, text.at(pos - 1), b, {}};
    }
    return std::nullopt;
}

bool sameQuote(const Quote& a, const std::optional<Quote>& b)
{
    return b && a.mark == b->mark && a.backslashes == b->backslashes && a.encoded == b->encoded;
}

// Where the content of a string opened by quote ends (the position of its closing quote, or the
// end of the text when it is never closed). A quote after b backslashes opens a string that is
// escaped log2(b + 1) times; inside it, a quote closes the string when the backslashes before it
// are b plus a whole number of escaped backslashes (2 * (b + 1) characters each).
qsizetype stringEnd(const QString& text, qsizetype begin, const Quote& quote)
{
    if (!quote.encoded.isEmpty()) {
        for (qsizetype at = text.indexOf(quote.encoded, begin, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(quote.encoded, at + 1, Qt::CaseInsensitive)) {
            if (!startsAt(text, at - 3, u"%5C")) {
                return at;
            }
        }
        return text.size();
    }
    const qsizetype b = quote.backslashes;
    for (qsizetype i = begin; i < text.size(); ++i) {
        if (text.at(i) != quote.mark) {
            continue;
        }
        qsizetype k = 0;
        while (i - 1 - k >= begin && text.at(i - 1 - k) == u'\\') {
            ++k;
        }
        if (k < b) {
            return i - k; // a less escaped quote ends the enclosing string too
        }
        if ((k - b) % (2 * (b + 1)) == 0) {
            return i - b;
        }
    }
    return text.size();
}

qsizetype skipSpaces(const QString& text, qsizetype pos)
{
    while (pos < text.size() && (text.at(pos) == u' ' || text.at(pos) == u'\t')) {
        ++pos;
    }
    return pos;
}

// The value of a query or form field: up to the next separator at the field's own encoding
// depth or a shallower one (a literal "%26" inside a plain query is part of the value).
qsizetype queryValueEnd(const QString& text, qsizetype begin, int depth)
{
    static const QString literalEnds = QStringLiteral("&#\"'<>;,\\)]}");
    static const QStringList encodedEnds = {
        QStringLiteral("26"), QStringLiteral("23"), QStringLiteral("20"), QStringLiteral("22"),
        QStringLiteral("27"), QStringLiteral("3B"), QStringLiteral("2C"), QStringLiteral("5C"),
        QStringLiteral("3C"), QStringLiteral("3E"), QStringLiteral("29"), QStringLiteral("0A"),
        QStringLiteral("0D")};
    for (qsizetype i = begin; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace() || literalEnds.contains(c)) {
            return i;
        }
        if (c == u'%' && depth > 0) {
            QString hex;
            const int d = escapeDepthAt(text, i, &hex);
            if (d > 0 && d <= depth && encodedEnds.contains(hex)) {
                return i;
            }
        }
    }
    return text.size();
}

qsizetype runEnd(const QString& text, qsizetype begin)
{
    qsizetype i = begin;
    while (i < text.size() && !text.at(i).isSpace() && text.at(i) != u'"' && text.at(i) != u'\'' &&
           text.at(i) != u'\\') {
        ++i;
    }
    return i;
}

qsizetype endOfLine(const QString& text, qsizetype begin)
{
    qsizetype i = begin;
    while (i < text.size() && text.at(i) != u'\n' && text.at(i) != u'\r') {
        ++i;
    }
    return i;
}

qsizetype lineEnd(const QString& text, qsizetype begin)
{
    qsizetype i = begin;
    while (i < text.size() && text.at(i) != u'\n' && text.at(i) != u'\r' && text.at(i) != u'"' &&
           text.at(i) != u'\'' && text.at(i) != u'\\') {
        ++i;
    }
    return i;
}

bool isHeaderName(QStringView name)
{
    static const QStringList headers = {
        QStringLiteral("authorization"), QStringLiteral("proxy-authorization"),
        QStringLiteral("cookie"),        QStringLiteral("set-cookie"),
        QStringLiteral("x-api-key"),     QStringLiteral("x-auth-token")};
    for (const auto& h : headers) {
        if (name.compare(h, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    // Servers name their own credential headers the same way (X-Admin-Token, X-Session-Token).
    return name.startsWith(u"x-", Qt::CaseInsensitive) && isCredentialName(name);
}

// The credential of a header value that starts at begin.
std::optional<Span> headerValue(const QString& text, QStringView name, qsizetype begin)
{
    if (begin >= text.size()) {
        return std::nullopt;
    }
    if (name.compare(u"cookie", Qt::CaseInsensitive) == 0 ||
        name.compare(u"set-cookie", Qt::CaseInsensitive) == 0) {
        return Span{begin, lineEnd(text, begin)};
    }
    const auto first = runEnd(text, begin);
    if (name.endsWith(u"authorization", Qt::CaseInsensitive)) {
        // "<scheme> <credentials>": a short word of letters followed by more on the line.
        const auto scheme = QStringView(text).mid(begin, first - begin);
        const bool schemeLike = !scheme.isEmpty() && scheme.size() <= 16 &&
                                std::all_of(scheme.begin(), scheme.end(),
                                            [](QChar c) { return c.isLetter() || c == u'-'; });
        const auto next = skipSpaces(text, first);
        if (schemeLike && next > first && next < text.size() && runEnd(text, next) > next) {
            const auto credentialEnd = runEnd(text, next);
            const auto credential = QStringView(text).mid(next, credentialEnd - next);
            // Parameters ("username=\"x\", response=...") run to the end of the line; a
            // token68 credential (at most '=' padding at its end) is one word.
            const auto eq = credential.indexOf(u'=');
            const auto tail = eq < 0 ? QStringView() : credential.mid(eq);
            const bool quotedParam =
                eq >= 0 && credentialEnd < text.size() &&
                (text.at(credentialEnd) == u'"' || text.at(credentialEnd) == u'\'');
            const bool params = quotedParam || std::any_of(tail.begin(), tail.end(),
                                                           [](QChar c) { return c != u'='; });
            return Span{next, params ? endOfLine(text, next) : credentialEnd};
        }
    }
    return first > begin ? std::optional<Span>(Span{begin, first}) : std::nullopt;
}

// The value after a quoted credential name ("token": ...), starting at pos.
std::optional<Span> jsonValue(const QString& text, qsizetype pos)
{
    pos = skipSpaces(text, pos);
    if (auto q = quoteAt(text, pos)) {
        const auto begin = pos + q->length;
        return Span{begin, stringEnd(text, begin, *q)};
    }
    if (pos >= text.size() || text.at(pos) == u'{' || text.at(pos) == u'[') {
        return std::nullopt;
    }
    qsizetype end = pos;
    while (end < text.size() && !text.at(end).isSpace() &&
           !QStringView(u",}]\"'\\&").contains(text.at(end))) {
        ++end;
    }
    const auto scalar = QStringView(text).mid(pos, end - pos);
    if (scalar.isEmpty() || scalar == u"null" || scalar == u"true" || scalar == u"false") {
        return std::nullopt;
    }
    return Span{pos, end};
}

// The separator after a name: ':' '=' "=>" or their percent-encoded forms. Returns the position
// after it and the encoding depth of an '=' (0 literal, 1 for "%3D", ...).
std::optional<std::pair<qsizetype, int>> separatorAt(const QString& text, qsizetype pos,
                                                     bool* colon)
{
    if (pos >= text.size()) {
        return std::nullopt;
    }
    if (text.at(pos) == u':') {
        *colon = true;
        return std::pair{pos + 1, 0};
    }
    if (startsAt(text, pos, u"=>")) {
        *colon = true;
        return std::pair{pos + 2, 0};
    }
    if (text.at(pos) == u'=') {
        *colon = false;
        return std::pair{pos + 1, 0};
    }
    QString hex;
    const int depth = escapeDepthAt(text, pos, &hex);
    if (depth > 0 && (hex == u"3D" || hex == u"3A")) {
        *colon = hex == u"3A";
        return std::pair{pos + 1 + 2 * depth, depth};
    }
    return std::nullopt;
}

// Where a credential written as one word ends: at a blank, a quote or a mark that closes a list
// or a clause. A full stop after it ends a sentence and is not part of it.
qsizetype wordEnd(const QString& text, qsizetype begin)
{
    static const QString ends = QStringLiteral("\"'\\,;)]}<>");
    qsizetype end = begin;
    while (end < text.size() && !text.at(end).isSpace() && !ends.contains(text.at(end))) {
        ++end;
    }
    while (end > begin && QStringView(u".!?:").contains(text.at(end - 1))) {
        --end;
    }
    return end;
}

// A word of prose: letters only (an apostrophe inside), no small letter followed by a capital.
// Credentials hold digits or marks, or change case inside ("eyJhbGci").
bool isProseWord(QStringView word)
{
    if (word.isEmpty()) {
        return false;
    }
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        const bool apostrophe = (c == u'\'' || c == QChar(0x2019)) && i > 0;
        if (!c.isLetter() && !apostrophe) {
            return false;
        }
        if (i > 0 && word.at(i - 1).isLower() && c.isUpper()) {
            return false;
        }
    }
    return true;
}

// Longer than any word a server writes as a reason; a run of letters this long is generated.
constexpr qsizetype kLongestPlainWord = 24;

// "secret: s3cr3t-value", a value after a name and a colon as a log line or a message writes
// it. A server's reason is written the same way ("Invalid token: expired", "Password:
// required", "password: incorrect, try again"): a word of prose there is the reason, shown as
// sent; a word of a secret's shape (digits, marks, a change of case inside, a generated length)
// is the value.
std::optional<Span> looseValue(const QString& text, qsizetype begin)
{
    const auto end = wordEnd(text, begin);
    if (end <= begin) {
        return std::nullopt;
    }
    if (end - begin < kLongestPlainWord && isProseWord(QStringView(text).mid(begin, end - begin))) {
        return std::nullopt;
    }
    return Span{begin, end};
}

// "api key", a credential name written as two words.
bool isApiKeyWords(const QString& text, qsizetype nameBegin, QStringView name)
{
    return name.compare(u"key", Qt::CaseInsensitive) == 0 && nameBegin >= 4 &&
           text.at(nameBegin - 1) == u' ' && startsAt(text, nameBegin - 4, u"api") &&
           (nameBegin == 4 || !isNameChar(text.at(nameBegin - 5)));
}

// The credential after the word Bearer ("sent Bearer eyJ...sig"), whole with its dotted parts;
// "the bearer token" is prose.
std::optional<Span> bearerValue(const QString& text, qsizetype nameEnd)
{
    const auto begin = skipSpaces(text, nameEnd);
    if (begin == nameEnd || begin >= text.size()) {
        return std::nullopt;
    }
    const auto end = wordEnd(text, begin);
    if (end <= begin || isProseWord(QStringView(text).mid(begin, end - begin))) {
        return std::nullopt;
    }
    return Span{begin, end};
}

void fieldSpans(const QString& text, QList<Span>& spans)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        const bool boundary = i == 0 || !isNameChar(text.at(i - 1)) || escapeBefore(text, i);
        if (!c.isLetter() || !boundary || (i > 0 && text.at(i - 1) == u'%')) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && isNameChar(text.at(end))) {
            ++end;
        }
        const auto name = QStringView(text).mid(i, end - i);
        const auto nameBegin = i;
        i = end;
        if (name.compare(u"bearer", Qt::CaseInsensitive) == 0) {
            if (const auto v = bearerValue(text, end)) {
                spans.append(*v);
            }
            continue;
        }
        if (!isCredentialName(name) && !isApiKeyWords(text, nameBegin, name)) {
            continue;
        }
        // A quoted name: the same quote closes it, then ':' and the value.
        const auto opener = quoteBefore(text, nameBegin);
        if (opener && sameQuote(*opener, quoteAt(text, end))) {
            bool colon = false;
            const auto sep = separatorAt(text, skipSpaces(text, end + opener->length), &colon);
            if (sep) {
                if (const auto v = jsonValue(text, sep->first); v && v->end > v->begin) {
                    spans.append(*v);
                }
            }
            continue;
        }
        bool colon = false;
        const auto adjacent = separatorAt(text, end, &colon);
        if (adjacent && !colon) {
            // name=value in a query, a form or a cookie; also name="value".
            const auto begin = adjacent->first;
            if (const auto q = quoteAt(text, begin); q && adjacent->second == 0) {
                spans.append(Span{begin + q->length, stringEnd(text, begin + q->length, *q)});
            } else {
                const auto valueEnd = queryValueEnd(text, begin, adjacent->second);
                if (valueEnd > begin) {
                    spans.append(Span{begin, valueEnd});
                }
            }
            continue;
        }
        const auto sep = separatorAt(text, skipSpaces(text, end), &colon);
        if (!sep) {
            continue;
        }
        const auto valueBegin = skipSpaces(text, sep->first);
        if (const auto q = quoteAt(text, valueBegin)) {
            // token: "value" (a script object or a log line with a quoted value)
            const auto begin = valueBegin + q->length;
            spans.append(Span{begin, stringEnd(text, begin, *q)});
        } else if (colon && sep->second == 0 && isHeaderName(name)) {
            if (const auto v = headerValue(text, name, valueBegin)) {
                spans.append(*v);
            }
        } else if (colon && sep->second == 0) {
            if (const auto v = looseValue(text, valueBegin)) {
                spans.append(*v);
            }
        } else if (!colon && sep->second == 0) {
            // adminToken = value (a configuration line or a debug dump quoted in a message)
            const auto valueEnd = queryValueEnd(text, valueBegin, 0);
            if (valueEnd > valueBegin) {
                spans.append(Span{valueBegin, valueEnd});
            }
        }
    }
}

QStringList knownForms(const QString& secret)
{
    QStringList forms;
    auto add = [&forms](const QString& form) {
        if (form.size() >= kMinKnownSecret && !forms.contains(form)) {
            forms << form;
        }
    };
    auto withForms = [&](const QString& s) {
        add(s);
        add(QString::fromLatin1(QUrl::toPercentEncoding(s)));
        QString json = s;
        json.replace(u'\\', QStringLiteral("\\\\"))
            .replace(u'"', QStringLiteral("\\\""))
            .replace(u'/', QStringLiteral("\\/"));
        add(json);
    };
    const auto s = secret.trimmed();
    withForms(s);
    // A token kept with its scheme ("Bearer abc") is also sent and echoed without it.
    if (s.startsWith(QStringLiteral("bearer "), Qt::CaseInsensitive)) {
        withForms(s.mid(7).trimmed());
    }
    return forms;
}
} // namespace

bool isCredentialName(QStringView name)
{
    // Most words of a long text end otherwise; they are let go before being split.
    static const QStringList endings = {QStringLiteral("token"),  QStringLiteral("password"),
                                        QStringLiteral("passwd"), QStringLiteral("secret"),
                                        QStringLiteral("key"),    QStringLiteral("authorization"),
                                        QStringLiteral("cookie")};
    if (std::none_of(endings.begin(), endings.end(),
                     [name](const QString& e) { return name.endsWith(e, Qt::CaseInsensitive); })) {
        return false;
    }
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!c.isLetterOrNumber()) {
            if (!word.isEmpty()) {
                words << word;
                word.clear();
            }
            continue;
        }
        if (c.isUpper() && !word.isEmpty()) {
            const QChar prev = name.at(i - 1);
            const bool nextLower = i + 1 < name.size() && name.at(i + 1).isLower();
            // "sessionToken" and "APIKey": a capital starts a word after a small letter, or
            // before a small letter after capitals.
            if (prev.isLower() || prev.isDigit() || (prev.isUpper() && nextLower)) {
                words << word;
                word.clear();
            }
        }
        word += c.toLower();
    }
    if (!word.isEmpty()) {
        words << word;
    }
    if (words.isEmpty()) {
        return false;
    }
    const QString joined = words.join(QString());
    if (joined == u"authorization" || joined == u"proxyauthorization" || joined == u"cookie" ||
        joined == u"setcookie") {
        return true;
    }
    const QString& last = words.last();
    if (last == u"token" || last == u"password" || last == u"passwd" || last == u"secret" ||
        last == u"apikey") {
        return true;
    }
    return words.size() >= 2 && last == u"key" && words.at(words.size() - 2) == u"api";
}

QString redactSecrets(const QString& text, const QStringList& knownSecrets)
{
    QList<Span> spans;
    for (const auto& secret : knownSecrets) {
        for (const auto& form : knownForms(secret)) {
            // A server may echo a token upper-cased (a header dump, a case-folding log).
            for (auto at = text.indexOf(form, 0, Qt::CaseInsensitive); at >= 0;
                 at = text.indexOf(form, at + form.size(), Qt::CaseInsensitive)) {
                spans.append(Span{at, at + form.size()});
            }
        }
    }
    fieldSpans(text, spans);
    if (spans.isEmpty()) {
        return text;
    }
    // A text that passed through here once (an error redacted where it was made, then again
    // where it is shown) keeps its mask whole instead of growing a stray "]".
    for (Span& span : spans) {
        if (startsAt(text, span.begin, kMask)) {
            span.end = std::max(span.end, span.begin + kMask.size());
        }
    }
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < spans.size()) {
        Span merged = spans.at(i);
        for (++i; i < spans.size() && spans.at(i).begin <= merged.end; ++i) {
            merged.end = std::max(merged.end, spans.at(i).end);
        }
        if (merged.end <= merged.begin) {
            continue;
        }
        out += QStringView(text).mid(copied, merged.begin - copied);
        out += kMask;
        copied = merged.end;
    }
    out += QStringView(text).mid(copied);
    return out;
}

namespace {
// Tokens and keys are made of these; '/' and ':' end a word, so that a path or an address is
// never taken for one.
bool isCredentialChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'_' || c == u'+' || c == u'=' || c == u'~';
}

constexpr qsizetype kMinCredentialShape = 16;
// A database's object id in hexadecimal digits.
constexpr qsizetype kObjectIdLength = 24;

bool hasLetter(QStringView word)
{
    return std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); });
}

bool hasDigit(QStringView word)
{
    return std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
}

// A piece between the marks of a word as a generator writes it: letters and digits mixed
// ("5f2c8a91", "eyJhbGci0") or a long run of both. A person names things with a word and then
// perhaps a number ("server01", "ec2", "compute-1"), or writes a number.
bool looksGenerated(QStringView piece)
{
    if (!hasLetter(piece) || !hasDigit(piece)) {
        return false;
    }
    if (piece.size() >= kMinCredentialShape) {
        return true;
    }
    bool afterDigit = false;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const QChar c = piece.at(i);
        if (c.isDigit()) {
            afterDigit = true;
        } else if (afterDigit || (i > 0 && piece.at(i - 1).isLower() && c.isUpper())) {
            return true;
        }
    }
    return false;
}

// A token or key: long, of letters and digits, with a piece that a generator wrote. Named
// things joined by marks ("dispatch_server01", "relay-gateway-0042") are not.
bool isCredentialShape(QStringView word)
{
    if (word.size() < kMinCredentialShape || !hasLetter(word) || !hasDigit(word)) {
        return false;
    }
    qsizetype begin = 0;
    for (qsizetype i = 0; i <= word.size(); ++i) {
        if (i == word.size() || !word.at(i).isLetterOrNumber()) {
            if (looksGenerated(word.mid(begin, i - begin))) {
                return true;
            }
            begin = i + 1;
        }
    }
    return false;
}

// The number of a record in a path ("/incidents/4821", "/calls/65a1f3c2e4b0a1d2c3e4f5a6", a
// UUID): digits, a database's object id (at most 24 hexadecimal digits) or a UUID's five groups.
// A longer run of hexadecimal digits is a digest or a reset link's token, and stays masked.
bool isRecordId(QStringView run)
{
    const auto isHex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    if (!hasDigit(run)) {
        return false;
    }
    if (std::all_of(run.begin(), run.end(), [](QChar c) { return c.isDigit(); })) {
        return true;
    }
    if (std::all_of(run.begin(), run.end(), isHex)) {
        return run.size() <= kObjectIdLength;
    }
    static const QList<qsizetype> uuidGroups{8, 4, 4, 4, 12};
    const auto groups = run.split(u'-');
    if (groups.size() != uuidGroups.size()) {
        return false;
    }
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups.at(i).size() != uuidGroups.at(i) ||
            !std::all_of(groups.at(i).begin(), groups.at(i).end(), isHex)) {
            return false;
        }
    }
    return true;
}

bool isHostLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-') {
        return false;
    }
    return std::all_of(label.begin(), label.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-';
    });
}

// A token's base64 changes case inside a word ("eyJhbGci"); a host name as the request layer
// writes it is in small letters, and one written by hand starts its words with capitals.
bool changesCaseInside(QStringView label)
{
    for (qsizetype i = 1; i < label.size(); ++i) {
        if (label.at(i - 1).isLower() && label.at(i).isUpper()) {
            return true;
        }
    }
    return false;
}

// A name of a host: dotted labels of letters, digits and hyphens. Where the text says a host
// comes, one label will do and its case is the writer's; elsewhere it takes a dot, and labels in
// the case a host name is written in.
bool isHostName(QStringView run, bool saidToBeHost)
{
    const auto labels = run.split(u'.');
    if (!std::all_of(labels.begin(), labels.end(), isHostLabel)) {
        return false;
    }
    return saidToBeHost ||
           (labels.size() >= 2 && std::none_of(labels.begin(), labels.end(), changesCaseInside));
}

// Where the word before pos begins, past the blanks before it; pos itself when there is none.
qsizetype wordBefore(const QString& text, qsizetype pos)
{
    qsizetype end = pos;
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    qsizetype begin = end;
    while (begin > 0 && text.at(begin - 1).isLetter()) {
        --begin;
    }
    return begin == end ? pos : begin;
}

bool wordIs(const QString& text, qsizetype begin, qsizetype pos, QStringView word)
{
    return begin < pos &&
           QStringView(text).mid(begin, pos - begin).trimmed().compare(word, Qt::CaseInsensitive) ==
               0;
}

// Whether the text says that a host name starts at pos: the host of a URL ("https://" or
// "https://user@" before it), or the word "host", "hostname" or "host name" (the request
// layer's own failures, and most servers' and proxies').
bool hostComesAt(const QString& text, qsizetype pos)
{
    if (startsAt(text, pos - 3, u"://")) {
        return true;
    }
    if (pos >= 1 && text.at(pos - 1) == u'@') {
        for (qsizetype p = pos - 1; p >= 3 && !text.at(p - 1).isSpace(); --p) {
            if (startsAt(text, p - 3, u"://")) {
                return true;
            }
        }
    }
    if (pos == 0 || !text.at(pos - 1).isSpace()) {
        return false;
    }
    const auto last = wordBefore(text, pos);
    if (wordIs(text, last, pos, u"host") || wordIs(text, last, pos, u"hostname")) {
        return true;
    }
    return wordIs(text, last, pos, u"name") && wordIs(text, wordBefore(text, last), last, u"host");
}
} // namespace

QString withoutCredentialShapes(const QString& text)
{
    const QString known = withoutHeldSecrets(text);
    QString out;
    out.reserve(known.size());
    qsizetype i = 0;
    while (i < known.size()) {
        if (!isCredentialChar(known.at(i))) {
            out += known.at(i++);
            continue;
        }
        // A run of credential characters and the dots inside it: a host name, or a token
        // whose parts are dotted (a JWT), judged whole.
        const qsizetype begin = i;
        while (i < known.size() &&
               (isCredentialChar(known.at(i)) || (known.at(i) == u'.' && i + 1 < known.size() &&
                                                  isCredentialChar(known.at(i + 1))))) {
            ++i;
        }
        const auto run = QStringView(known).mid(begin, i - begin);
        const bool host = hostComesAt(known, begin);
        const bool inPath = !host && begin > 0 && known.at(begin - 1) == u'/';
        if (isHostName(run, host) || (inPath && isRecordId(run))) {
            out += run;
            continue;
        }
        const auto parts = run.split(u'.');
        const bool shaped =
            isCredentialShape(run) || std::any_of(parts.begin(), parts.end(), isCredentialShape);
        if (shaped) {
            out += kMask;
        } else {
            out += run;
        }
    }
    return out;
}

namespace {
struct Held {
    QMutex mutex;
    QHash<QString, QStringList> byHolder;
};

Held& held()
{
    static Held h;
    return h;
}
} // namespace

void HeldSecrets::set(const QString& holder, const QStringList& secrets)
{
    QStringList kept;
    for (const auto& s : secrets) {
        const auto t = s.trimmed();
        if (!t.isEmpty() && !kept.contains(t)) {
            kept << t;
        }
    }
    QMutexLocker lock(&held().mutex);
    held().byHolder.insert(holder, kept);
}

QStringList HeldSecrets::all()
{
    QMutexLocker lock(&held().mutex);
    QStringList out;
    for (const auto& list : std::as_const(held().byHolder)) {
        out += list;
    }
    return out;
}

QString withoutHeldSecrets(const QString& text, const QStringList& more)
{
    return redactSecrets(text, HeldSecrets::all() + more);
}
