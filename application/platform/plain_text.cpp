/*
 * Cleans text for display in two passes, one over line breaks and one over direction controls,
 * which the later functions chain. Each pass builds a new string and leaves the caller's text as
 * it was.
 */
#include "platform/plain_text.h"

namespace {
// "\n" is not in this set, so withOnlyNewlines keeps it and oneLine replaces it itself.
bool isBreak(char16_t c)
{
    return c == u'\r' || c == 0x000B || c == 0x000C || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

bool isDirectionControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}
} // namespace

QString PlainText::withOnlyNewlines(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Only a "\r" directly before "\n" is dropped: "a\r\r\nb" becomes "a \nb".
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            continue; // "\r\n" is one newline
        }
        out += isBreak(c) ? QChar(u' ') : text.at(i);
    }
    return out;
}

QString PlainText::oneLine(const QString& text)
{
    QString out = withOnlyNewlines(text);
    // "\r\n" is already a single "\n" here, so it gives one space, not two.
    out.replace(u'\n', u' ');
    return out;
}

QString PlainText::withoutDirectionControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isDirectionControl(c.unicode())) {
            out += c;
        }
    }
    return out;
}

QString PlainText::shown(const QString& text)
{
    return withoutDirectionControls(withOnlyNewlines(text));
}

QString PlainText::shownOnOneLine(const QString& text)
{
    return withoutDirectionControls(oneLine(text));
}

QString PlainText::namedWithIdentity(const QString& name, const QString& identity)
{
    // Trimming comes last, as removing a control can bare a blank at either end; a name of only
    // blanks and controls ends up empty.
    const QString shown = withoutDirectionControls(oneLine(name)).trimmed();
    if (identity.isEmpty()) {
        return shown;
    }
    if (shown.isEmpty()) {
        return identity;
    }
    return shown + QStringLiteral(" (") + identity + u')';
}
