#pragma once

#include "engine/engine.h"

#include <QWidget>
#include <memory>

// The program's top-level window: holds the engine's view and is shown on its first frame.
class HostWindow final : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(nelvo::EngineProject project);
    ~HostWindow() override;

    // Geometry in logical pixels, kept where it fits the available area of its screen and
    // fitted to that area where it does not. False when the engine's view could not be
    // created; the window is then never shown.
    bool open(const QString& title, int x, int y, int width, int height);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    nelvo::EngineProject m_project;
    std::unique_ptr<nelvo::ViewController> m_controller;
};

// `wanted` where `available` holds it; otherwise no larger than `available` and moved the least
// that brings it inside.
QRect fitWindowTo(const QRect& wanted, const QRect& available);

// Registers the platform plug-ins with the engine, in the order the application expects.
void registerHostPlugins(nelvo::Engine& engine);
