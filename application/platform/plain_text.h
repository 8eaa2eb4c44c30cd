#pragma once

#include <QString>

// Text from a server drawn where its own characters could change what the reader takes it to
// say: a line separator that starts a line the layout has no business starting, a direction
// override that draws "sub1<RLO>5repus" as "sub1super5".
namespace PlainText {

// The text with a newline ("\n", or "\r\n" read as "\n") as its only line break: the one a
// message carries on purpose (a chat message typed over several lines). Every other character
// a layout would break a line at (a lone "\r", U+000B, U+000C, U+0085, U+2028, U+2029) reads as
// a space.
QString withOnlyNewlines(const QString& text);

// One line: every line break, "\n" included, read as a space.
QString oneLine(const QString& text);

// The text without the characters that change the direction of what follows them: embeddings,
// overrides, isolates and their ends (U+202A..U+202E, U+2066..U+2069) and the direction marks
// (U+200E, U+200F, U+061C). Letters keep their own direction.
QString withoutDirectionControls(const QString& text);

// A server's text as the kit draws it in a label, a card, a banner or a tooltip: a newline its
// only line break and no direction control, so that neither a line nor a word of it reads as
// something it is not.
QString shown(const QString& text);

// The same on one line.
QString shownOnOneLine(const QString& text);

// A name a question is about, as it must read there: one line, no direction control, and the
// identity that tells it from a look-alike beside it ("super5 (user #42)"); the name alone when
// there is no identity, the identity alone when the name is blank.
QString namedWithIdentity(const QString& name, const QString& identity);

} // namespace PlainText
