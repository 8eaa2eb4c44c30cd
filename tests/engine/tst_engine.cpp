/*
 * Checks the engine library from the outside by loading a small test application as a shared
 * library and watching what it does to its view. The tests build a project description, hand it to
 * a controller, and let the event loop run until the application's entry has recorded its
 * arguments and name as properties on the view or added a label. Most waits therefore go through
 * the retrying macros, since the entry runs later than the controller's constructor. The lazy
 * loading test needs a process in which the application library is not yet mapped, so it has to
 * stay ahead of the tests that load it.
 */
#include "engine/engine.h"
#include "engine/lazy_library.h"
#include "test_plugin_interface.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <unistd.h>

using nelvo::EngineProject;
using nelvo::ViewController;

namespace {
const QString kAppLibrary = QStringLiteral("engine_test_data/app.so");

// Called without arguments it describes the plain case: an empty entry name selects the default
// entry, which adds its label at once because no delay is given.
EngineProject project(std::vector<std::string> arguments = {}, std::string entry = {})
{
    EngineProject p = EngineProject::fromBaseFolder(QStringLiteral("engine_test_data"));
    p.entryPointName = std::move(entry);
    p.entryPointArguments = std::move(arguments);
    return p;
}

// Standard error of the process for the life of the object, read back as text.
class StderrCapture {
public:
    // The order matters: the temporary file must be open to have a descriptor, and text already
    // buffered is flushed so that it goes to the old destination. Descriptor 2 is duplicated
    // before it is replaced, which keeps a way back.
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = dup(2);
        dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    // Ends the capture before reading, so output written to standard error after this call is not
    // included. The seek is needed because descriptor 2 was a duplicate of the file's own and
    // shared its offset, which the captured writes moved to the end.
    QString text()
    {
        restore();
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    // Flushes first, while descriptor 2 still points to the file, so buffered text lands in the
    // capture. Setting m_saved to -1 makes a second call do nothing, as happens when the
    // destructor follows text().
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
        }
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// An address inside the test program, which lies beside engine_test_data/.
const char kAnchor = 0;

// Looks for the path in the kernel's list of this process's mappings, which shows whether the
// library is really loaded, independently of what LazyLibrary says about itself.
bool isMapped(const QString& path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(path.toUtf8());
}

// The answer differs from the -1 the test application stores when it finds no plug-in, and from
// the 0 an unset property reads as, so 42 can only come through this object.
class AnswerPlugin final : public TestPluginInterface {
public:
    int answer() const override { return 42; }
};
} // namespace

class TestEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Relative project paths must not depend on where the program was started from.
        QVERIFY(QDir::setCurrent(QDir::rootPath()));
    }

    // First, while nothing has loaded the test application yet.
    void lazyLibraryLoadsOnFirstResolve()
    {
        nelvo::LazyLibrary library(kAppLibrary, &kAnchor);
        // The expected path starts at the program's folder; the current folder is the root by now,
        // so resolving against that would give a different result.
        const QString path =
            QCoreApplication::applicationDirPath() + QLatin1Char('/') + kAppLibrary;
        QCOMPARE(library.filePath(), path);
        QVERIFY(!isMapped(path));
        QVERIFY(!library.isLoaded());
        QVERIFY(library.resolve("nelvo_app_main"));
        QVERIFY(library.isLoaded());
        QVERIFY(isMapped(path));
    }

    void lazyLibraryReportsWhatIsMissing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<bool>("found");
        QTest::newRow("entry of the library")
            << kAppLibrary << QByteArray("nelvo_app_main") << true;
        QTest::newRow("function it lacks") << kAppLibrary << QByteArray("no_such_entry") << false;
        QTest::newRow("no such file") << QStringLiteral("engine_test_data/missing.so")
                                      << QByteArray("nelvo_app_main") << false;
        QTest::newRow("not a library") << QStringLiteral("engine_test_data/not_a_library.so")
                                       << QByteArray("nelvo_app_main") << false;
    }
    void lazyLibraryReportsWhatIsMissing()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, symbol);
        QFETCH(bool, found);
        nelvo::LazyLibrary library(file, &kAnchor);
        // Asked twice: a failure stays a failure, without a second attempt in between.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // One flag drives both checks: a found symbol goes with an empty error text, and a
            // missing file, a file that is no library or a missing symbol goes with a null result
            // and some text.
            QCOMPARE(library.resolve(symbol.constData()) != nullptr, found);
            QCOMPARE(library.errorString().isEmpty(), found);
        }
    }

    void loadsApplicationThroughProject_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expectedEntry");
        QTest::newRow("default entry") << QString() << QStringLiteral("default");
        QTest::newRow("named entry")
            << QStringLiteral("alternate_entry") << QStringLiteral("alternate");
    }
    void loadsApplicationThroughProject()
    {
        QFETCH(QString, entry);
        QFETCH(QString, expectedEntry);
        ViewController controller(800, 600, project({}, entry.toStdString()));
        QVERIFY(controller.engine());
        QVERIFY(controller.view());
        // The application starts on the event loop, not inside the constructor.
        QCOMPARE(controller.view()->property("entryCalls").toInt(), 0);
        // An unset property reads as 0 and the entry adds 1 on each run. The label can be checked
        // without another wait because the entry adds it in the same call that raises the count.
        QTRY_COMPARE(controller.view()->property("entryCalls").toInt(), 1);
        QCOMPARE(controller.view()->property("entryName").toString(), expectedEntry);
        QVERIFY(controller.view()->findChild<QLabel*>());
    }

    void applicationFindsPluginsRegisteredBeforeItStarts()
    {
        ViewController controller(800, 600, project());
        QVERIFY(controller.engine());
        auto& registrar = controller.engine()->registrarForPlugin("AnswerPlugin");
        QCOMPARE(&registrar, &controller.engine()->registrarForPlugin("AnswerPlugin"));
        // Publishing after construction is still early enough, because the entry looks the plug-in
        // up only once the event loop runs, which first happens in the retrying comparison below.
        registrar.publish<TestPluginInterface>(std::make_shared<AnswerPlugin>());
        QTRY_COMPARE(controller.view()->property("pluginAnswer").toInt(), 42);
    }

    void unknownPluginIsNull()
    {
        ViewController controller(800, 600, project());
        QVERIFY(controller.engine());
        QVERIFY(!controller.engine()->plugin<TestPluginInterface>());
    }

    void creationFailsWithoutApplication_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("entry");
        QTest::newRow("library missing") << QStringLiteral("no_such_folder/app.so") << QString();
        QTest::newRow("not a library")
            << QStringLiteral("engine_test_data/not_a_library.so") << QString();
        QTest::newRow("entry missing") << kAppLibrary << QStringLiteral("no_such_entry");
    }
    void creationFailsWithoutApplication()
    {
        QFETCH(QString, library);
        QFETCH(QString, entry);
        EngineProject p = project({}, entry.toStdString());
        // Replaces the path the base folder gave. The last row puts the good library back, so
        // there only the entry name can cause the failure.
        p.applicationLibraryPath = library;
        StderrCapture capture;
        ViewController controller(800, 600, p);
        // Standard error is put back before the checks. The comparison is exact, so a second line
        // of output would fail the test too.
        const QString errors = capture.text();
        QVERIFY(!controller.engine());
        QVERIFY(!controller.view());
        QCOMPARE(errors, QStringLiteral("Failed to create view controller.\n"));
    }

    void nextFrameCallbackRunsOnceAfterContent_data()
    {
        QTest::addColumn<int>("screenAfterMs");
        QTest::addColumn<bool>("callbackAfterFirstFrame");
        QTest::newRow("screen at once") << 0 << false;
        QTest::newRow("screen after a delay") << 150 << false;
        QTest::newRow("callback set after the first frame") << 0 << true;
    }
    void nextFrameCallbackRunsOnceAfterContent()
    {
        QFETCH(int, screenAfterMs);
        QFETCH(bool, callbackAfterFirstFrame);
        const std::string argument = "--screen-after-ms=" + std::to_string(screenAfterMs);
        ViewController controller(800, 600, project({argument}));
        QVERIFY(controller.engine());
        const QPointer<QWidget> view = controller.view();
        view->resize(800, 600);
        // Lets the first screen appear and gives it 20 ms to be drawn, so in this row the callback
        // is set when the first content is already there and depends on the redraw request.
        if (callbackAfterFirstFrame) {
            QTRY_VERIFY(view->findChild<QLabel*>());
            QTest::qWait(20);
        }

        int calls = 0;
        QRect labelGeometryAtFrame;
        controller.engine()->setNextFrameCallback([&] {
            ++calls;
            if (auto* label = view->findChild<QLabel*>()) {
                labelGeometryAtFrame = label->geometry();
            }
        });
        controller.engine()->forceRedraw();

        QTRY_COMPARE(calls, 1);
        // Content exists and is laid out, so the first paint shows it where it belongs.
        QVERIFY(labelGeometryAtFrame.isValid());
        // A child widget that no layout has touched is 100 pixels wide by default in Qt, while the
        // layout stretches the label across most of the 800 pixel view. A width above 100 thus
        // shows that the layout ran before the callback.
        QVERIFY(labelGeometryAtFrame.width() > 100);

        // One shot: further frames do not run it again.
        controller.engine()->forceRedraw();
        view->setLayout(nullptr);
        new QLabel(QStringLiteral("more"), view);
        QTest::qWait(50);
        QCOMPARE(calls, 1);
    }

    // The host waits for the first frame to show its window and the application to start its
    // background work: a second callback set before that frame must not drop the first.
    void everyCallbackSetBeforeTheFrameRuns()
    {
        ViewController controller(800, 600, project({"--screen-after-ms=0"}));
        QVERIFY(controller.engine());
        QStringList order;
        controller.engine()->setNextFrameCallback([&] { order << QStringLiteral("host"); });
        controller.engine()->setNextFrameCallback([&] { order << QStringLiteral("application"); });
        controller.engine()->forceRedraw();
        QTRY_COMPARE(order, (QStringList{QStringLiteral("host"), QStringLiteral("application")}));
    }

    void noFrameWhileViewIsEmpty()
    {
        // With -1 the entry returns without adding a label. Waiting for entryCalls first makes
        // sure that the 100 ms of silence are measured after the application has started.
        ViewController controller(800, 600, project({"--screen-after-ms=-1"}));
        QVERIFY(controller.engine());
        bool called = false;
        controller.engine()->setNextFrameCallback([&] { called = true; });
        controller.engine()->forceRedraw();
        QTRY_COMPARE(controller.view()->property("entryCalls").toInt(), 1);
        QTest::qWait(100);
        QVERIFY(!called);
        // The pending callback must have survived the empty period: new content alone triggers it,
        // with no second redraw request.
        new QLabel(QStringLiteral("late"), controller.view());
        QTRY_VERIFY(called);
    }

    void argumentsArriveInOrder_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList();
        // The empty string would vanish if empty arguments were dropped, and the non-ASCII one
        // would change if the text were not carried as UTF-8 all the way.
        QTest::newRow("several") << QStringList{
            QStringLiteral("first"), QString(), QStringLiteral("zwölf €"),
            QStringLiteral("with space"), QStringLiteral("last")};
    }
    void argumentsArriveInOrder()
    {
        QFETCH(QStringList, arguments);
        std::vector<std::string> utf8;
        for (const auto& argument : arguments) {
            utf8.push_back(argument.toStdString());
        }
        ViewController controller(800, 600, project(utf8));
        QVERIFY(controller.engine());
        QTRY_COMPARE(controller.view()->property("entryCalls").toInt(), 1);
        QCOMPARE(controller.view()->property("receivedArguments").toStringList(), arguments);
    }

    void relativePathsResolveAgainstExecutableFolder()
    {
        const QString exeDir = QCoreApplication::applicationDirPath();
        QCOMPARE(EngineProject::resolvePath(QStringLiteral("data/app.so")),
                 exeDir + QStringLiteral("/data/app.so"));
        QCOMPARE(EngineProject::resolvePath(QStringLiteral("/abs/app.so")),
                 QStringLiteral("/abs/app.so"));
        // The project keeps its paths relative; turning them into absolute ones is left to
        // resolvePath.
        const EngineProject p = EngineProject::fromBaseFolder(QStringLiteral("data"));
        QCOMPARE(p.applicationLibraryPath, QStringLiteral("data/app.so"));
        QCOMPARE(p.icuDataPath, QStringLiteral("data/icudtl.dat"));
        QVERIFY(p.entryPointName.empty());
        QCOMPARE(p.option1, 0);
        QCOMPARE(p.option2, 0);
    }

    void destroyingControllerRemovesView()
    {
        QPointer<QWidget> view;
        {
            ViewController controller(800, 600, project());
            view = controller.view();
            // Waits for the label so that the controller is destroyed with a running application
            // and a filled view. The QPointer outlives the inner scope and turns null when the
            // widget is deleted.
            QTRY_VERIFY(view->findChild<QLabel*>());
        }
        QVERIFY(view.isNull());
    }
};

// Supplies main(), which creates the application object the widgets need and then runs the slots
// in the order they are declared. The generated moc file is included because the Q_OBJECT class is
// defined in this source file.
QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
