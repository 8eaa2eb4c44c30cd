#pragma once

// An interface a test plug-in publishes and the test application looks up.
class TestPluginInterface {
public:
    static constexpr const char* kInterfaceId = "nelvo.test.plugin";
    virtual ~TestPluginInterface() = default;
    virtual int answer() const = 0;
};
