#pragma once

#include "shell/theme_store.h"
#include "ui/screen.h"

#include <QAbstractButton>

class NelvoDeploymentStore;
struct AppServices;

// One theme in the picker: its swatch, label and subtitle, and a mark when it is selected.
class ThemeOptionRow : public QAbstractButton {
    Q_OBJECT
public:
    ThemeOptionRow(const ThemeStore& store, const NelvoDeploymentStore& deployments,
                   AppThemeOption option, QWidget* parent = nullptr);
    AppThemeOption option() const { return m_option; }
    bool isSelectedOption() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ThemeStore& m_store;
    const NelvoDeploymentStore& m_deployments;
    AppThemeOption m_option;
};

// The theme picker: the four themes; a tapped one is applied and stored at once.
class ThemeSettingsPage : public Screen {
    Q_OBJECT
public:
    explicit ThemeSettingsPage(const AppServices& services, QWidget* parent = nullptr);

    QList<ThemeOptionRow*> rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> select(AppThemeOption option);

    ThemeStore& m_store;
    QList<ThemeOptionRow*> m_rows;
};
