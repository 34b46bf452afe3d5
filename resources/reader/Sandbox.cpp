#include "resources/reader/Sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "resources/internal/RarMessages.h"
#include "resources/internal/ReaderProgram.h"

namespace dusk {
namespace rar {

namespace {

int reportSocket = -1;
constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};
struct sigaction before[65];

void onFatal(int signal, siginfo_t* info, void* context) {
    int32_t how[2] = {signal, -1};
    if (signal == SIGSYS && info && info->si_code == 1 /* SYS_SECCOMP */) how[1] = info->si_syscall;
    uint8_t message[kFrameHead + sizeof how];
    fillFrameHead(message, kAbnormal, sizeof how);
    std::memcpy(message + kFrameHead, how, sizeof how);
    if (reportSocket >= 0) ::send(reportSocket, message, sizeof message, MSG_NOSIGNAL);
    const struct sigaction& prior = before[signal];
    if ((prior.sa_flags & SA_SIGINFO) && prior.sa_sigaction)
        prior.sa_sigaction(signal, info, context);
    else if (prior.sa_handler != SIG_DFL && prior.sa_handler != SIG_IGN)
        prior.sa_handler(signal);
    syscall(SYS_exit_group, 128 + signal);
}

int allow(scmp_filter_ctx filter, int call) { return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0); }

// Argument `arg` equal to value, or with the bits of mask equal to value.
scmp_arg_cmp argEquals(unsigned arg, scmp_datum_t value) { return scmp_arg_cmp{arg, SCMP_CMP_EQ, value, 0}; }
scmp_arg_cmp argMasked(unsigned arg, scmp_datum_t mask, scmp_datum_t value) {
    return scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, mask, value};
}

}  // namespace

void reportFatalSignals(int socket) {
    reportSocket = socket;
    // A stack of its own, so that an overflow is reported too.
    static char alternate[64 * 1024];
    stack_t stack = {};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    sigaltstack(&stack, nullptr);
    for (int signal : kFatal) {
        struct sigaction action = {};
        action.sa_sigaction = onFatal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &before[signal]);
    }
}

bool enterSandbox() {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_TRAP);
    if (!filter) return false;
    int failed = 0;
    // Reading the archive and the socket, writing the reply (and a report
    // to standard error).
    for (int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(write), SCMP_SYS(writev),
                     SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(fcntl), SCMP_SYS(recvmsg),
                     SCMP_SYS(recvfrom), SCMP_SYS(sendmsg), SCMP_SYS(sendto), SCMP_SYS(poll), SCMP_SYS(ppoll)})
        failed |= allow(filter, call);
    // Memory, none of it executable.
    for (int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise)})
        failed |= allow(filter, call);
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, argMasked(2, PROT_EXEC, 0));
    // Its limits (its own only), signals, time, and its end.
    for (int call : {SCMP_SYS(getrlimit), SCMP_SYS(setrlimit), SCMP_SYS(getrusage), SCMP_SYS(rt_sigreturn),
                     SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(sigaltstack), SCMP_SYS(futex),
                     SCMP_SYS(sched_yield), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(clock_gettime),
                     SCMP_SYS(gettimeofday), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(getrandom),
                     SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(restart_syscall)})
        failed |= allow(filter, call);
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, argEquals(0, 0));
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                               argEquals(0, static_cast<scmp_datum_t>(getpid())));
    // A status of a descriptor; of a name, it fails as the names below do.
    failed |=
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1, argMasked(3, AT_EMPTY_PATH, AT_EMPTY_PATH));
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(newfstatat), 1, argMasked(3, AT_EMPTY_PATH, 0));
    // No new files: a library that looks for one is told it may not.
    for (int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(creat), SCMP_SYS(stat),
                     SCMP_SYS(lstat), SCMP_SYS(statx), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
                     SCMP_SYS(readlink), SCMP_SYS(readlinkat)})
        failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), call, 0);
    // A device's control: none is the reader's (a runtime asking whether
    // standard error is a terminal is told it is not).
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl), 0);
    const bool loaded = failed == 0 && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return loaded;
}

}  // namespace rar
}  // namespace dusk
