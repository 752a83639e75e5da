/*
 * Spawns the converter with a socket on its standard input and a pipe on its standard output, then
 * feeds the metafile in and collects the SVG in one poll loop. The program and limit sit in one
 * process-wide setting, filled at first use or by UseEmfConverter. One deadline, taken before the
 * spawn, serves both the loop and the wait for the exit status. Descriptors and the child process
 * belong to local objects, so an early return closes and reaps them.
 */
#include "EmfConverter.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

extern char** environ;

namespace mirvane {

namespace {

constexpr const char* kConverterName = "mirvane-emf2svg";
// Far past any real drawing's document, and a bound on what a runaway converter writes.
constexpr std::size_t kMaxSvgBytes = std::size_t(512) << 20;

struct TConverter {
    std::string Program;
    std::chrono::milliseconds Limit{20000};
};

// Empty until a converter is set or first needed; Converter() then stores the default, so the
// search for the program runs once.
std::optional<TConverter>& Chosen() {
    static std::optional<TConverter> chosen;
    return chosen;
}

// Beside the running program (a build folder), else where the package installs it.
std::string DefaultProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = self.parent_path() / kConverterName;
        if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    return std::string(MIRVANE_LIBEXEC_DIR) + "/" + kConverterName;
}

const TConverter& Converter() {
    if (!Chosen()) Chosen() = TConverter{DefaultProgram()};
    return *Chosen();
}

// Owns one descriptor. Close() leaves -1 behind, so closing twice is harmless and ConvertEmf can
// read -1 as "this direction is finished".
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Close(); }
    int Get() const { return fd_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A started converter, killed and reaped when it is given up on.
class TChild {
public:
    explicit TChild(pid_t pid) : pid_(pid) {}
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Reap();
    }
    // Whether the converter ended by itself with status 0, waiting until deadline.
    bool Succeeded(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // Once reaped, the process number may be reused, so the destructor must no longer
                // signal it.
                pid_ = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            if (done < 0 && errno != EINTR) return false;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            ::usleep(2000);
        }
    }

private:
    void Reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    pid_t pid_;
};

// Time left as a poll timeout, at most a second per call: 20000 ms left gives 1000, 250 gives 250,
// a passed deadline 0. A timeout alone therefore does not mean the deadline is reached.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : int(std::min<long long>(left.count(), 1000));
}

}  // namespace

void UseEmfConverter(std::string program, std::chrono::milliseconds limit) {
    Chosen() = TConverter{std::move(program), limit};
}

std::string ConvertEmf(std::span<const std::uint8_t> file, int width, int height) {
    const TConverter& converter = Converter();
    const auto deadline = std::chrono::steady_clock::now() + converter.Limit;
    // The file goes in through a socket, so that a converter that quits early makes a
    // write fail (MSG_NOSIGNAL) rather than raise SIGPIPE in this program.
    int input[2], output[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return {};
    TFd toChild(input[0]), childIn(input[1]);
    if (::pipe2(output, O_CLOEXEC) != 0) return {};
    TFd fromChild(output[0]), childOut(output[1]);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return {};
    // The copies made by dup2 lack the close-on-exec flag, so the converter keeps just these,
    // while the descriptors they came from vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, childIn.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOut.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string widthText = std::to_string(width), heightText = std::to_string(height);
    std::string program = converter.Program;
    char* argv[] = {program.data(), widthText.data(), heightText.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    TChild child(pid);
    // The parent must drop its copies of the child's ends: while it held childOut, read would
    // never report the end of the output.
    childIn.Close();
    childOut.Close();
    ::fcntl(toChild.Get(), F_SETFL, O_NONBLOCK);
    ::fcntl(fromChild.Get(), F_SETFL, O_NONBLOCK);

    std::string svg;
    std::size_t written = 0;
    // With nothing to send, closing at once gives the converter its end of input.
    if (file.empty()) toChild.Close();
    char chunk[1 << 16];
    // Both directions share one loop, since sending the whole file first could deadlock: the
    // converter blocks on a full output pipe while this side waits for it to read.
    while (fromChild.Get() >= 0) {
        pollfd fds[2] = {{fromChild.Get(), POLLIN, 0}, {toChild.Get(), POLLOUT, 0}};
        const int ready = ::poll(fds, toChild.Get() >= 0 ? 2 : 1, RemainingMs(deadline));
        if (ready < 0 && errno != EINTR) return {};
        if (ready == 0 && std::chrono::steady_clock::now() >= deadline) return {};  // hung: killed on the way out
        if (toChild.Get() >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::send(toChild.Get(), file.data() + written, file.size() - written, MSG_NOSIGNAL);
            if (n > 0) written += std::size_t(n);
            // A converter that stopped reading has seen all it wants; its status tells.
            if (written == file.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) toChild.Close();
        }
        // POLLHUP can arrive with output still buffered, so reading goes on until read returns 0.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(fromChild.Get(), chunk, sizeof chunk);
            if (n == 0) fromChild.Close();
            if (n < 0 && errno != EAGAIN && errno != EINTR) return {};
            if (n > 0) {
                if (svg.size() + std::size_t(n) > kMaxSvgBytes) return {};
                svg.append(chunk, std::size_t(n));
            }
        }
    }
    // End of output proves no success: a converter that crashed midway leaves a partial document,
    // which is dropped here.
    return child.Succeeded(deadline) ? svg : std::string();
}

}  // namespace mirvane
