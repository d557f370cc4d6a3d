// Thread-sanitizer builds: every child a program starts through QProcess is
// started with fork(), which the sanitizer sees and takes its own locks
// around. Qt starts children with a bare clone() when the kernel has process
// descriptors (it asks with waitid(P_PIDFD, ...)); such a child's first call
// the sanitizer intercepts can wait forever for a lock of the sanitizer's that
// another thread of the parent held at that moment. A filter installed before
// main answers Qt's question as a kernel without them does. Children inherit
// it; nothing else asks.
//
// A child's end then reaches Qt as a signal (SIGCHLD), which the sanitizer
// hands to the program's handler at once only while the thread it arrived on
// waits in a call the sanitizer knows blocks; else it keeps it until that
// thread's next intercepted call returns. A wait of Qt's own (its poll of a
// child's descriptors, its event loop's) is not such a call for it (Qt's calls
// are left to Qt, see unwatchedlibraries.h), so a child that ended while its
// parent's only thread waited there was never heard of. Qt's and GLib's waits
// on descriptors go through the program's own poll and ppoll below, which
// call the sanitizer's from the program itself.

#include "testsupport/unorderedlookup.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <dlfcn.h>
#include <signal.h>

#include <cerrno>
#include <cstddef>
#include <ctime>

struct pollfd;

namespace
{

constexpr unsigned kPidFdKind = 3; // waitid's P_PIDFD

__attribute__((constructor)) void startChildrenWithFork()
{
#if defined(__x86_64__)
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_waitid, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kPidFdKind, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program { static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter };
    // Root may filter as it is; anyone else first gives up gaining privileges.
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
        static_cast<void>(::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program));
#endif
}

// The sanitizer's own definition (looked up without a guard that would order
// the threads that poll).
void* sanitizersCall(const char* name)
{
    return ::dlsym(RTLD_NEXT, name);
}

} // namespace

extern "C" int poll(pollfd* descriptors, unsigned long count, int timeoutMilliseconds)
{
    static const testsupport::UnorderedLookup<int (*)(pollfd*, unsigned long, int)> sanitizers(&sanitizersCall, "poll");
    const int ready = sanitizers(descriptors, count, timeoutMilliseconds);
    // The call must return here (no tail call): the sanitizer names its caller by that.
    asm volatile("" ::: "memory");
    return ready;
}

extern "C" int ppoll(pollfd* descriptors, unsigned long count, const timespec* timeout, const sigset_t* mask)
{
    static const testsupport::UnorderedLookup<int (*)(pollfd*, unsigned long, const timespec*, const sigset_t*)>
        sanitizers(&sanitizersCall, "ppoll");
    const int ready = sanitizers(descriptors, count, timeout, mask);
    asm volatile("" ::: "memory");
    return ready;
}
