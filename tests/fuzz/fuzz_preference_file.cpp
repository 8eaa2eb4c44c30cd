// The preference file as it may be found on disk after a crash, a full disk or a hand edit: the
// store must open it (or keep it aside), answer every typed read, give the session kept in it
// (opening its protected values) and the campaign data, and write a sound file again.
#include "backend/nelvo_analytics.h"
#include "backend/nelvo_session_storage.h"
#include "fuzz_support.h"
#include "platform/credential_protector.h"
#include "platform/preference_store.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFuzzApp();
    // The protected values are opened with a key of the run's own, kept apart from the file.
    static QTemporaryDir keyDir;
    static const bool keyed = [] {
        CredentialProtector::setKeyFileForTest(keyDir.filePath(QStringLiteral("key")), QString());
        CredentialProtector::loadKey().waitForFinished();
        return CredentialProtector::hasKey();
    }();
    if (!keyed) {
        __builtin_trap(); // without a key no protected value is ever opened
    }
    const QString path = fuzzPreferenceFile(data, size);
    if (path.isEmpty()) {
        return 0;
    }
    PreferenceStore store(path);
    for (const auto& key : store.keys()) {
        (void)store.getString(key);
        (void)store.getInt(key);
        (void)store.getBool(key);
        (void)store.getDouble(key);
        (void)store.getStringList(key);
    }
    (void)NelvoSessionStorage::holdsUnreadableSession(store);
    if (const auto user = NelvoSessionStorage::readUserJson(store)) {
        if (const auto record = JsonRead::parse(*user); record && record->is_object()) {
            (void)ZelUser::fromJson(*record);
        }
    }
    (void)NelvoSessionStorage::readToken(store);
    (void)NelvoSessionStorage::readLogin(store);
    (void)NelvoSessionStorage::readRealName(store);
    (void)NelvoSessionStorage::readUserId(store);
    (void)NelvoSessionStorage::readUserLevel(store);
    (void)NelvoSessionStorage::readLoginAtMs(store);
    (void)CredentialProtector::takeOpenFailure();
    (void)NelvoAnalytics::acquisition(store);
    try {
        store.setString(QStringLiteral("QUARN_TOKEN"), QStringLiteral("t"));
        // Writes are deferred to the next event-loop turn; the flush is what reports success.
        store.flush();
    } catch (...) {
        return 0; // a failed write is reported to the caller; nothing else to check here
    }
    PreferenceStore reread(path);
    if (reread.getString(QStringLiteral("QUARN_TOKEN")) != QStringLiteral("t")) {
        __builtin_trap(); // a write that reported success must read back
    }
    return 0;
}
