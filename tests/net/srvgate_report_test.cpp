// What the sockets say when a system call fails: each line keeps its text and stream and ends
// with the system's reason, and a server that cannot listen is no server. Failures the kernel
// gives on its own (a taken port, a reset, an unknown name) are provoked for real; the others
// are made in a child process by a seccomp filter, so that the errno is still the kernel's.

#include "core/io.h"
#include "net/cltgate.h"
#include "net/net_world.h"
#include "net/srvgate.h"
#include "net/wire.h"
#include "support/capture.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using fixture::captured_output;
using fixture::chat_line;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Exit status of a child whose kernel refused the filter: the case cannot be shown here.
constexpr int NO_FILTER = 77;
// Exit status of a child whose set-up failed before the call under test.
constexpr int NO_SETUP = 78;

// The system calls behind poll() and accept(), whichever the C library uses.
#ifdef __NR_poll
const std::initializer_list<long> POLL_CALLS = {__NR_poll, __NR_ppoll};
#else
const std::initializer_list<long> POLL_CALLS = {__NR_ppoll};
#endif
#ifdef __NR_accept
const std::initializer_list<long> ACCEPT_CALLS = {__NR_accept, __NR_accept4};
#else
const std::initializer_list<long> ACCEPT_CALLS = {__NR_accept4};
#endif

