// The shell's readers of what it keeps in the preference file, from a file as it may be found
// on disk after a crash or a hand edit: the tab order, the tab and the unread count to restore,
// and the store-review prompt's count and times.
#include "fuzz_support.h"
#include "platform/preference_store.h"
#include "shell/review_prompt.h"
#include "shell/tab_order_store.h"
#include "shell/tab_table.h"

#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFuzzApp();
    const QString path = fuzzPreferenceFile(data, size);
    if (path.isEmpty()) {
        return 0;
    }
    PreferenceStore store(path);
    (void)TabOrderStore::normalizedOrder(
        store.getStringList(TabOrderStore::storageKey).value_or(QStringList()));
    (void)TabShellPrefs::readSelectedKey(&store);
    (void)TabShellPrefs::readUnreadCount(&store);
    ReviewPrompt prompt(store);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1797476400000);
    prompt.recordPresentation(now);
    (void)prompt.isDue(now, false);
    return 0;
}
