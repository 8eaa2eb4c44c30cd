#include "bench_window.h"

#include "platform/off_thread.h"
#include "ui/navigator.h"
#include "ui/screen.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {
// Removed pages are deleted on the next turn and end their pushes on the turn after.
void settle()
{
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}
} // namespace

BenchWindow::BenchWindow() : m_window(std::make_unique<QWidget>())
{
    m_window->resize(1440, 900);
    m_nav = new Navigator(m_window.get());
    m_nav->resize(m_window->size());
    m_window->show();
    // The bottom route stays; the pages timed go above it and can be removed.
    m_nav->push(new Screen);
    QCoreApplication::processEvents();
    // A window on screen has drawn its first frame before any page is pushed.
    frame();
}

BenchWindow::~BenchWindow()
{
    popAll();
    m_window.reset();
    settle();
}

bool BenchWindow::show(Screen* page, const std::function<bool()>& ready, double* longestTurnMs,
                       int timeoutMs)
{
    m_nav->push(page);
    return run(ready, longestTurnMs, timeoutMs);
}

bool BenchWindow::run(const std::function<bool()>& ready, double* longestTurnMs, int timeoutMs)
{
    QElapsedTimer guard;
    guard.start();
    // With NELVO_BENCH_TRACE set, a turn over a frame's time is printed with its events' share.
    static const bool trace = qEnvironmentVariableIsSet("NELVO_BENCH_TRACE");
    // Wakes the loop now and then, so that the time limit is seen with nothing else to do.
    QTimer tick;
    tick.start(100);
    while (!ready() && guard.elapsed() < timeoutMs) {
        const double start = BenchClock::threadCpuMs();
        // One turn of the event loop as the program's own loop takes it, the window painted
        // before the next: turns taken together would read as one long turn, and a frame painted
        // for every idle pass while a worker runs would count as the page's UI time.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (longestTurnMs) {
            const double events = BenchClock::threadCpuMs() - start;
            frame();
            const double ms = BenchClock::threadCpuMs() - start;
            *longestTurnMs = std::max(*longestTurnMs, ms);
            if (trace && ms > 16) {
                fprintf(stderr, "turn %.1f ms (events %.1f ms)\n", ms, events);
            }
        }
    }
    frame();
    return ready();
}

void BenchWindow::frame()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The whole window, into one image kept from frame to frame as a window's backing store is:
    // a fresh image each frame would time the system handing out its pages.
    if (m_canvas.size() != m_window->size()) {
        m_canvas = QPixmap(m_window->size());
    }
    m_window->render(&m_canvas);
}

void BenchWindow::popAll()
{
    while (m_nav->depth() > 1) {
        m_nav->pop();
    }
    settle();
}

double BenchWindow::scrollToBottom(QAbstractScrollArea* view)
{
    QScrollBar* bar = view->verticalScrollBar();
    const int pages = bar->maximum() / std::max(1, bar->pageStep()) + 1;
    const int steps = std::min(pages, 300);
    double longest = 0;
    for (int step = 1; step <= steps; ++step) {
        const double start = BenchClock::threadCpuMs();
        bar->setValue(int(qint64(bar->maximum()) * step / steps));
        frame();
        longest = std::max(longest, BenchClock::threadCpuMs() - start);
    }
    bar->setValue(0);
    frame();
    return longest;
}

void BenchWindow::emptyPageFloor(benchmark::State& state)
{
    for (auto _ : state) {
        show(new Screen, [] { return true; });
        state.PauseTiming();
        popAll();
        state.ResumeTiming();
    }
}

double BenchClock::threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

long BenchMemory::residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

int BenchMain::runOffscreen(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's own memory settings, as its entry makes them.
    OffThread::returnLargeBlocksToTheSystem();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

BenchServerThread::BenchServerThread(QObject& server)
    : m_server(server), m_home(QThread::currentThread()), m_thread(std::make_unique<QThread>())
{
    m_server.moveToThread(m_thread.get());
    m_thread->start();
}

BenchServerThread::~BenchServerThread()
{
    call([this] { m_server.moveToThread(m_home); });
    m_thread->quit();
    m_thread->wait();
}

void BenchServerThread::call(const std::function<void()>& change)
{
    QMetaObject::invokeMethod(&m_server, change, Qt::BlockingQueuedConnection);
}

BenchRefresh::Figures BenchRefresh::measure(const std::function<void(bool changed)>& serve,
                                            const std::function<double(bool alternating)>& refresh)
{
    Figures out;
    const long before = BenchMemory::residentKb();
    for (int i = 0; i < 3; ++i) {
        out.sameLongest = std::max(out.sameLongest, refresh(false));
        if (i == 0) {
            out.rssAfterFirstMb = double(BenchMemory::residentKb()) / 1024.0;
        }
    }
    for (int i = 0; i < 4; ++i) {
        serve(i % 2 == 0);
        out.oneLongest = std::max(out.oneLongest, refresh(true));
    }
    const long after = BenchMemory::residentKb();
    out.rssAfterMb = double(after) / 1024.0;
    out.rssGrowthMb = double(after - before) / 1024.0;
    return out;
}

QScrollArea* BenchFloor::plainLabels(const QStringList& texts)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    for (const QString& text : texts) {
        auto* label = new QLabel(text, column);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(column);
    return scroll;
}

double BenchFloor::showPlainLabels(BenchWindow& window, const QStringList& texts)
{
    const double start = BenchClock::threadCpuMs();
    auto* page = new Screen;
    page->setBody(plainLabels(texts));
    window.navigator()->push(page);
    window.frame();
    const double ui = BenchClock::threadCpuMs() - start;
    window.popAll();
    return ui;
}

const QStringList& BenchTyping::searchKeystrokes()
{
    static const QStringList typed = [] {
        QStringList out;
        const QString word = QStringLiteral("mason fire 1");
        for (int i = 1; i <= word.size(); ++i) {
            out.append(word.left(i));
        }
        for (int i = word.size() - 1; i >= 0; --i) {
            out.append(word.left(i));
        }
        return out;
    }();
    return typed;
}
