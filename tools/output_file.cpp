/*
 * The bytes go to a uniquely named file beside the target, and a rename then puts it in the
 * target's place in one step. While that file exists, its name and an active flag are shared with
 * a signal handler that removes it. The handler is in place before the file is created, and the
 * previous signal actions return on every way out.
 */
#include "tools/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The temporary file being written, for the signal handler (a fixed buffer: the handler may only
// call async-signal-safe functions).
char g_tempPath[4096];
// Set only once mkstemp has made the file, and cleared after the rename or unlink, so the handler
// never unlinks a finished output.
volatile sig_atomic_t g_tempActive = 0;

void RemoveTempAndExit(int sig) {
    if (g_tempActive) unlink(g_tempPath);
    // With the default action back, the raised signal ends the process itself, so the parent sees
    // the signal as the cause.
    signal(sig, SIG_DFL);
    raise(sig);
}

struct SignalGuard {
    struct sigaction old[3];
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    SignalGuard() {
        struct sigaction sa {};
        sa.sa_handler = RemoveTempAndExit;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &old[i]);
    }
    ~SignalGuard() {
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &old[i], nullptr);
    }
};

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                         uint32_t mode) {
    const std::string temp = path + ".XXXXXX";
    // The terminating zero needs a place too: 4095 characters fit, 4096 do not.
    if (temp.size() >= sizeof g_tempPath) {
        error = path + ": the name is too long";
        return false;
    }
    SignalGuard guard;
    std::memcpy(g_tempPath, temp.c_str(), temp.size() + 1);
    const int fd = mkstemp(g_tempPath);
    if (fd < 0) {
        error = path + ": cannot create the file: " + std::strerror(errno);
        return false;
    }
    g_tempActive = 1;
    // mkstemp makes the file private; give it the permissions asked for.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. Mode 0666 under mask 022
    // gives 0644.
    umask(mask);
    fchmod(fd, mode_t(mode & 0777) & ~mask);
    size_t done = 0;
    int failure = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it counts as an I/O error instead of looping
            // forever.
            failure = n < 0 ? errno : EIO;
            break;
        }
        done += size_t(n);
    }
    // Closing can report a late write error; an earlier failure keeps its own reason.
    if (close(fd) != 0 && !failure) failure = errno;
    if (!failure && rename(g_tempPath, path.c_str()) != 0) failure = errno;
    if (failure) {
        unlink(g_tempPath);
        g_tempActive = 0;
        error = path + ": cannot write the file: " + std::strerror(failure);
        return false;
    }
    g_tempActive = 0;
    return true;
}
