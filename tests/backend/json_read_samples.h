/*
 * Fills the current QTest data table with JSON texts whose lone surrogate escapes or out-of-range
 * numbers need repair on reading, next to near misses that must pass untouched or be refused. Each
 * row pairs the input with the text expected back and a comma-separated list of zero-based
 * positions of top-level items that lost a number. A replaced surrogate leaves that list empty,
 * since only numbers count there. The columns must be added before the first row, and each row
 * must supply its three values in column order.
 */
#pragma once

#include <QString>
#include <QTest>

using namespace Qt::StringLiterals;

// The rows of TestJsonRead::unreadableValuesStayInTheirItem, kept apart from the test class: moc
// does not read these raw strings.
inline void addUnreadableValueRows()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");        // the value read, or "refused"
    QTest::addColumn<QString>("unreadableItems"); // top-level items holding a lost number
    QTest::newRow("lone high surrogate") << QString::fromUtf8(R"({"t":"a\ud800b","n":1})")
                                         << u"{\"t\":\"a\uFFFDb\",\"n\":1}"_s << QString();
    QTest::newRow("lone low surrogate")
        << QString::fromUtf8(R"(["\udc00",2])") << u"[\"\uFFFD\",2]"_s << QString();
    // The second escape is no low surrogate, so it must survive as its own letter: U+FFFD, then A.
    QTest::newRow("high surrogate before another escape")
        << QString::fromUtf8(R"(["\uD83D\u0041"])") << u"[\"\uFFFDA\"]"_s << QString();
    QTest::newRow("high surrogate ending the text")
        << QString::fromUtf8(R"(["x\ud83d"])") << u"[\"x\uFFFD\"]"_s << QString();
    QTest::newRow("two high surrogates") << QString::fromUtf8(R"(["\ud83d\ud83d\ude00"])")
                                         << u"[\"\uFFFD\U0001F600\"]"_s << QString();
    QTest::newRow("a pair stays one character")
        << QString::fromUtf8(R"(["\ud83d\ude00"])") << u"[\"\U0001F600\"]"_s << QString();
    QTest::newRow("an escaped backslash is no escape")
        << QString::fromUtf8(R"(["\\ud800"])") << QString::fromUtf8(R"(["\\ud800"])") << QString();
    QTest::newRow("in a key") << QString::fromUtf8(R"({"\ud800":1})") << u"{\"\uFFFD\":1}"_s
                              << QString();
    // Items 1 and 2 lose a number, the second one inside an object. The quoted 1e400 is text and
    // the last null was sent as null, so neither is listed.
    QTest::newRow("numbers out of range")
        << QString::fromUtf8(R"([1,1e400,{"a":-2E+999},"1e400",null])")
        << QString::fromUtf8(R"([1,null,{"a":null},"1e400",null])") << u"1,2"_s;
    QTest::newRow("nulls before and between")
        << QString::fromUtf8(R"([null,{"k":null},1e999,null,[5e309]])")
        << QString::fromUtf8(R"([null,{"k":null},null,null,[null]])") << u"2,4"_s;
    QTest::newRow("the largest double")
        << QString::fromUtf8(R"([1.7976931348623157e308,-1.7976931348623157E308])")
        << QString::fromUtf8(R"([1.7976931348623157e+308,-1.7976931348623157e+308])") << QString();
    QTest::newRow("just past the largest double")
        << QString::fromUtf8(R"([1.8e308,0])") << QString::fromUtf8(R"([null,0])") << u"0"_s;
    // 400 nines come to nearly 1e400, past a double, although the text has no exponent.
    QTest::newRow("long integer") << u"["_s + QString(400, u'9') + u",1]"_s << u"[null,1]"_s
                                  << u"0"_s;
    // Too small is not out of range: 1e-400 rounds to 0.0, and a zero mantissa stays zero whatever
    // its exponent.
    QTest::newRow("tiny and zero numbers read")
        << QString::fromUtf8(R"([1e-400,0e999,0.000e99999])")
        << QString::fromUtf8(R"([0.0,0.0,0.0])") << QString();
    QTest::newRow("malformed number stays refused")
        << QString::fromUtf8(R"([1e400.5])") << u"refused"_s << QString();
    QTest::newRow("leading zero stays refused")
        << QString::fromUtf8(R"([01e400])") << u"refused"_s << QString();
    QTest::newRow("unterminated text stays refused")
        << QString::fromUtf8(R"({"a":"\ud800})") << u"refused"_s << QString();
}
