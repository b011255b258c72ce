// A test-only shared library, preloaded (LD_PRELOAD) into the real program to
// hold up what the program cannot interrupt:
//
//   VELMORA_SLOW_HOST=<name>    a host-name lookup of <name> (getaddrinfo)
//                               waits VELMORA_SLOW_HOST_MS (default 15000)
//                               and then finds 127.0.0.1, as a slow DNS would;
//   VELMORA_SLOW_DECODE_MS=<n>  the first PNG a thread other than the main
//                               thread decodes (a downloaded picture; the main
//                               thread's own, such as the style sheet's, are
//                               never held) stays in the decoder
//                               (png_read_image or png_read_row) n ms longer,
//                               as a costly picture would.
//
// Each hold, as it begins, appends a line to the file VELMORA_SLOWDOWN_LOG
// names ("lookup <name>", "decoding"), so that a test acts once it is under
// way. Nothing else changes: every other call goes to the real function.

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int millisecondsFrom(const char *variable, int fallback)
{
    const char *text = std::getenv(variable);
    return text && *text ? std::atoi(text) : fallback;
}

void note(const std::string &line)
{
    const char *path = std::getenv("VELMORA_SLOWDOWN_LOG");
    if (!path || !*path)
        return;
    const int file = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    const std::string text = line + '\n';
    [[maybe_unused]] const ssize_t written = write(file, text.data(), text.size());
    close(file);
}

void hold(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The next definition of name after this library: the real function.
template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::atomic<bool> decodingHeld { false };

void holdTheFirstDecoding()
{
    const int milliseconds = millisecondsFrom("VELMORA_SLOW_DECODE_MS", 0);
    // The main thread's id is the process's.
    if (milliseconds <= 0 || gettid() == getpid() || decodingHeld.exchange(true))
        return;
    note("decoding");
    hold(milliseconds);
}

} // namespace

extern "C" {

int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                struct addrinfo **result)
{
    using Function =
        int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const auto real = next<Function>("getaddrinfo");
    const char *slowHost = std::getenv("VELMORA_SLOW_HOST");
    if (node && slowHost && *slowHost && std::strcmp(node, slowHost) == 0) {
        note(std::string("lookup ") + node);
        hold(millisecondsFrom("VELMORA_SLOW_HOST_MS", 15000));
        return real("127.0.0.1", service, hints, result);
    }
    return real(node, service, hints, result);
}

// libpng's reading calls, as opaque pointers: the library's own headers are
// not needed to pass them on.
void png_read_image(void *png, void *rows)
{
    using Function = void (*)(void *, void *);
    static const auto real = next<Function>("png_read_image");
    holdTheFirstDecoding();
    real(png, rows);
}

void png_read_row(void *png, void *row, void *displayRow)
{
    using Function = void (*)(void *, void *, void *);
    static const auto real = next<Function>("png_read_row");
    holdTheFirstDecoding();
    real(png, row, displayRow);
}

} // extern "C"
