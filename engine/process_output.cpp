#include "process_output.h"

#include <QByteArray>
#include <QMutex>
#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NELVO_SANITIZED_BUILD 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define NELVO_SANITIZED_BUILD 1
#endif
#ifdef NELVO_SANITIZED_BUILD
#include <sanitizer/common_interface_defs.h>
#endif

namespace nelvo {

namespace {
// Never destroyed: a library may print from its own static destructors after main has ended.
QMutex& maskLock()
{
    static auto* lock = new QMutex;
    return *lock;
}
std::shared_ptr<const ProcessOutput::Mask>& currentMask()
{
    static auto* mask = new std::shared_ptr<const ProcessOutput::Mask>;
    return *mask;
}

// Where the toolkit's messages are written: the standard error the program was started with.
std::atomic<int> g_messageOut{2};

void writeAll(int fd, const char* data, qsizetype size)
{
#ifdef Q_OS_UNIX
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        size -= n;
    }
#else
    std::fwrite(data, 1, size_t(size), fd == 1 ? stdout : stderr);
    std::fflush(fd == 1 ? stdout : stderr);
#endif
}

// The line as it may go out. One the mask leaves as it was goes out byte for byte, also when it
// is not valid UTF-8.
QByteArray masked(const QByteArray& line)
{
    std::shared_ptr<const ProcessOutput::Mask> mask;
    {
        QMutexLocker lock(&maskLock());
        mask = currentMask();
    }
    // A message the mask itself prints comes back here on the same thread.
    static thread_local bool masking = false;
    if (!mask || !*mask || masking) {
        return line;
    }
    masking = true;
    const QString text = QString::fromUtf8(line);
    QString out;
    try {
        out = (*mask)(text);
    } catch (...) {
        // What could not be masked does not go out.
        out = QStringLiteral("[a line of output was withheld]");
    }
    masking = false;
    return out == text ? line : out.toUtf8();
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QByteArray line = masked(qFormatLogMessage(type, context, message).toUtf8());
    line += '\n';
    writeAll(g_messageOut.load(), line.constData(), line.size());
}

#ifdef Q_OS_UNIX
// A line longer than this is written out in pieces rather than held without end.
constexpr qsizetype kLongestHeldLine = 1 << 20;

struct Taken {
    int fd = -1;       // the descriptor taken over: a pipe's writing end now
    int original = -1; // where it pointed before
    int readEnd = -1;
    bool open = true;
    QByteArray pending; // the start of a line whose end has not come
};

void writeLines(Taken& taken, bool whole)
{
    qsizetype from = 0;
    for (qsizetype end = taken.pending.indexOf('\n'); end >= 0;
         end = taken.pending.indexOf('\n', from)) {
        QByteArray line = masked(taken.pending.mid(from, end - from));
        line += '\n';
        writeAll(taken.original, line.constData(), line.size());
        from = end + 1;
    }
    taken.pending.remove(0, from);
    if (!taken.pending.isEmpty() && (whole || taken.pending.size() >= kLongestHeldLine)) {
        const QByteArray rest = masked(taken.pending);
        writeAll(taken.original, rest.constData(), rest.size());
        taken.pending.clear();
    }
}

// Reads what has come and writes out its whole lines; the bytes read, 0 at the end (every
// writer gone), on a failure, or once a reading end that does not wait finds nothing more.
qsizetype readSome(Taken& taken)
{
    char buffer[65536];
    const ssize_t n = ::read(taken.readEnd, buffer, sizeof buffer);
    if (n > 0) {
        taken.pending.append(buffer, qsizetype(n));
        writeLines(taken, false);
        return qsizetype(n);
    }
    if (n < 0 && errno == EINTR) {
        return readSome(taken);
    }
    return 0;
}

// What the reading takes at most once asked to stop: a program started from here that writes
// without pause must not hold the program's end.
constexpr qsizetype kMostReadAtStop = 16 * kLongestHeldLine;
#endif
} // namespace

struct ProcessOutput::State {
    QtMessageHandler previous = nullptr;
#ifdef Q_OS_UNIX
    std::vector<Taken> taken;
    int wake[2] = {-1, -1};
    std::thread reader;

