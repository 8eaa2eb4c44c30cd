#pragma once

#include <QString>
#include <functional>
#include <optional>

// What the file-selection plug-in publishes: one image file chosen by the user.
class FilePicker {
public:
    static constexpr const char* kInterfaceId = "nelvo.file_selection.picker";
    virtual ~FilePicker() = default;
    // `done` gets the chosen path as the dialog gave it, or nothing when the user cancelled.
    // It runs on the UI thread, unless the picker is destroyed first.
    virtual void pickImageFile(std::function<void(std::optional<QString>)> done) = 0;
};
