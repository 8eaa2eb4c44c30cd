// Starts a program and prints the milliseconds until the display server maps a top-level window
// with the given title, then its process id, and leaves it running.
//
//   bench_time_to_window TITLE PROGRAM [ARGUMENTS...]   ->   "MS PID" on standard output
//
// The start-up benchmark used to poll the window list every few milliseconds, with a process
// started per poll. That cost CPU taken from the program being timed, and it added up to one
// polling interval to every figure. Here the server's own map notice stops the clock, and
// nothing runs meanwhile. Exits with 1 when the program ends or a minute passes first.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string textProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                         xcb_atom_t type)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->format != 8) {
        return {};
    }
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<size_t>(xcb_get_property_value_length(reply.get()))};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TITLE PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    // Without a window manager a program's top-level windows are the root's children, so their
    // mapping is reported to whoever listens to the root's structure.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the server listens for us before the program can map anything.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(xcb_get_file_descriptor(c));
        execvp(argv[2], argv + 2);
        _exit(127);
    }

    pollfd display{xcb_get_file_descriptor(c), POLLIN, 0};
    while (Clock::now() - start < std::chrono::minutes(1)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const Reply<xcb_generic_event_t> owned(event);
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) {
                continue;
            }
            const Clock::time_point mapped = Clock::now();
            const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            if (textProperty(c, window, netName, utf8) != title &&
                textProperty(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) != title) {
                continue;
            }
            const double ms = std::chrono::duration<double, std::milli>(mapped - start).count();
            std::printf("%.1f %d\n", ms, static_cast<int>(pid));
            xcb_disconnect(c);
            return 0;
        }
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "display connection lost\n");
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "the program ended before its window appeared\n");
            return 1;
        }
        if (poll(&display, 1, 100) < 0 && errno != EINTR) {
            break;
        }
    }
    std::fprintf(stderr, "no window named \"%s\"\n", title.c_str());
    kill(pid, SIGTERM);
    return 1;
}
