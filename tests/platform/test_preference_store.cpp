// The preference store: typed values, one JSON file rewritten atomically once per turn of the
// event loop, nothing lost when the file cannot be read or written, at exit or on destruction.
#include "build_info.h"
#include "platform/errors.h"
#include "platform/preference_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// An unopenable file and an empty one both come back as an empty array, so comparing with
// non-empty bytes also proves that the file could be read.
QByteArray readAll(const QString& path)
{
    // The file closes when f goes out of scope, so no handle stays open on a file that the store
    // may rename or replace next.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lets the event loop run its posted work once, as the program's loop does between two events.
void nextTurn()
{
    // The store queues its write for the next turn, so a test that has changed a value must call
    // this before it looks at the file, unless it flushes or destroys the store.
    QCoreApplication::processEvents();
}

// Every write replaces the file; a file that was not replaced keeps its identity.
ino_t identity(const QString& path)
{
    // The inode number serves as identity. A replacement is written beside the old file before it
    // takes over the name, so both exist for a moment and cannot share a number. A failed stat
    // gives 0.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
}

// The permission bits of a file or folder, as ls shows them in octal.
int modeOf(const QString& path)
{
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
    // A failed stat gives -1, which equals no mode a test expects. Links are followed, so for a
    // link this is the mode of its target.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Truncates in place instead of replacing: an existing file keeps its inode and its mode. The
// bytes are on disk for other readers once f closes at the end of the function.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// What a value reads as under each of the five types, "-" for absent.
QStringList readings(const PreferenceStore& s, const QString& key)
{
    // Takes any of the optionals the getters return and formats the value only when there is one.
    // List entries are joined with a bar, so a list of "a" and "b" shows as a|b, while an empty
    // list shows as empty text and not as "-".
    auto show = [](const auto& v, auto fmt) { return v ? fmt(*v) : QStringLiteral("-"); };
    return {
        show(s.getString(key), [](const QString& v) { return v; }),
        show(s.getInt(key), [](qint64 v) { return QString::number(v); }),
        show(s.getBool(key),
             [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }),
        show(s.getDouble(key), [](double v) { return QString::number(v); }),
        show(s.getStringList(key), [](const QStringList& v) { return v.join(QLatin1Char('|')); })};
}
} // namespace

// Drives the store through real files in a temporary folder that is new for each test function and
// each data row. What reached the disk is mostly checked by opening a second store on the same
// path, since the first would answer from memory. Stores are locals of the tests, so they are
// gone, and have written what was pending, before cleanup() deletes the folder.
class TestPreferenceStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Only names the file. A test that needs one to exist must create it before it constructs the
    // store, because the store reads it then.
    QString path() const { return m_dir->filePath(QStringLiteral("preferences.json")); }

private Q_SLOTS:
    // Qt Test calls this before every data row too, so rows cannot see each other's files.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    // Runs after a failed test as well. Dropping the QTemporaryDir deletes the folder with its
    // content, which needs write permission on the folder.
    void cleanup() { m_dir.reset(); }

    // The first store is destroyed at the end of the inner block without a turn of the event loop,
    // so its destructor does the writing. The second store has just the file to go by.
    void everyTypeSurvivesARestart()
    {
        // Covers what JSON must escape (quote, backslash, line break) and UTF-8 of two, three and
        // four bytes; the last character takes two QChars.
        const QString text = QStringLiteral("Zoë \"quoted\" \\ \n 日本 🚒");
        // The empty entry in the middle must survive as an entry: three go in and three come back.
        const QStringList list{QStringLiteral("a"), QString(), QStringLiteral("ü b")};
        {
            PreferenceStore s(path());
            s.setString(QStringLiteral("s"), text);
            s.setString(QStringLiteral("empty"), QString());
            // 2^53 + 1 is 9007199254740993, the first positive whole number a double cannot hold.
            // Passing through a double on the way would give 9007199254740992.
            s.setInt(QStringLiteral("big"), (qint64(1) << 53) + 1);
            s.setInt(QStringLiteral("neg"), std::numeric_limits<qint64>::min());
            s.setBool(QStringLiteral("f"), false);
            s.setDouble(QStringLiteral("d"), 0.1);
            // A whole double must be stored so that it is still a double afterwards. Written as a
            // plain 3 it would come back as an integer, and getDouble() reads an integer as
            // absent.
            s.setDouble(QStringLiteral("whole"), 3.0);
            s.setStringList(QStringLiteral("list"), list);
            s.setStringList(QStringLiteral("none"), {});
        }
        PreferenceStore s(path());
        QCOMPARE(s.getString(QStringLiteral("s")), text);
        QCOMPARE(s.getString(QStringLiteral("empty")), QString());
        QCOMPARE(s.getInt(QStringLiteral("big")), (qint64(1) << 53) + 1);
        QCOMPARE(s.getInt(QStringLiteral("neg")), std::numeric_limits<qint64>::min());
        // The getters return optionals, so a missing value would not equal false here, nor the
        // empty text above or the empty list below.
        QCOMPARE(s.getBool(QStringLiteral("f")), false);
        QCOMPARE(s.getDouble(QStringLiteral("d")), 0.1);
        QCOMPARE(s.getDouble(QStringLiteral("whole")), 3.0);
        QCOMPARE(s.getStringList(QStringLiteral("list")), list);
        QCOMPARE(s.getStringList(QStringLiteral("none")), QStringList());
        QVERIFY(s.setAsideFile().isEmpty());
    }

    // Getters do not convert: the text "12" is no integer, and the integer 1 is no double. Each
    // row therefore has at most one reading that is not "-".
    void wrongTypeReadsAbsent_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("expected"); // as string, int, bool, double, list
        auto row = [](const char* name, const char* file, QStringList expected) {
            QTest::newRow(name) << QByteArray(file) << expected;
        };
        // Stands for "absent" in the expected lists, the same mark that readings() produces.
        const auto n = QStringLiteral("-");
        row("text", R"({"k":"12"})", {QStringLiteral("12"), n, n, n, n});
        row("integer", R"({"k":1})", {n, QStringLiteral("1"), n, n, n});
        row("flag", R"({"k":true})", {n, n, QStringLiteral("true"), n, n});
        row("fraction", R"({"k":1.5})", {n, n, n, QStringLiteral("1.5"), n});
        row("list of texts", R"({"k":["a","b"]})", {n, n, n, n, QStringLiteral("a|b")});
        // A list of texts is all or nothing: one number in it makes the whole list absent instead
        // of being skipped or turned into text.
        row("list with a number", R"({"k":["a",1]})", {n, n, n, n, n});
        row("null", R"({"k":null})", {n, n, n, n, n});
        row("object", R"({"k":{"a":1}})", {n, n, n, n, n});
        row("missing", R"({"other":1})", {n, n, n, n, n});
    }
    // Compares all five readings at once, so a getter that starts to convert fails the row even if
    // the right getter still works.
    void wrongTypeReadsAbsent()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, expected);
        writeAll(path(), file);
        PreferenceStore s(path());
        QCOMPARE(readings(s, QStringLiteral("k")), expected);
    }

    // Starts from a file with an old value, a value that is left alone and one that is removed, so
    // the single write has to merge changes with what was read.
    void changesOfOneTurnAreWrittenOnceWithEveryValue()
    {
        writeAll(path(), R"({"kept":"yes","gone":1,"a":"old"})");
        PreferenceStore s(path());
        const auto before = identity(path());
        // "a" is overwritten twelve times and ends as v11, while n0 to n11 are twelve new keys.
        // None of these calls may touch the file by itself.
        for (int i = 0; i < 12; ++i) {
            s.setString(QStringLiteral("a"), QStringLiteral("v%1").arg(i));
            s.setInt(QStringLiteral("n%1").arg(i), i);
        }
        s.setBool(QStringLiteral("b"), true);
        s.setDouble(QStringLiteral("d"), 2.5);
        s.setStringList(QStringLiteral("l"), {QStringLiteral("x"), QStringLiteral("y")});
        s.remove(QStringLiteral("gone"));
        // Readers see every change at once; the file has not been touched yet.
        QCOMPARE(s.getString(QStringLiteral("a")), QStringLiteral("v11"));
        QCOMPARE(s.getInt(QStringLiteral("n7")), 7);
        QVERIFY(!s.contains(QStringLiteral("gone")));
        QVERIFY(s.hasUnwrittenChanges());
        // The inode shows that the file was not replaced, and the bytes below show that it was not
        // rewritten in place either.
        QCOMPARE(identity(path()), before);
        QCOMPARE(readAll(path()), QByteArray(R"({"kept":"yes","gone":1,"a":"old"})"));

        nextTurn();
        // Taken after the turn that writes, as the reference for the last check: a second write
        // would change the inode again.
        const auto written = identity(path());
        QVERIFY(written != before);
        QVERIFY(!s.hasUnwrittenChanges());
        PreferenceStore fresh(path());
        QCOMPARE(fresh.keys(), s.keys());
        // Reading each key under all five types also catches a value that reached the file under
        // another type than the one in memory.
        for (const auto& key : s.keys()) {
            QCOMPARE(readings(fresh, key), readings(s, key));
        }
        // Nothing is left for a second write.
        nextTurn();
        QCOMPARE(identity(path()), written);
    }

    // The rows differ in the last thing that happens before the destructor runs. In the third the
    // changes have already failed to be written once and must still count as pending.
    void pendingChangesAreWrittenWhenTheStoreGoes_data()
    {
        QTest::addColumn<QString>("last"); // the last change before the store goes
        QTest::newRow("a value set") << QStringLiteral("set");
        QTest::newRow("a value removed") << QStringLiteral("remove");
        QTest::newRow("a change whose write failed") << QStringLiteral("failed");
    }
    void pendingChangesAreWrittenWhenTheStoreGoes()
    {
        QFETCH(QString, last);
        // The file lives in a subfolder because one row deletes the folder and puts a plain file
        // in its place, which must not disturb the temporary folder itself.
        const QString folder = m_dir->filePath(QStringLiteral("sub"));
        const QString file = folder + QStringLiteral("/preferences.json");
        QVERIFY(QDir().mkpath(folder));
        writeAll(file, R"({"a":"old","b":"old"})");
        {
            PreferenceStore s(file);
            s.setString(QStringLiteral("a"), QStringLiteral("first"));
            s.setString(QStringLiteral("a"), QStringLiteral("last"));
            if (last == QStringLiteral("remove")) {
                // The removal has to reach the disk with the pending "a"; otherwise "b" would
                // still be in the fresh store.
                s.remove(QStringLiteral("b"));
            } else if (last == QStringLiteral("failed")) {
                // The folder is a plain file for one turn: the deferred write fails, says so,
                // and keeps the changes for later.
                QVERIFY(QDir(folder).removeRecursively());
                // With a plain file where the folder was, no path below it can be created, so the
                // write fails for the superuser too.
                writeAll(folder, "blocker");
                // Must be registered before the turn that causes the warning. Qt Test also fails
                // the test if the expected message does not come.
                QTest::ignoreMessage(
                    QtWarningMsg, QRegularExpression(QStringLiteral("Cannot write preferences")));
                nextTurn();
                QVERIFY(s.hasUnwrittenChanges());
                // The folder is put back empty before the store goes. The old file is lost, so "b"
                // can be found afterwards only if the destructor writes all values and not just
                // the changed one.
                QVERIFY(QFile::remove(folder));
                QVERIFY(QDir().mkpath(folder));
            }
            // Makes sure that the destructor has something left to write; otherwise the checks
            // below could pass without it.
            QVERIFY(s.hasUnwrittenChanges());
        }
        PreferenceStore fresh(file);
        QCOMPARE(fresh.getString(QStringLiteral("a")), QStringLiteral("last"));
        QCOMPARE(fresh.contains(QStringLiteral("b")), last != QStringLiteral("remove"));
        QCOMPARE(fresh.getString(QStringLiteral("b")).value_or(QString()),
                 last == QStringLiteral("remove") ? QString() : QStringLiteral("old"));
    }

    void pendingChangesReachTheFileAtExit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the event loop quits in the turn of the change") << QStringLiteral("quit");
        QTest::newRow("the process ends without a turn of the loop") << QStringLiteral("return");
    }
    // What happens at process exit can be seen only from outside, so this program starts itself as
    // a child, lets storeAndEnd() run there and then reads the file the child left.
    void pendingChangesReachTheFileAtExit()
    {
        QFETCH(QString, how);
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        // The process-wide store chooses its own path. Pointing the data folder at the temporary
        // one keeps the child away from the preferences of whoever runs the tests.
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->path());
        child.setProcessEnvironment(env);
        // The option makes main() branch to storeAndEnd() instead of running the tests, so the
        // child does not start children of its own.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--store-and-end"), how});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The child prints its path in the local 8-bit encoding with a line break at the end; both
        // are undone here.
        const QString file = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
        // Checked before the file is opened: a child that ignored the environment would have used
        // a folder outside the temporary one.
        QVERIFY2(file.startsWith(m_dir->path()), qPrintable(file));
        // The child stores the name of its way of ending under "k", so the value also proves that
        // the intended branch ran.
        QCOMPARE(PreferenceStore(file).getString(QStringLiteral("k")), how);
    }

    // The profile holds the login name, the real name and the user id: the folder and every
    // file the store writes are the user's alone, also when an earlier version left them open.
    void profileIsTheOwnersAlone_data()
    {
        QTest::addColumn<bool>("leftOpen"); // folder 0755 and file 0644 from before
        QTest::newRow("first start") << false;
        QTest::newRow("folder and file readable by others") << true;
    }
    // Uses the same child process as the exit test, because folder creation belongs to the
    // process-wide store at its own path.
    void profileIsTheOwnersAlone()
    {
        QFETCH(bool, leftOpen);
        const QString folder =
            QDir(m_dir->path()).filePath(QStringLiteral(NELVO_COMPANY_DIR "/" NELVO_PRODUCT_DIR));
        if (leftOpen) {
            QVERIFY(QDir().mkpath(folder));
            // QFileDevice::Permissions has one hex digit each for owner, current user, group and
            // others. 0x7755 is therefore mode 0755 on disk, and 0x6644 below is 0644.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
            const QString file = QDir(folder).filePath(QStringLiteral("preferences.json"));
            // The login stands in the file before the child runs, so the last check can show that
            // tightening the modes did not cost the content.
            writeAll(file, R"({"QUARN_LOGIN":"kim"})");
            QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions(0x6644)));
        }
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--store-and-end"), QStringLiteral("quit")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QString file = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
        QCOMPARE(QFileInfo(file).absolutePath(), folder);
        QCOMPARE(modeOf(folder), 0700);
        // With leftOpen the test made the upper folder itself through mkpath(), and its mode then
        // depends on the umask, so it is checked only for a first start.
        if (!leftOpen) {
            // The company's folder above it is made by the program too.
            QCOMPARE(modeOf(QFileInfo(folder).absolutePath()), 0700);
        }
        // The child has stored "k" by now, so the file exists in both rows and its mode is that of
        // a file the store wrote.
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(PreferenceStore(file).getString(QStringLiteral("QUARN_LOGIN")),
                 leftOpen ? std::optional(QStringLiteral("kim")) : std::nullopt);
    }

    // The row without a write shows that opening alone tightens the mode. The last row ends with
    // two files, the new one and the one kept aside, and both must be private.
    void filesTheStoreTouchesAreTheOwnersAlone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("write");
        QTest::newRow("new file") << QByteArray() << true;
        QTest::newRow("file read, nothing written") << QByteArray(R"({"k":"v"})") << false;
        QTest::newRow("file rewritten") << QByteArray(R"({"k":"v"})") << true;
        QTest::newRow("unreadable file kept aside") << QByteArray("{not json") << true;
    }
    void filesTheStoreTouchesAreTheOwnersAlone()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, write);
        // Empty content means that no file is made, so the store has to create it.
        if (!content.isEmpty()) {
            writeAll(path(), content);
            QVERIFY(QFile::setPermissions(path(), QFileDevice::Permissions(0x6644)));
        }
        // The file is still 0644 here; in the row that writes nothing, only this constructor can
        // bring it to 0600.
        PreferenceStore s(path());
        if (write) {
            s.setString(QStringLiteral("new"), QStringLiteral("x"));
            s.flush();
        }
        QCOMPARE(modeOf(path()), 0600);
        if (!s.setAsideFile().isEmpty()) {
            QCOMPARE(readAll(s.setAsideFile()), content);
            QCOMPARE(modeOf(s.setAsideFile()), 0600);
        }
    }

    // A link at the preference file's path is never followed: another program's file it points
    // to keeps its content and its mode, and the store writes a file of its own in its place.
    void aLinkIsNeverFollowed_data()
    {
        QTest::addColumn<QByteArray>("other"); // the linked file's content; empty: none
        QTest::addColumn<bool>("linkedLater"); // planted after the store read its file
        QTest::newRow("link to another program's settings")
            << QByteArray(R"({"QUARN_TOKEN":"theirs","volume":3})") << false;
        QTest::newRow("link to a file that is no JSON") << QByteArray("[section]\nx=1\n") << false;
        QTest::newRow("dangling link") << QByteArray() << false;
        QTest::newRow("link planted while the store runs") << QByteArray(R"({"volume":3})") << true;
    }
    // Two moments matter: a link that is there when the store reads, and one that takes the place
    // of the file between reading and writing.
    void aLinkIsNeverFollowed()
    {
        QFETCH(QByteArray, other);
        QFETCH(bool, linkedLater);
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("other")));
        const QString theirs = m_dir->filePath(QStringLiteral("other/settings.json"));
        if (!other.isEmpty()) {
            writeAll(theirs, other);
            // Mode 0644 differs from the 0600 the store gives its files, so a permission change
            // that went through the link would show.
            QVERIFY(QFile::setPermissions(theirs, QFileDevice::Permissions(0x6644)));
        }
        if (linkedLater) {
            writeAll(path(), R"({"mine":"kept"})");
        } else {
            // Creates the link at path(), pointing to theirs. The target need not exist, which
            // gives the dangling row.
            QVERIFY(QFile::link(theirs, path()));
        }
        PreferenceStore s(path());
        QVERIFY(!s.contains(QStringLiteral("QUARN_TOKEN")));
        if (linkedLater) {
            // The store has "mine" in memory by now. Its file is swapped for a link, so the flush
            // below meets a link it did not see when it was constructed.
            QVERIFY(QFile::remove(path()));
            QVERIFY(QFile::link(theirs, path()));
        }
        s.setString(QStringLiteral("k"), QStringLiteral("v"));
        s.flush();
        // For the dangling link, writing through it would have created the target, so the target
        // must still be missing.
        if (other.isEmpty()) {
            QVERIFY(!QFileInfo::exists(theirs));
        } else {
            QCOMPARE(readAll(theirs), other);
            QCOMPARE(modeOf(theirs), 0644);
        }
        // Has to be asked separately, because modeOf() follows links and would report the mode of
        // the target.
        QVERIFY(!QFileInfo(path()).isSymLink());
        QCOMPARE(modeOf(path()), 0600);
        PreferenceStore again(path());
        QCOMPARE(again.getString(QStringLiteral("k")), std::optional(QStringLiteral("v")));
        // "mine" was read from the real file before the link was planted and must be written again
        // from memory. In the other rows there was no file of the store's own to read.
        QCOMPARE(again.getString(QStringLiteral("mine")),
                 linkedLater ? std::optional(QStringLiteral("kept")) : std::nullopt);
        // Nothing from the linked file may have been merged into the store's file, neither on
        // reading nor on writing.
        QVERIFY(!again.contains(QStringLiteral("volume")));
    }

    // Runs one change per turn, unlike the test that collects many changes in one turn, and looks
    // at the disk after each.
    void everyChangeRewritesTheWholeFile()
    {
        PreferenceStore s(path());
        // The steps cover a new key, a second type, an overwrite, a removal and the removal of a
        // key that does not exist. The last must leave file and store equal as well.
        const std::function<void()> steps[] = {
            [&] { s.setString(QStringLiteral("a"), QStringLiteral("x")); },
            [&] { s.setInt(QStringLiteral("b"), 7); },
            [&] { s.setString(QStringLiteral("a"), QStringLiteral("y")); },
            [&] { s.remove(QStringLiteral("b")); },
            [&] { s.remove(QStringLiteral("never-there")); },
        };
        for (const auto& step : steps) {
            step();
            nextTurn();
            // The file on disk is after every write a complete image of the store, and the
            // temporary file of the atomic write is gone.
            PreferenceStore fresh(path());
            QCOMPARE(fresh.keys(), s.keys());
            for (const auto& key : s.keys()) {
                QCOMPARE(readings(fresh, key), readings(s, key));
            }
            // Hidden files are listed too, so a leftover temporary file would show even if its
            // name began with a dot.
            QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("preferences.json")});
        }
        QCOMPARE(PreferenceStore(path()).getString(QStringLiteral("a")), QStringLiteral("y"));
        QVERIFY(!PreferenceStore(path()).contains(QStringLiteral("b")));
    }

    // Setters compare with the value in memory and schedule a write only for a difference in value
    // or type.
    void storingAStoredValueAgainLeavesTheFileAlone()
    {
        PreferenceStore s(path());
        s.setString(QStringLiteral("a"), QStringLiteral("x"));
        s.setStringList(QStringLiteral("l"), {QStringLiteral("p"), QStringLiteral("q")});
        s.setInt(QStringLiteral("n"), 1);
        nextTurn();
        const auto before = identity(path());
        s.setString(QStringLiteral("a"), QStringLiteral("x"));
        s.setStringList(QStringLiteral("l"), {QStringLiteral("p"), QStringLiteral("q")});
        s.setInt(QStringLiteral("n"), 1);
        // Asked before any turn runs, so it shows that the setters scheduled nothing, not that a
        // write has already finished.
        QVERIFY(!s.hasUnwrittenChanges());
        nextTurn();
        QCOMPARE(identity(path()), before);
        // The same number under another type is a change: it reads differently afterwards.
        s.setDouble(QStringLiteral("n"), 1.0);
        nextTurn();
        QVERIFY(identity(path()) != before);
        // The double 1.0 prints as "1", but now in the fourth place, the one for double; the
        // integer reading has become absent.
        QCOMPARE(readings(PreferenceStore(path()), QStringLiteral("n")),
                 (QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                              QStringLiteral("1"), QStringLiteral("-")}));
        // So is a value the file was changed to behind the store's back, once re-read.
        writeAll(path(), R"({"a":"other"})");
        s.reload();
        // Memory held "x" until reload() replaced it with "other". Without the reload this call
        // would look like no change and the file would keep "other".
        s.setString(QStringLiteral("a"), QStringLiteral("x"));
        nextTurn();
        QCOMPARE(PreferenceStore(path()).getString(QStringLiteral("a")), QStringLiteral("x"));
    }

    // Setting an equal value is skipped only when that value is on disk. After a failed write the
    // same call must schedule another attempt.
    void valueWhoseWriteFailedIsWrittenWhenStoredAgain()
    {
        // A folder under the file's name makes each write fail, since a file cannot be renamed
        // over a folder.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("preferences.json")));
        PreferenceStore s(path());
        s.setString(QStringLiteral("a"), QStringLiteral("new"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Cannot write preferences")));
        nextTurn();
        // Storing the same value again tries again, and so does every flush.
        s.setString(QStringLiteral("a"), QStringLiteral("new"));
        // The second warning is the proof that storing the same value tried again; without an
        // attempt the expected message would be missing and the test would fail.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Cannot write preferences")));
        nextTurn();
        // A deferred write has no caller to throw to and warns, while flush() throws StorageError.
        // Two rounds show that the first failure does not clear the pending state.
        for (int attempt = 0; attempt < 2; ++attempt) {
            bool reported = false;
            try {
                s.flush();
            } catch (const StorageError&) {
                reported = true;
            }
            QVERIFY2(reported, "a value that never reached the disk was not written again");
        }
        // rmdir() removes only an empty folder, so this also fails if an attempt left something
        // inside.
        QVERIFY(QDir(m_dir->path()).rmdir(QStringLiteral("preferences.json")));
        s.setString(QStringLiteral("a"), QStringLiteral("new"));
        nextTurn();
        QVERIFY(!s.hasUnwrittenChanges());
        QCOMPARE(PreferenceStore(path()).getString(QStringLiteral("a")), QStringLiteral("new"));
    }

    // Besides broken JSON, a valid document whose top level is no object and a file of zero bytes
    // count as unreadable.
    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("not json at all");
        QTest::newRow("cut short") << QByteArray("{\"QUARN_TOKEN\":\"abc");
        QTest::newRow("a list, not an object") << QByteArray(R"(["a"])");
        QTest::newRow("empty file") << QByteArray();
        // Writing the file back would recurse once per level and overflow the stack.
        QTest::newRow("a value nested 70,000 deep")
            << QByteArray("{\"QUARN_TOKEN\":\"abc\",\"deep\":") + QByteArray(70000, '[') +
                   QByteArray(70000, ']') + QByteArray("}");
    }
    // An unreadable file is moved to another name in the same folder, the store starts empty, and
    // the later write goes to the original name.
    void unreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        writeAll(path(), content);
        PreferenceStore s(path());
        QVERIFY(s.keys().isEmpty());
        const auto aside = s.setAsideFile();
        QVERIFY(!aside.isEmpty());
        QVERIFY(aside != path());
        QCOMPARE(QFileInfo(aside).absolutePath(), QFileInfo(path()).absolutePath());
        // Compared byte for byte, before and after the store writes, since the kept file may be
        // the one remaining copy of the user's values.
        QCOMPARE(readAll(aside), content);
        // The store goes on working, and writing does not touch the kept file.
        s.setString(QStringLiteral("k"), QStringLiteral("v"));
        s.flush();
        QCOMPARE(readAll(aside), content);
        QCOMPARE(PreferenceStore(path()).getString(QStringLiteral("k")), QStringLiteral("v"));
    }

    // The file is read only up to a bound; past it, it is kept aside whole, unread, and the
    // store starts empty. The contents are well-formed, so only the size can turn them away.
    void fileLargerThanTheBoundIsKeptAsideUnread_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("readable");
        // The rows are derived from the constant, so the two around the bound move with it:
        // 8388608 bytes are read, 8388609 are not.
        const qint64 bound = PreferenceStore::largestFile;
        QTest::newRow("at the bound") << bound << true;
        QTest::newRow("one byte over") << bound + 1 << false;
        QTest::newRow("200 MB") << qint64(200) * 1024 * 1024 << false;
    }
    void fileLargerThanTheBoundIsKeptAsideUnread()
    {
        QFETCH(qint64, size);
        QFETCH(bool, readable);
        // Pins the bound to 8388608 bytes. The rows follow the constant and would not notice if it
        // changed.
        QCOMPARE(PreferenceStore::largestFile, qint64(8) * 1024 * 1024);
        // A short object padded with blanks, which JSON allows after a value. Past the bound
        // the blanks are a hole in the file, which costs neither the disk nor the time to write.
        const QByteArray head = R"({"k":"v"})";
        {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The first two rows are written in full. For 200 MB, 8388609 bytes are written and
            // resize() extends the file to 209715200.
            const qint64 written = std::min(size, PreferenceStore::largestFile + 1);
            // The object takes 9 bytes, so at the bound 8388599 blanks follow it.
            QCOMPARE(f.write(head + QByteArray(written - head.size(), ' ')), written);
            QVERIFY(f.resize(size));
        }
        QElapsedTimer clock;
        clock.start();
        PreferenceStore s(path());
        // The time is logged for the reader of the test output and not checked, as it depends on
        // the machine.
        qInfo() << size << "bytes: the store was ready in" << clock.elapsed() << "ms";
        QCOMPARE(s.getString(QStringLiteral("k")),
                 readable ? std::optional(QStringLiteral("v")) : std::nullopt);
        QCOMPARE(s.keys().isEmpty(), !readable);
        QCOMPARE(s.setAsideFile().isEmpty(), readable);
        if (!readable) {
            // The size alone is compared, which avoids loading 200 MB; a copy cut off at the bound
            // would differ.
            QCOMPARE(QFileInfo(s.setAsideFile()).size(), size);
            QCOMPARE(modeOf(s.setAsideFile()), 0600);
            // The large file was moved and not copied: nothing is left under its old name until
            // the next write.
            QVERIFY(!QFileInfo::exists(path()));
        }
        // What is written next is the store's own small file, not the large one again.
        s.setString(QStringLiteral("after"), QStringLiteral("x"));
        s.flush();
        // This holds for the readable row too: the store writes its values, not the blanks it
        // read, so 8 MB shrink to a few bytes.
        QVERIFY(QFileInfo(path()).size() < 1000);
        const PreferenceStore next(path());
        QCOMPARE(next.getString(QStringLiteral("after")), QStringLiteral("x"));
        QCOMPARE(next.contains(QStringLiteral("k")), readable);
    }

    // Nesting is accepted up to 256 levels. The rows lie on both sides of that limit, so moving it
    // by one fails one of them.
    void nestingLimit_data()
    {
        QTest::addColumn<int>("depth"); // of the whole document, the outer object included
        QTest::addColumn<bool>("readable");
        QTest::newRow("flat") << 1 << true;
        QTest::newRow("at the limit") << 256 << true;
        QTest::newRow("one level more") << 257 << false;
    }
    void nestingLimit()
    {
        QFETCH(int, depth);
        QFETCH(bool, readable);
        // The object is one level and each pair of brackets adds one, so depth 256 has 255 pairs
        // and depth 257 has 256.
        const QByteArray text = QByteArray("{\"k\":\"v\",\"n\":") + QByteArray(depth - 1, '[') +
                                "1" + QByteArray(depth - 1, ']') + "}";
        writeAll(path(), depth == 1 ? QByteArray(R"({"k":"v","n":1})") : text);
        PreferenceStore s(path());
        QCOMPARE(s.getString(QStringLiteral("k")),
                 readable ? std::optional(QStringLiteral("v")) : std::nullopt);
        QCOMPARE(s.setAsideFile().isEmpty(), readable);
        s.setString(QStringLiteral("after"), QStringLiteral("x"));
        s.flush();
        // Nested lists read as absent under all five types, yet "n" must survive the rewrite: the
        // store carries along values that it cannot hand out.
        QCOMPARE(PreferenceStore(path()).contains(QStringLiteral("n")), readable);
    }

    // Many other keys stand between the two "k" entries, so the later one must win even when they
    // are not neighbours.
    void repeatedKeysKeepTheLastValue()
    {
        QByteArray text = "{\"k\":\"first\",";
        for (int i = 0; i < 40; ++i) {
            text += "\"f" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        }
        text += "\"k\":\"last\"}";
        writeAll(path(), text);
        PreferenceStore s(path());
        QCOMPARE(s.getString(QStringLiteral("k")), QStringLiteral("last"));
        // The 40 keys f0 to f39 and a single "k"; the repeated key counts once.
        QCOMPARE(s.keys().size(), 41);
    }

    // Each round puts a new broken file at the same path, and constructing the store moves it
    // away. The contents are numbered so that a lost file can be told from a kept one.
    void unreadableFilesInQuickSuccessionAreAllKept()
    {
        // Set-aside names come from the time; two in the same instant must not lose one.
        QStringList kept;
        for (int i = 0; i < 5; ++i) {
            const auto content = QByteArray("broken ") + QByteArray::number(i);
            writeAll(path(), content);
            PreferenceStore s(path());
            QVERIFY2(!s.setAsideFile().isEmpty(), "file not kept aside");
            QVERIFY(!kept.contains(s.setAsideFile()));
            kept << s.setAsideFile();
        }
        // Read after all five rounds, so a later file that took the name of an earlier one would
        // show as wrong content.
        for (int i = 0; i < kept.size(); ++i) {
            QCOMPARE(readAll(kept[i]), QByteArray("broken ") + QByteArray::number(i));
        }
    }

    void fileThatCannotBeOpenedIsNotOverwritten()
    {
        if (::geteuid() == 0) {
            QSKIP("file permissions do not bind the superuser");
        }
        writeAll(path(), R"({"QUARN_TOKEN":"keep me"})");
        // Mode 0000: the file exists but cannot be opened. It can still be renamed, because that
        // depends on the permissions of the folder.
        QFile::setPermissions(path(), QFileDevice::Permissions());
        PreferenceStore s(path());
        s.setString(QStringLiteral("k"), QStringLiteral("v"));
        // Must succeed without an exception: the old file has been moved aside, so its name is
        // free for the new one.
        s.flush();
        QVERIFY(!s.setAsideFile().isEmpty());
        // Makes the kept file readable for the test; without this readAll() could return an empty
        // array for a file that is intact.
        QFile::setPermissions(s.setAsideFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readAll(s.setAsideFile()), QByteArray(R"({"QUARN_TOKEN":"keep me"})"));
    }

    void failedWriteIsReportedAndKeepsTheFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only folder") << QStringLiteral("read-only");
        QTest::newRow("folder is a file") << QStringLiteral("file-parent");
        QTest::newRow("file is a folder") << QStringLiteral("dir-target");
    }
    // Each row blocks the write in another way. In all of them flush() must throw with a message,
    // and what was on disk before must stay.
    void failedWriteIsReportedAndKeepsTheFile()
    {
        QFETCH(QString, how);
        QString file = path();
        const QByteArray before = R"({"a":"old"})";
        if (how == QStringLiteral("read-only")) {
            if (::geteuid() == 0) {
                QSKIP("folder permissions do not bind the superuser");
            }
            writeAll(file, before);
        } else if (how == QStringLiteral("file-parent")) {
            writeAll(m_dir->filePath(QStringLiteral("plain")), before);
            file = m_dir->filePath(QStringLiteral("plain/preferences.json"));
        } else {
            QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("preferences.json")));
        }
        PreferenceStore s(file);
        if (how == QStringLiteral("read-only")) {
            // Done after the store has read its file, so only the write fails. The file itself
            // stays writable: a store that fell back to overwriting it in place would succeed and
            // be caught by the content check below.
            QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        bool reported = false;
        s.setString(QStringLiteral("a"), QStringLiteral("new"));
        try {
            s.flush();
        } catch (const StorageError& e) {
            // An exception without text does not count, as the user could not be told what went
            // wrong.
            reported = !e.message().isEmpty();
        }
        // Comes before the checks because a failing QVERIFY leaves the function at once, and
        // cleanup() could not empty a folder that is still read-only.
        QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
        QVERIFY(reported);
        if (how == QStringLiteral("read-only")) {
            QCOMPARE(readAll(file), before);
        } else if (how == QStringLiteral("file-parent")) {
            QCOMPARE(readAll(m_dir->filePath(QStringLiteral("plain"))), before);
        } else {
            QVERIFY(QFileInfo(file).isDir());
        }
    }
};

