#pragma once

#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

class Navigator;
class QAbstractScrollArea;
class QThread;
class QScrollArea;
class Screen;

// A window of the program's size with a navigator in it, for timing a page from its
// construction to what it draws. Pages pushed on it end with it, their awaited pushes included.
class BenchWindow {
public:
    BenchWindow();
    ~BenchWindow();
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    QWidget& window() { return *m_window; }
    Navigator* navigator() const { return m_nav; }

    // Pushes the page, runs the event loop until `ready` holds, then lays out and paints one
    // frame. False when `ready` did not hold within the time limit. With `longestTurnMs`, a
    // frame is painted after every turn, as on screen, and the longest turn's UI-thread time
    // (frame included) is kept there when longer than the value it holds.
    bool show(Screen* page, const std::function<bool()>& ready, double* longestTurnMs = nullptr,
              int timeoutMs = 60000);
    // The same for a page already shown, after an action on it.
    bool run(const std::function<bool()>& ready, double* longestTurnMs = nullptr,
             int timeoutMs = 60000);
    // Lays out what is pending and paints one frame, as the event loop would after a change.
    void frame();
    // Removes every page above the first and lets them be deleted.
    void popAll();
    // Scrolls `view` from the top to the bottom, page by page (in 300 even jumps when there are
    // more pages), a frame painted after each step, then back to the top untimed: the longest
    // step's UI-thread time.
    double scrollToBottom(QAbstractScrollArea* view);
    // The floor of a page's first display, as the benchmark's loop: an empty screen pushed and
    // painted, removed again untimed.
    void emptyPageFloor(benchmark::State& state);

private:
    std::unique_ptr<QWidget> m_window;
    Navigator* m_nav = nullptr;
    QPixmap m_canvas;
};

// Runs `server` (the fake backend) on a thread of its own while this lives, as a real server
// answers from another machine: writing a reply of megabytes into its socket is then the
// server's work, not the page's turns. Configure the server before, and change it only through
// call() while this lives; it is moved back to its first thread before this goes.
class BenchServerThread {
public:
    explicit BenchServerThread(QObject& server);
    ~BenchServerThread();
    BenchServerThread(const BenchServerThread&) = delete;
    BenchServerThread& operator=(const BenchServerThread&) = delete;

    // Runs `change` where the server runs, and waits for it.
    void call(const std::function<void()>& change);

private:
    QObject& m_server;
    QThread* m_home;
    std::unique_ptr<QThread> m_thread;
};

namespace BenchRun {
// The benchmark's loop for a measure that takes its own times: each iteration measures afresh,
// and the last one's figures are kept.
template <typename Measure> auto lastOf(benchmark::State& state, Measure&& measure)
{
    decltype(measure()) figures{};
    for (auto _ : state) {
        figures = measure();
    }
    return figures;
}
} // namespace BenchRun

namespace BenchClock {
// UI-thread CPU time, so that a loaded machine's waits do not count.
double threadCpuMs();
} // namespace BenchClock

namespace BenchMemory {
// The process's resident memory in kB (0 where the system does not say).
long residentKb();
} // namespace BenchMemory

namespace BenchRefresh {
struct Figures {
    double sameLongest = 0; // the longest turn of the refreshes with an equal reply
    double oneLongest = 0;  // of those with replies alternating, one row changed and not
    double rssAfterFirstMb = 0;
    double rssAfterMb = 0;
    double rssGrowthMb = 0; // across all the refreshes
};
// A list refreshed as its poller refreshes it: three times with an equal reply, then four times
// with replies alternating between one in which a row changed and the first. `serve(changed)`
// sets the reply the next refresh gets; `refresh(alternating)` runs one refresh to its end and
// returns its longest turn. Resident memory is read before, after the first and after the last.
Figures measure(const std::function<void(bool changed)>& serve,
                const std::function<double(bool alternating)>& refresh);
} // namespace BenchRefresh

namespace BenchFloor {
// The rows' texts as plain labels, one word-wrapped label per row in a scrolling column: a list
// drawn the plain way, the floor of a list's whole UI time.
QScrollArea* plainLabels(const QStringList& texts);
// Those labels on a page pushed on `window` and painted once: the UI-thread time. The page is
// removed again untimed.
double showPlainLabels(BenchWindow& window, const QStringList& texts);
} // namespace BenchFloor

namespace BenchTyping {
// What a dispatcher types and erases in a search field, one text per keystroke.
const QStringList& searchKeystrokes();
} // namespace BenchTyping

namespace BenchMain {
// The main of a widget benchmark: an offscreen application, then every benchmark asked for.
int runOffscreen(int argc, char** argv);
} // namespace BenchMain
