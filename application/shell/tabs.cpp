#include "shell/tabs.h"

#include <QLabel>
#include <QVBoxLayout>

TabsRoot::TabsRoot(ZelUser user, QWidget* parent) : Screen(parent), m_user(std::move(user))
{
    setTitle(QStringLiteral("Nelvo Alerts"));
}

TabsRoot::~TabsRoot() = default;