// From now on, in this process and what it starts, every one of the calls fails with error;
// false when the kernel refuses the filter. The numbers are those of the process's own
// architecture, the only one it calls with.
bool fail_calls(std::initializer_list<long> calls, int error) {
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (long call : calls) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
        program.push_back(
            BPF_STMT(BPF_RET | BPF_K,
                     SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// The lowest free descriptor number: a socket left open behind a failure keeps it taken.
int lowest_free_fd() {
    const int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
}

// What a child process did: its exit status (-1 when it had to be stopped) and its streams.
struct child_run {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads both pipes to their end, or until the deadline.
void read_until_closed(int out_fd, int err_fd, steady_clock::time_point deadline, child_run* run) {
    std::vector<pollfd> open_fds = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    while (!open_fds.empty() && steady_clock::now() < deadline) {
        if (poll(open_fds.data(), open_fds.size(), 100) <= 0) {
            continue;
        }
        for (std::size_t i = 0; i < open_fds.size();) {
            char buf[4096];
            const ssize_t n =
                open_fds[i].revents != 0 ? read(open_fds[i].fd, buf, sizeof buf) : ssize_t{-2};
            if (n == 0 || n == -1) {
                open_fds.erase(open_fds.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (n > 0) {
                (open_fds[i].fd == out_fd ? run->out : run->err)
                    .append(buf, static_cast<std::size_t>(n));
            }
            ++i;
        }
    }
}

// Runs body in a child process, for at most ten seconds; its return value is the child's exit
// status.
template <typename Body> child_run run_child(Body body) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "no pipes: " << std::strerror(errno);
        return {};
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "no child: " << std::strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        return {};
    }
    if (pid == 0) {
        close(out[0]);
        close(err[0]);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    close(out[1]);
    close(err[1]);
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    child_run run;
    read_until_closed(out[0], err[0], deadline, &run);
    close(out[0]);
    close(err[0]);
    int wstatus = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &wstatus, WNOHANG)) == 0 && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    if (ended != pid) {
        kill(pid, SIGKILL); // it went on past the time: it did not fail as it should
        waitpid(pid, &wstatus, 0);
        return run;
    }
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
}

// ---- the server that cannot serve ----------------------------------------------------------

struct SrvgateReportTest : testing::Test {
    void TearDown() override {
        srvgate_close();
        cltgate_close();
        net_test::drain_console();
    }
};

TEST_F(SrvgateReportTest, APortListenedOnElsewhereIsNotServedAndTheLineSaysWhy) {
    net_test::held_port holder;
    ASSERT_GT(holder.port, 0);
    const int lowest = lowest_free_fd();
    captured_output output;
    EXPECT_EQ(srvgate_create(holder.text().c_str()), -1);
    output.finish();
    const std::string line = "Error: couldn't bind the socket: Address already in use\n";
    EXPECT_EQ(output.err, line);
    EXPECT_EQ(output.out, "");
    // The game's player reads it in the chat area.
    EXPECT_EQ(output.chat, (std::vector<chat_line>{{line, CHAT_KIND_ERROR}}));
    EXPECT_EQ(srvgate_port(), -1);
    EXPECT_EQ(lowest_free_fd(), lowest) << "a socket was left open";
}

TEST_F(SrvgateReportTest, AListenerThatCannotListenIsClosedAndNoServer) {
    const child_run run = run_child([] {
        if (!fail_calls({__NR_listen}, EADDRINUSE)) {
            return NO_FILTER;
        }
        const int lowest = lowest_free_fd();
        const int rc = srvgate_create("0");
        std::fprintf(stdout, "rc %d port %d leaked %d\n", rc, srvgate_port(),
                     lowest_free_fd() != lowest ? 1 : 0);
        return 0;
    });
    if (run.status == NO_FILTER) {
        GTEST_SKIP() << "the kernel refuses seccomp filters here";
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "rc -1 port -1 leaked 0\n");
    EXPECT_EQ(run.err, "Error: couldn't start listening: Address already in use\n");
}

TEST_F(SrvgateReportTest, TheDedicatedServerEndsWithStatusOneWhenItCannotListen) {
    const child_run run = run_child([] {
        if (!fail_calls({__NR_listen}, EADDRINUSE)) {
            return NO_FILTER;
        }
        execl(e2e_server_binary(), "travik-server", "-s", "0", static_cast<char*>(nullptr));
        return NO_SETUP;
    });
    if (run.status == NO_FILTER) {
        GTEST_SKIP() << "the kernel refuses seccomp filters here";
    }
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // Every line of the service carries its time.
    const std::string stamp = "[0-9-]{10}T[0-9:]{8}\\.[0-9]{3}Z ";
    EXPECT_TRUE(std::regex_match(
        run.err, std::regex(stamp + "Error: couldn't start listening: Address already in use\n" +
                            stamp + "Error: could not create a server on port 0\n")))
        << run.err;
    EXPECT_EQ(run.out.find("server created"), std::string::npos) << run.out;
}

// ---- failure lines carry the system's reason ------------------------------------------------

// Polls until a connection ends: its socket, or -1 after two seconds.
int wait_for_departure() {
    for (int i = 0; i < 200; ++i) {
        srvgate_poll(10);
        srvgate_event e{};
        while (srvgate_next(&e)) {
            if (e.kind == SRVGATE_LEFT) {
                return e.socket;
            }
        }
    }
    return -1;
}

TEST_F(SrvgateReportTest, AResetConnectionIsToldOnStandardOutputWithItsReason) {
    ASSERT_EQ(srvgate_create("0"), 0);
    net_test::raw_peer peer;
    ASSERT_TRUE(net_test::raw_connect(&peer, srvgate_port()));
    bool joined = false;
    for (int i = 0; i < 200 && !joined; ++i) {
        srvgate_poll(10);
        srvgate_event e{};
        while (srvgate_next(&e)) {
            joined = joined || e.kind == SRVGATE_JOINED;
        }
    }
    ASSERT_TRUE(joined);
    captured_output output;
    peer.reset_now();
    EXPECT_GE(wait_for_departure(), 0);
    output.finish();
    EXPECT_EQ(output.out,
              "Error: received from 127.0.0.1, disconnecting: Connection reset by peer\n");
    EXPECT_EQ(output.err, "");
}

TEST_F(SrvgateReportTest, NamesNobodyKnowsAreToldInTheResolversWords) {
    const struct {
        const char* what;
        int (*attempt)();
        const char* prefix;
    } cases[] = {
        {"a service name for the server", [] { return srvgate_create("nosuchservice"); },
         "Error: could not get server infos, error code = "},
        {"a host name for the client",
         [] {
             int pid = -1;
             int team = -1;
             return cltgate_connect("nohost.invalid", "4000", &pid, &team);
         },
         "Error: could not get address infos, error code = "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        captured_output output;
        EXPECT_EQ(c.attempt(), -1);
        output.finish();
        std::smatch m;
        ASSERT_TRUE(std::regex_match(output.err, m,
                                     std::regex(std::string(c.prefix) + "(-?[0-9]+): (.*)\n")))
            << output.err;
        EXPECT_EQ(m[2].str(), gai_strerror(std::stoi(m[1].str())));
    }
}

// A server of the test's own that greets one client with an identity and resets the
// connection when told (at the latest when it goes).
struct greeter {
    net_test::held_port listener;
    std::atomic<bool> reset{false};
    std::thread worker;
    greeter() {
        worker = std::thread([this] {
            pollfd waiting{listener.fd, POLLIN, 0};
            if (poll(&waiting, 1, 5000) <= 0) {
                return; // nobody came
            }
            const int conn = accept(listener.fd, nullptr, nullptr);
            const wire::bytes hello = wire::identity(1, 0);
            send(conn, hello.data(), hello.size(), MSG_NOSIGNAL);
            while (!reset) {
                std::this_thread::sleep_for(milliseconds(1));
            }
            const linger at_once{1, 0};
            setsockopt(conn, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
            close(conn);
        });
    }
    ~greeter() {
        reset = true;
        worker.join();
    }
    greeter(const greeter&) = delete;
    greeter& operator=(const greeter&) = delete;
};

TEST_F(SrvgateReportTest, AClientWhoseServerResetsKnowsWhy) {
    greeter server;
    int pid = -1;
    int team = -1;
    {
        captured_output quiet;
        ASSERT_EQ(cltgate_connect("127.0.0.1", server.listener.text().c_str(), &pid, &team), 0);
    }
    server.reset = true;
    for (int i = 0; i < 200 && cltgate_status() != CLTGATE_BROKEN; ++i) {
        cltgate_poll(10);
        while (cltgate_next() != nullptr) {
        }
    }
    ASSERT_EQ(cltgate_status(), CLTGATE_BROKEN);
    EXPECT_STREQ(cltgate_reason(), "Connection reset by peer");
}

// The calls no test can make the kernel fail on its own: made to fail in a child.
struct failing_call {
    const char* what;
    int (*body)(); // 0 once the call failed where it should, in the child
    const char* err;
};

void PrintTo(const failing_call& c, std::ostream* os) {
    *os << c.what;
}

int server_poll_fails() {
    if (srvgate_create("0") != 0) {
        return NO_SETUP;
    }
    if (!fail_calls(POLL_CALLS, ENOMEM)) {
        return NO_FILTER;
    }
    return srvgate_poll(0) == -1 ? 0 : 1;
}

int accept_fails() {
    net_test::raw_peer peer;
    if (srvgate_create("0") != 0 || !net_test::raw_connect(&peer, srvgate_port())) {
        return NO_SETUP;
    }
    if (!fail_calls(ACCEPT_CALLS, EMFILE)) {
        return NO_FILTER;
    }
    srvgate_event e{};
    return srvgate_poll(1000) == 0 && !srvgate_next(&e) ? 0 : 1;
}

int client_socket_fails() {
    if (!fail_calls({__NR_socket}, EMFILE)) {
        return NO_FILTER;
    }
    int pid = -1;
    int team = -1;
    return cltgate_connect("127.0.0.1", "4000", &pid, &team) == -1 ? 0 : 1;
}

int client_poll_fails() {
    greeter server;
    int pid = -1;
    int team = -1;
    if (cltgate_connect("127.0.0.1", server.listener.text().c_str(), &pid, &team) != 0) {
        return NO_SETUP;
    }
    if (!fail_calls(POLL_CALLS, ENOMEM)) {
        return NO_FILTER;
    }
    cltgate_poll(0);
    return cltgate_status() == CLTGATE_OPEN ? 0 : 1;
}

struct SocketFailureTest : testing::TestWithParam<failing_call> {};

TEST_P(SocketFailureTest, TheLineEndsWithTheSystemsReason) {
    const failing_call& c = GetParam();
    const child_run run = run_child(c.body);
    if (run.status == NO_FILTER) {
        GTEST_SKIP() << "the kernel refuses seccomp filters here";
    }
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SocketFailureTest,
    testing::Values(failing_call{"server_poll", server_poll_fails,
                                 "Error: with select(): Cannot allocate memory\n"},
                    failing_call{"accept", accept_fails,
                                 "Error: while accepting new connection: Too many open files\n"},
                    failing_call{"client_socket", client_socket_fails,
                                 "Error: couldn't get a socket: Too many open files\n"},
                    failing_call{"client_poll", client_poll_fails,
                                 "Error: with select(): Cannot allocate memory\n"}),
    [](const testing::TestParamInfo<failing_call>& info) { return std::string(info.param.what); });

} // namespace
