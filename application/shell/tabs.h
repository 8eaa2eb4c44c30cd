#pragma once

#include "backend/zel_user.h"
#include "ui/screen.h"

// The tab shell: the main screen of a signed-in user, a navigation bar over the pages of the
// tabs the user's level and the server's settings allow, in the stored tab order.
class TabsRoot : public Screen {
    Q_OBJECT
public:
    explicit TabsRoot(ZelUser user, QWidget* parent = nullptr);
    ~TabsRoot() override;

    const ZelUser& user() const { return m_user; }

private:
    ZelUser m_user;
};
