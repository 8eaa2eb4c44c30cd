#pragma once

#include "engine_export.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace nelvo {

// Every line the program writes to its standard output and error, its own and its libraries',
// passes one mask that the application hands in (the secrets it holds, removed). The host makes
// one at the very start of main, before anything can print, and keeps it to the end of main.
//
// Two roads lead out, and both are covered:
// - the toolkit's messages (qWarning and its kin, which the media and network layers use too):
//   a message handler masks each one and writes it to the standard error the program was
//   started with, at once, so that a fatal message is out before the program ends;
// - everything else (GLib's and GStreamer's logs and g_printerr, fprintf, a bare write, and a
//   program started from here, such as the desktop's link opener, which inherits the
//   descriptors): on POSIX the descriptors are pipes read by a thread of this object, which
//   masks each line and writes it where the descriptor pointed before. One place holds every
//   writer, also those that offer no hook of their own.
// A line with nothing to mask goes out byte for byte as it was written. Until a mask is handed
// in, lines go out as they come: nothing is held yet. A sanitizer's report, which ends the
// program before the thread could pass it on, goes straight out.
class NELVO_ENGINE_EXPORT ProcessOutput {
public:
    using Mask = std::function<QString(const QString&)>;

    // Takes over the given descriptors (standard output and error by default).
    explicit ProcessOutput(std::vector<int> descriptors = {1, 2});
    // Writes out what is still under way and gives the descriptors back.
    ~ProcessOutput();
    ProcessOutput(const ProcessOutput&) = delete;
    ProcessOutput& operator=(const ProcessOutput&) = delete;

    // The mask every line passes from now on; an empty one lets lines pass as they are. Safe
    // from any thread.
    static void maskWith(Mask mask);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace nelvo