namespace {
// The child of pendingChangesReachTheFileAtExit: stores a value in the process-wide store,
// prints the store's file and ends the way it was asked to.
int storeAndEnd(int argc, char** argv, const QByteArray& how)
{
    // Created here and not in main(), since a process may have only one application object and the
    // test run makes its own.
    QCoreApplication app(argc, argv);
    PreferenceStore& store = PreferenceStore::instance();
    std::printf("%s\n", qPrintable(store.filePath()));
    // Standard output goes to a pipe and is buffered. std::_Exit() below does not flush it, so
    // without this the parent would read an empty path.
    std::fflush(stdout);
    if (how == "quit") {
        // The timer fires once the loop runs, so the change and the request to quit fall in the
        // same turn and no later turn is left for the deferred write.
        QTimer::singleShot(0, &app, [&store]() {
            store.setString(QStringLiteral("k"), QStringLiteral("quit"));
            QCoreApplication::quit();
        });
        app.exec();
        // Nothing is destroyed: only what was written by the time the loop ended is on disk.
        std::_Exit(0);
    }
    // No turn of the loop ever runs: the process-wide store is written as the process ends.
    store.setString(QStringLiteral("k"), QStringLiteral("return"));
    // Returning runs the usual end of the process: app is destroyed first, then main() returns and
    // static objects go. The value must be on disk by the end of that.
    return 0;
}
} // namespace

// Written out in place of the Qt Test macro because the program has a second role as the child of
// the exit and profile tests.
int main(int argc, char** argv)
{
    // The exact count and name let ordinary Qt Test arguments pass on to qExec(). This comes
    // before the application object is made, as storeAndEnd() creates its own.
    if (argc == 3 && qstrcmp(argv[1], "--store-and-end") == 0) {
        return storeAndEnd(argc, argv, QByteArray(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestPreferenceStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_preference_store.moc"
