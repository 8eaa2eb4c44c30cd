#pragma once

#include "backend/zel_user.h"
#include "ui/screen.h"

class PageRegistry;

// The pages of the tabs whose own screens are not in this build yet. Each is a plain screen with
// its tab's title; an area that brings the real page registers it for the same key after these.
class PlaceholderPage : public Screen {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
};

// Registers a placeholder for every tab key of the shell and every page key (PageKeys).
void registerPlaceholderPages(PageRegistry& registry);
