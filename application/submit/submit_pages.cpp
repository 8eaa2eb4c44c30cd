/*
 * Registers a factory for each page key; a page is built only when its factory runs, from the
 * services and user in the context handed to it.
 */
#include "submit/submit_pages.h"

#include "shell/page_registry.h"
#include "shell/tab_table.h"
#include "submit/drafts.h"
#include "submit/submit.h"

void registerSubmitPages(PageRegistry& pages)
{
    pages.add(TabKeys::submit,
              [](const PageContext& c) { return new SubmitPage(c.services, c.user); });
    pages.add(TabKeys::drafts,
              [](const PageContext& c) { return new DraftsPage(c.services, c.user); });
    pages.add(PageKeys::submitForCall, [](const PageContext& c) {
        // A missing argument gives a default-constructed ScannerCall, so the form is built either
        // way.
        const auto call = c.arguments.value(QStringLiteral("call")).value<ScannerCall>();
        return new SubmitPage(c.services, c.user, std::nullopt, call);
    });
}