    void run()
    {
        std::vector<pollfd> polled;
        for (;;) {
            polled.clear();
            polled.push_back({wake[0], POLLIN, 0});
            for (const auto& t : taken) {
                polled.push_back({t.open ? t.readEnd : -1, POLLIN, 0});
            }
            if (::poll(polled.data(), nfds_t(polled.size()), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            for (size_t i = 0; i < taken.size(); ++i) {
                if (taken[i].open && polled[i + 1].revents != 0 && readSome(taken[i]) == 0) {
                    taken[i].open = false;
                    writeLines(taken[i], true);
                }
            }
            if (polled[0].revents != 0) {
                // Asked to stop: what was written before the descriptors were given back is in
                // the pipes; a program started from here may still hold them, so the reading
                // ends once nothing more is there.
                for (auto& t : taken) {
                    if (t.open) {
                        ::fcntl(t.readEnd, F_SETFL, ::fcntl(t.readEnd, F_GETFL) | O_NONBLOCK);
                        for (qsizetype read = 0; read < kMostReadAtStop;) {
                            const qsizetype n = readSome(t);
                            if (n == 0) {
                                break;
                            }
                            read += n;
                        }
                    }
                    writeLines(t, true);
                }
                return;
            }
        }
    }
#endif
};

ProcessOutput::ProcessOutput(std::vector<int> descriptors) : m_state(std::make_unique<State>())
{
    m_state->previous = qInstallMessageHandler(handleMessage);
#ifdef Q_OS_UNIX
    // A descriptor the program was started without is filled first: a pipe made below would
    // take its number, and a library writing there would write into that pipe.
    for (const int fd : descriptors) {
        if (::fcntl(fd, F_GETFD) < 0) {
            const int nowhere = ::open("/dev/null", O_WRONLY);
            if (nowhere >= 0 && nowhere != fd) {
                ::dup2(nowhere, fd);
                ::close(nowhere);
            }
        }
    }
    if (::pipe2(m_state->wake, O_CLOEXEC) != 0) {
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    for (const int fd : descriptors) {
        // Kept out of the programs started from here, as the pipes' reading ends are: only the
        // descriptor itself is inherited.
        const int original = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (original < 0) {
            continue;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0 || ::dup2(ends[1], fd) < 0) {
            ::close(original);
            continue;
        }
        ::close(ends[1]);
        m_state->taken.push_back({fd, original, ends[0], true, {}});
        if (fd == 2) {
            g_messageOut = original;
#ifdef NELVO_SANITIZED_BUILD
            // A sanitizer's report ends the program at once, before the reading thread could
            // pass it on: it goes straight to where standard error pointed.
            __sanitizer_set_report_fd(reinterpret_cast<void*>(qintptr(original)));
#endif
        }
        // A pipe would make standard output wait for a full buffer where a terminal showed
        // each line.
        if (fd == 1 && ::isatty(original)) {
            std::setvbuf(stdout, nullptr, _IOLBF, 0);
        }
    }
    m_state->reader = std::thread([state = m_state.get()] { state->run(); });
#else
    (void)descriptors;
#endif
}

ProcessOutput::~ProcessOutput()
{
#ifdef Q_OS_UNIX
    if (m_state->reader.joinable()) {
        std::fflush(stdout);
        std::fflush(stderr);
        for (const auto& t : m_state->taken) {
            ::dup2(t.original, t.fd);
        }
        g_messageOut = 2;
#ifdef NELVO_SANITIZED_BUILD
        __sanitizer_set_report_fd(reinterpret_cast<void*>(qintptr(2)));
#endif
        const char stop = 's';
        while (::write(m_state->wake[1], &stop, 1) < 0 && errno == EINTR) {
        }
        m_state->reader.join();
        for (const auto& t : m_state->taken) {
            ::close(t.readEnd);
            ::close(t.original);
        }
    }
    for (const int end : m_state->wake) {
        if (end >= 0) {
            ::close(end);
        }
    }
#endif
    qInstallMessageHandler(m_state->previous);
    maskWith({});
}

void ProcessOutput::maskWith(Mask mask)
{
    auto next = mask ? std::make_shared<const Mask>(std::move(mask)) : nullptr;
    QMutexLocker lock(&maskLock());
    currentMask() = std::move(next);
}

} // namespace nelvo
