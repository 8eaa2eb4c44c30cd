#pragma once

class PageRegistry;

// The submit area's pages: the Submit and Drafts tabs, and the submit form opened for a scanner
// call (PageKeys::submitForCall, its argument "call" holding the ScannerCall).
void registerSubmitPages(PageRegistry& pages);
