/*
 * Forks six children that, released together, each write fifteen integers into one shared key and
 * a running string into a key of their own through TRegistry. The parent then checks that every
 * one of those writes is present. A pipe serves as the start barrier, and each child's exit status
 * carries its failure count back.
 */
#include "Registry.h"
#include "TempConfigHome.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Several programs closing at once, each writing its own values into the same key and into a key of its
// own: none of them may lose a write of another.
TEST(RegistryConcurrency, ProcessesWritingAtOnceLoseNothing) {
    TempConfigHome home;
    constexpr int kProcesses = 6;
    constexpr int kValuesEach = 15;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            char go;
            // read returns 0 only at end of file, which comes once the parent and every child have
            // closed their write ends, so all children leave this call together.
            const bool started = ::read(start[0], &go, 1) == 0; // all start when the pipe closes
            // Failures are counted rather than asserted, because gtest results recorded in a
            // forked child are never reported by the parent; the count decides the exit status.
            int failures = started ? 0 : 1;
            try {
                TRegistry reg;
                for (int v = 0; v < kValuesEach; ++v) {
                    if (!reg.OpenKey("\\Software\\Tarvel\\Shared", true)) ++failures;
                    reg.WriteInteger(QString("P%1V%2").arg(p).arg(v), p * 100 + v);
                    if (!reg.OpenKey(QString("\\Software\\Tarvel\\Own%1").arg(p), true)) ++failures;
                    reg.WriteString("Last", QString::number(v));
                }
            } catch (const ERegistryException&) {
                ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvel\\Shared", false));
    for (int p = 0; p < kProcesses; ++p)
        for (int v = 0; v < kValuesEach; ++v)
            EXPECT_EQ(reg.ReadInteger(QString("P%1V%2").arg(p).arg(v)), p * 100 + v);
    for (int p = 0; p < kProcesses; ++p) {
        ASSERT_TRUE(reg.OpenKey(QString("\\Software\\Tarvel\\Own%1").arg(p), false));
        // Each child's last write was v = 14, so every own key must hold "14".
        EXPECT_EQ(reg.ReadString("Last"), QString::number(kValuesEach - 1));
    }
}

} // namespace
