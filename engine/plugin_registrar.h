#pragma once

#include "engine_export.h"

#include <memory>
#include <string>

namespace nelvo {
class Engine;

// Handed to one plug-in's registration function. What the plug-in publishes here is what the
// application finds through Engine::plugin<T>().
class NELVO_ENGINE_EXPORT PluginRegistrar {
public:
    PluginRegistrar(Engine& engine, std::string key);
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    const std::string& key() const { return m_key; }
    Engine& engine() { return m_engine; }

    // `T` names its lookup key as `static constexpr const char* kInterfaceId`.
    template <class T> void publish(std::shared_ptr<T> implementation)
    {
        publishInterface(T::kInterfaceId, std::move(implementation));
    }

private:
    void publishInterface(const char* interfaceId, std::shared_ptr<void> implementation);

    Engine& m_engine;
    std::string m_key;
};

} // namespace nelvo
