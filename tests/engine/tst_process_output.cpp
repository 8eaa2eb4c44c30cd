// The program's output passes the mask of the secrets it holds, whichever road a line takes to
// standard error: the toolkit's messages, GLib's log and printing (which the media layer's
// GStreamer uses), the C streams, a bare write, and a program started from here. The test takes
// its own standard error into a pipe it reads, as a terminal or a log file would get it.
#include "engine/process_output.h"
#include "platform/redact.h"

#include <QProcess>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

namespace {
// A scanner key as the deployment store holds it.
const QByteArray kScannerKey = "9f3c2a7be41d4c06a58e17f2b9d03c6e";

// An audio address of the scanner service as a library quotes it when it cannot fetch it: the
// key in its field, and once more where a server put it inside the path.
QByteArray audioAddress(const QByteArray& key)
{
    return "http://127.0.0.1:9/scanner/audio/" + key + "/call-8812.mp3?api_key=" + key;
}

// Standard error sent into a pipe this test reads, from construction to finish().
class CapturedError {
public:
    CapturedError()
    {
        m_saved = ::dup(2);
        if (::pipe2(m_ends, O_CLOEXEC) == 0) {
            ::dup2(m_ends[1], 2);
            ::close(m_ends[1]);
        }
    }
    ~CapturedError()
    {
        if (m_saved >= 0) {
            finish();
        }
    }
    // Gives standard error back and returns all that came; every writer must be done by then.
    QByteArray finish()
    {
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
        QByteArray all;
        char buffer[4096];
        for (ssize_t n; (n = ::read(m_ends[0], buffer, sizeof buffer)) > 0;) {
            all.append(buffer, qsizetype(n));
        }
        ::close(m_ends[0]);
        return all;
    }

private:
    int m_saved = -1;
    int m_ends[2] = {-1, -1};
};

enum class Road {
    toolkit,
    toolkitOffThread,
    glibLog,
    glibPrinterr,
    cStream,
    bareWriteInPieces,
    startedProgram
};

void writeBy(Road road, const QByteArray& line)
{
    switch (road) {
    case Road::toolkit:
        qWarning().noquote() << QString::fromUtf8(line);
        break;
    case Road::toolkitOffThread: {
        std::unique_ptr<QThread> thread(
            QThread::create([line] { qWarning().noquote() << QString::fromUtf8(line); }));
        thread->start();
        thread->wait();
        break;
    }
    case Road::glibLog:
        g_log("GStreamer", G_LOG_LEVEL_WARNING, "%s", line.constData());
        break;
    case Road::glibPrinterr:
        g_printerr("%s\n", line.constData());
        break;
    case Road::cStream:
        std::fprintf(stderr, "%s\n", line.constData());
        break;
    case Road::bareWriteInPieces: {
        // Cut inside the key: the two writes may come to the reader apart.
        const qsizetype cut = line.indexOf(kScannerKey) + kScannerKey.size() / 2;
        const QByteArray second = line.mid(cut) + '\n';
        QVERIFY(::write(2, line.constData(), size_t(cut)) == cut);
        QVERIFY(::write(2, second.constData(), size_t(second.size())) == second.size());
        break;
    }
    case Road::startedProgram: {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' \"$1\" >&2"),
                       QStringLiteral("sh"), QString::fromUtf8(line)});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        break;
    }
    }
}
} // namespace

Q_DECLARE_METATYPE(Road)

class TestProcessOutput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        HeldSecrets::set(QStringLiteral("deployments"), {QString::fromUtf8(kScannerKey)});
    }
    void cleanup()
    {
        HeldSecrets::set(QStringLiteral("deployments"), {});
        nelvo::ProcessOutput::maskWith({});
    }

    void libraryLinesCarryNoHeldKey_data()
    {
        QTest::addColumn<Road>("road");
        QTest::newRow("the toolkit's warning") << Road::toolkit;
        QTest::newRow("the toolkit's warning from a worker thread") << Road::toolkitOffThread;
        QTest::newRow("GLib's log, as GStreamer warns") << Road::glibLog;
        QTest::newRow("GLib's g_printerr") << Road::glibPrinterr;
        QTest::newRow("the C stream") << Road::cStream;
        QTest::newRow("a bare write, cut inside the key") << Road::bareWriteInPieces;
        QTest::newRow("a program started from here") << Road::startedProgram;
    }
    void libraryLinesCarryNoHeldKey()
    {
        QFETCH(Road, road);
        const QByteArray line = "Could not open resource for reading: " + audioAddress(kScannerKey);
        CapturedError captured;
        {
            nelvo::ProcessOutput output({2});
            nelvo::ProcessOutput::maskWith(
                [](const QString& text) { return withoutHeldSecrets(text); });
            writeBy(road, line);
        }
        const QByteArray got = captured.finish();
        QVERIFY2(!got.contains(kScannerKey), got.constData());
        // The line itself still comes, whole, with the key masked where it stood.
        QVERIFY2(got.contains("Could not open resource for reading: " + audioAddress("[redacted]") +
                              '\n'),
                 got.constData());
    }

    // A line with nothing to mask goes out as it was written, bytes that are no UTF-8 too; and
    // lines before the mask is handed in pass as they come.
    void linesWithNothingToMaskGoOutAsWritten()
    {
        const QByteArray plain = "gst: element \xff\xfe not linked, 3 buffers dropped\n";
        CapturedError captured;
        {
            nelvo::ProcessOutput output({2});
            QVERIFY(::write(2, "before the mask\n", 16) == 16);
            nelvo::ProcessOutput::maskWith(
                [](const QString& text) { return withoutHeldSecrets(text); });
            QVERIFY(::write(2, plain.constData(), size_t(plain.size())) == plain.size());
            // The last line has no end of line: it still comes out when the output ends.
            QVERIFY(::write(2, "no end", 6) == 6);
        }
        QCOMPARE(captured.finish(), "before the mask\n" + plain + "no end");
    }
};

QTEST_GUILESS_MAIN(TestProcessOutput)
#include "tst_process_output.moc"
