// The program starts loading its application module on a plain thread before it makes its
// application object. Loaded that way here, the module must come up without one: a static
// initialiser that needs the toolkit (a font, a pixmap, a widget) stops the process or warns.
#include <QMutex>
#include <QStringList>
#include <QTest>
#include <dlfcn.h>
#include <thread>

namespace {
QMutex recordedLock;
QStringList recorded;

void record(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg) {
        return;
    }
    const QMutexLocker locker(&recordedLock);
    recorded << message;
}
} // namespace

class TestModuleEarlyLoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadsOnAPlainThreadBeforeAnyApplicationObject()
    {
        QVERIFY(!QCoreApplication::instance());
        const QtMessageHandler previous = qInstallMessageHandler(record);
        void* handle = nullptr;
        QByteArray error;
        std::thread loader([&] {
            // The flags the program's early load and the toolkit's library loader use.
            handle = dlopen(NELVO_APP_MODULE, RTLD_LAZY | RTLD_LOCAL);
            if (!handle) {
                error = dlerror();
            }
        });
        loader.join();
        qInstallMessageHandler(previous);
        QVERIFY2(handle, error.constData());
        QVERIFY(dlsym(handle, "nelvo_app_main"));
        // Only the entry is exported: the module binds its own code when it is linked.
        QVERIFY(!dlsym(handle, "_ZN8QuarnApp16staticMetaObjectE"));
        QCOMPARE(recorded, QStringList());
        dlclose(handle);
    }
};

QTEST_APPLESS_MAIN(TestModuleEarlyLoad)
#include "tst_module_early_load.moc"
