// SPDX-License-Identifier: MIT
// Numbered messages, the signal reasons and the common end of a run. The
// help texts are checked end to end by the golden cases (usage-no-args,
// help-input, help-output, help-symbols, help-other).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "converter/core/messages.h"
#include "converter/core/settings.h"
#include "platform/converter/console.h"
#include "platform/converter/signals.h"

namespace {

std::string printed_by(void (*action)()) {
    testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(Messages, Texts) {
    EXPECT_STREQ(message_text(1), "Bad color input\n");
    EXPECT_STREQ(message_text(11), "Warning...unknown input file type.n");
    EXPECT_STREQ(message_text(26), "Can't open output file '%s'\n");
    EXPECT_STREQ(message_text(46), "Too many waypoints from .lwo file read\n");
    EXPECT_STREQ(message_text(6), "bad Usage: %d\n  Please inform author of this message");
}

TEST(Messages, NumberWithoutTextPrintsTheDefault) {
    ErrorsFatalScope warnings(0);
    EXPECT_EQ(printed_by([] { report_error(6); }),
              "bad Usage: 6\n  Please inform author of this message");
    EXPECT_EQ(printed_by([] { report_error(-3); }),
              "bad Usage: -3\n  Please inform author of this message");
}

TEST(Messages, MessageTenIsPrintedOnce) {
    ErrorsFatalScope warnings(0);
    EXPECT_EQ(printed_by([] {
                  report_error(10);
                  report_error(10);
                  report_error(10);
              }),
              "Output w/o proper input\n");
}

TEST(Messages, NameArguments) {
    ErrorsFatalScope warnings(0);
    run.cur_output_name = "out.xyz";
    EXPECT_EQ(printed_by([] { report_error(21); }),
              "Invalid output file name: out.xyz, file skipped\n");
    EXPECT_EQ(printed_by([] { report_error(26, "a b.sa3"); }), "Can't open output file 'a b.sa3'\n");
    EXPECT_EQ(printed_by([] { report_error(22, "0x"); }), "Invalid -r parameter: -r 0x\n");
    EXPECT_EQ(printed_by([] { report_error(23, "%d%s"); }), "Invalid -b parameter: -b %d%s\n");
    run.cur_output_name.clear();
}

TEST(Messages, SignalReasons) {
    EXPECT_STREQ(signal_reason(SIGFPE), "Floating point trap\n");
    EXPECT_STREQ(signal_reason(SIGILL), "Illegal instruction\n");
    EXPECT_STREQ(signal_reason(SIGINT), "Break or CNTL-C pressed\n");
    EXPECT_STREQ(signal_reason(SIGSEGV), "Memory access violation\n");
    EXPECT_STREQ(signal_reason(SIGTERM), "Termination signal received\n");
    EXPECT_STREQ(signal_reason(SIGABRT), "Abort signal\n");
    EXPECT_STREQ(signal_reason(SIGHUP), "Unknown reason\n");
    EXPECT_STREQ(signal_reason(0), "Unknown reason\n");
}

// The few ends of the run, each in a child process.
TEST(MessagesDeathTest, FatalMessageEndsWithThree) {
    EXPECT_EXIT(
        {
            errors_fatal = 1;
            report_error(41);
        },
        testing::ExitedWithCode(3), "");
}

// The catcher as a run installs it, each case in a freshly started child (a
// forked one could inherit the installed state without the signal thread).
// The signal is sent to the process and goes to the signal thread; the
// program's own abort() goes to the fault handler of the thread that called
// it. The texts go to standard output, here joined to standard error.
class SignalDeathTest : public testing::Test {
protected:
    static constexpr int kOwnAbort = -1;   // std::abort() in place of a signal sent
    void SetUp() override {
        saved_style_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, saved_style_); }
    // Installs the catcher, sends `signal` and waits; exit code 2 when
    // nothing ends the process within 20 seconds.
    [[noreturn]] static void signalled(int signal) {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        install_signal_catcher();
        if (signal == kOwnAbort) std::abort();
        else kill(getpid(), signal);
        struct timespec wait{20, 0};
        nanosleep(&wait, nullptr);
        _exit(2);
    }

private:
    std::string saved_style_;
};

TEST_F(SignalDeathTest, EachSignalEndsWithOneAfterItsReason) {
    struct Case { int signal; const char* printed; } cases[] = {
        {SIGINT, "^Catcher abort: Break or CNTL-C pressed\n$"},
        {SIGTERM, "^Catcher abort: Termination signal received\n$"},
        {SIGHUP, "^Catcher abort: Unknown reason\n$"},
        {SIGABRT, "^Catcher abort: Abort signal\n$"},     // kill -ABRT: the signal thread
        {kOwnAbort, "^Catcher abort: Abort signal\n$"},   // abort(): the fault handler
        // Every other signal that would end the process ends the run so.
        {SIGQUIT, "^Catcher abort: Unknown reason\n$"},
        {SIGUSR1, "^Catcher abort: Unknown reason\n$"},
        {SIGUSR2, "^Catcher abort: Unknown reason\n$"},
        {SIGALRM, "^Catcher abort: Unknown reason\n$"},
        {SIGVTALRM, "^Catcher abort: Unknown reason\n$"},
        {SIGPROF, "^Catcher abort: Unknown reason\n$"},
        {SIGXCPU, "^Catcher abort: Unknown reason\n$"},
        {SIGPOLL, "^Catcher abort: Unknown reason\n$"},
        {SIGPWR, "^Catcher abort: Unknown reason\n$"},
        {SIGRTMIN, "^Catcher abort: Unknown reason\n$"},
        {SIGRTMAX, "^Catcher abort: Unknown reason\n$"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(signalled(c.signal), testing::ExitedWithCode(1), c.printed) << c.signal;
}

// The normal end never runs beside an ending by signal that has begun: it
// waits for it, and the process ends with the signal's code.
TEST_F(SignalDeathTest, NormalEndWaitsForAnEndingBySignal) {
    static std::atomic<bool> ending{false};
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            install_signal_catcher();
            // Called by the ending once it holds its lock; it lingers there
            // while the normal end is tried.
            signals_set_emergency_restore([] {
                ending.store(true);
                struct timespec pause{0, 500000000};
                nanosleep(&pause, nullptr);
            });
            kill(getpid(), SIGTERM);
            while (!ending.load()) std::this_thread::yield();
            signals_exit(0);
        },
        testing::ExitedWithCode(1), "^Catcher abort: Termination signal received\n$");
}

TEST(MessagesDeathTest, OutOfMemoryEndsWithEight) {
    EXPECT_EXIT(out_of_memory("push_files"), testing::ExitedWithCode(8),
                "^Out of memory in push_files -- aborting\n$");
}

TEST(MessagesDeathTest, FinishShutsThePortDownAndReportsSilence) {
    EXPECT_EXIT(
        {
            run.port_open = 1;
            run.port_stats = 1;
            finish_hooks.print_port_stats = [] { console_err("stats;"); };
            finish_hooks.com_close = [] { console_err("closed;"); };
            finish_hooks.gps_no_response = [] { return true; };
            finish(5);
        },
        testing::ExitedWithCode(5), "^stats;closed;GPS Receiver not responding.\n$");
}

}  // namespace
