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

class MediaPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit MediaPage(bool compact, QWidget* parent = nullptr);
};

class ApplicationsPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ApplicationsPage(QWidget* parent = nullptr);
};

class ChangeLogPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ChangeLogPage(QWidget* parent = nullptr);
};

class FilterReportPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit FilterReportPage(QWidget* parent = nullptr);
};

class AgenciesAdminPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit AgenciesAdminPage(QWidget* parent = nullptr);
};

class SystemConfigPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit SystemConfigPage(QWidget* parent = nullptr);
};

class AdminPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit AdminPage(QWidget* parent = nullptr);
};

class TranscriptionReviewPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit TranscriptionReviewPage(QWidget* parent = nullptr);
};

class FacebookInviteReviewPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit FacebookInviteReviewPage(QWidget* parent = nullptr);
};

// Registers a placeholder for every tab key of the shell and every page key (PageKeys).
void registerPlaceholderPages(PageRegistry& registry);
