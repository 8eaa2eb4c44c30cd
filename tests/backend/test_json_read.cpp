// How a flag written as text is read: the words each field takes, in any case, and the success
// flag's reading of a whole value.
#include "backend/json_read.h"
#include "backend/json_read_flags.h"
#include "json_read_samples.h"

#include <QTest>
#include <optional>

using namespace Qt::StringLiterals;
using namespace JsonRead;

Q_DECLARE_METATYPE(std::optional<bool>)

class TestJsonRead : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void flagText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<unsigned>("words");
        QTest::addColumn<std::optional<bool>>("expected");
        const std::optional<bool> yes = true;
        const std::optional<bool> no = false;
        const std::optional<bool> none;
        // The two forms every reader takes.
        QTest::newRow("1") << u"1"_s << unsigned(PlainFlag) << yes;
        QTest::newRow("TRUE") << u"TRUE"_s << unsigned(PlainFlag) << yes;
        QTest::newRow("0") << u"0"_s << unsigned(PlainFlag) << no;
        QTest::newRow("False") << u"False"_s << unsigned(PlainFlag) << no;
        // A word counts only for a reader that takes it.
        QTest::newRow("yes, plain") << u"yes"_s << unsigned(PlainFlag) << none;
        QTest::newRow("Yes") << u"Yes"_s << unsigned(YesNo) << yes;
        QTest::newRow("no") << u"no"_s << unsigned(YesNo) << no;
        QTest::newRow("y without YN") << u"y"_s << unsigned(YesNo) << none;
        QTest::newRow("Y") << u"Y"_s << unsigned(YesNo | YN) << yes;
        QTest::newRow("n") << u"n"_s << unsigned(YesNo | YN) << no;
        QTest::newRow("on without OnOff") << u"on"_s << unsigned(YesNo | YN) << none;
        QTest::newRow("ON") << u"ON"_s << unsigned(YesNo | OnOff) << yes;
        QTest::newRow("off") << u"off"_s << unsigned(YesNo | OnOff) << no;
        QTest::newRow("ok") << u"ok"_s << unsigned(OkFlag) << yes;
        QTest::newRow("ok without OkFlag") << u"ok"_s << unsigned(YesNo) << none;
        QTest::newRow("enabled") << u"Enabled"_s << unsigned(EnabledDisabled) << yes;
        QTest::newRow("disabled") << u"disabled"_s << unsigned(EnabledDisabled) << no;
        QTest::newRow("disabled, other words")
            << u"disabled"_s << unsigned(YesNo | YN | OnOff | OkFlag) << none;
        // The text is read as given: a reader that allows blanks trims first.
        QTest::newRow("blanks kept") << u" 1"_s << unsigned(PlainFlag) << none;
        QTest::newRow("2") << u"2"_s << unsigned(YesNo | YN | OnOff | OkFlag) << none;
        QTest::newRow("1.0") << u"1.0"_s << unsigned(YesNo) << none;
        QTest::newRow("empty") << QString() << unsigned(YesNo | YN | OnOff) << none;
    }
    void flagText()
    {
        QFETCH(QString, text);
        QFETCH(unsigned, words);
        QFETCH(std::optional<bool>, expected);
        QCOMPARE(JsonRead::flagText(text, words), expected);
        // The two-valued reading: true only for a true form.
        QCOMPARE(JsonRead::boolish(text, words), expected.value_or(false));
    }

    // The success flag reads a text with "yes" and "ok", as the text reading does by default.
    void boolishOfAValueReadsItsText_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("expected");
        QTest::newRow("ok") << R"(" Ok ")" << true;
        QTest::newRow("yes") << R"("YES")" << true;
        QTest::newRow("y") << R"("y")" << false;
        QTest::newRow("on") << R"("on")" << false;
        QTest::newRow("text 1") << R"(" 1 ")" << true;
        QTest::newRow("text 0") << R"("0")" << false;
        QTest::newRow("1.9") << "1.9" << true;
        QTest::newRow("2") << "2" << false;
    }
    void boolishOfAValueReadsItsText()
    {
        QFETCH(QString, json);
        QFETCH(bool, expected);
        const auto value = JsonRead::parse(json);
        QVERIFY(value);
        QCOMPARE(JsonRead::boolish(*value), expected);
        if (value->is_string()) {
            QCOMPARE(JsonRead::boolish(JsonRead::trim(JsonRead::textOrEmpty(&*value))), expected);
        }
    }

    // What the server sent is read as far as it can be: a lone surrogate escape reads as
    // U+FFFD, and a number too large for a double fails only the item that holds it.
    void unreadableValuesStayInTheirItem_data() { addUnreadableValueRows(); }
    void unreadableValuesStayInTheirItem()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QFETCH(QString, unreadableItems);
        const auto value = JsonRead::parse(json);
        if (expected == u"refused") {
            QVERIFY(!value);
            QVERIFY_THROWS_EXCEPTION(Json::parse_error, JsonRead::decode(json.toUtf8()));
            return;
        }
        QVERIFY(value);
        QCOMPARE(JsonRead::dump(*value), expected);
        QStringList holding;
        int index = 0;
        for (const Json& item : *value) {
            if (JsonRead::holdsUnreadableNumber(item)) {
                holding << QString::number(index);
            }
            ++index;
        }
        QCOMPARE(holding.join(u','), unreadableItems);
        QCOMPARE(JsonRead::holdsUnreadableNumber(*value), !unreadableItems.isEmpty());
        // The sign of a lost number is kept.
        if (json.contains(u"-2E+999"_s)) {
            QCOMPARE(value->at(2).at("a").get<double>(), -std::numeric_limits<double>::infinity());
        }
    }
};

QTEST_APPLESS_MAIN(TestJsonRead)
#include "test_json_read.moc"
