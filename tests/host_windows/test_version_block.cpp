// The version the About page shows and the version block of the Windows program, which Windows
// shows in the file's properties and installers compare: both must name the same release.
#include "account/about.h"
#include "support/screen_fixture.h"
#include "support/widget_helpers.h"

#include <QFile>
#include <QStringList>
#include <QTest>
#include <QtEndian>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The parts of a version resource (VS_VERSION_INFO) that name the release.
struct VersionBlock {
    QList<quint16> fileVersion;
    QList<quint16> productVersion;
    QString fileVersionText;
    QString productVersionText;
};

QByteArray utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The value of a string entry: after the key and its terminator, past the padding, up to the
// value's own terminator.
std::optional<QString> stringValue(const QByteArray& data, qsizetype from, const QString& key)
{
    qsizetype at = data.indexOf(utf16(key) + QByteArray(2, '\0'), from);
    if (at < 0) {
        return std::nullopt;
    }
    at += (key.size() + 1) * 2;
    while (at + 1 < data.size() && data[at] == 0 && data[at + 1] == 0) {
        at += 2;
    }
    QString value;
    for (; at + 1 < data.size(); at += 2) {
        const auto unit = qFromLittleEndian<quint16>(data.constData() + at);
        if (unit == 0) {
            return value;
        }
        value += QChar(unit);
    }
    return std::nullopt;
}

std::optional<VersionBlock> readVersionBlock(const QByteArray& data)
{
    const qsizetype info = data.indexOf(utf16(u"VS_VERSION_INFO"_s));
    if (info < 0) {
        return std::nullopt;
    }
    // VS_FIXEDFILEINFO: signature, structure version, then file and product version, each as
    // a high and a low 32-bit word of two 16-bit numbers.
    const qsizetype fixed = data.indexOf(QByteArray::fromHex("bd04effe"), info);
    if (fixed < 0 || fixed + 24 > data.size()) {
        return std::nullopt;
    }
    auto word = [&](int index) {
        return qFromLittleEndian<quint32>(data.constData() + fixed + 4 * index);
    };
    auto numbers = [](quint32 high, quint32 low) {
        return QList<quint16>{quint16(high >> 16), quint16(high & 0xffff), quint16(low >> 16),
                              quint16(low & 0xffff)};
    };
    VersionBlock block;
    block.fileVersion = numbers(word(2), word(3));
    block.productVersion = numbers(word(4), word(5));
    const auto file = stringValue(data, fixed, u"FileVersion"_s);
    const auto product = stringValue(data, fixed, u"ProductVersion"_s);
    if (!file || !product) {
        return std::nullopt;
    }
    block.fileVersionText = *file;
    block.productVersionText = *product;
    return block;
}

QString valueAfter(const QStringList& shown, const QString& label)
{
    const auto at = shown.indexOf(label);
    return at >= 0 && at + 1 < shown.size() ? shown.at(at + 1) : QString();
}

} // namespace

class TestVersionBlock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aboutPageAndVersionBlockAgree()
    {
        QFile program(QStringLiteral(NELVO_WINDOWS_PROGRAM));
        QVERIFY2(program.open(QIODevice::ReadOnly), qPrintable(program.fileName()));
        const auto block = readVersionBlock(program.readAll());
        QVERIFY2(block, "no version block in the Windows program");

        ScreenFixture w;
        ScriptedReply pending;
        pending.hang = true;
        w.backend.on("GET", u"/v2/changelog_list.php"_s, pending);
        auto* page = new AboutPage(w.services());
        w.nav->push(page);
        const QStringList shown = WidgetHelpers::labelTextsInReadingOrder(page);
        const QString version = valueAfter(shown, u"Version"_s);
        const QString build = valueAfter(shown, u"Build"_s);
        QVERIFY(!version.isEmpty());

        const QString text = build.isEmpty() ? version : version + u'+' + build;
        QCOMPARE(block->fileVersionText, text);
        QCOMPARE(block->productVersionText, text);
        // The numeric fields hold 16 bits each: the build number wraps at 65536.
        QList<quint16> numbers;
        for (const QString& part : version.split(u'.')) {
            numbers << quint16(part.toUInt());
        }
        numbers << quint16(build.toUInt() % 65536);
        QCOMPARE(block->fileVersion, numbers);
        QCOMPARE(block->productVersion, numbers);
    }
};

QTEST_MAIN(TestVersionBlock)
#include "test_version_block.moc"
