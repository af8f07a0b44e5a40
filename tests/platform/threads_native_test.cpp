// threads_native_test.cpp - our native threads and wsprintfA, as the test
// run relies on them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/win32.h"

namespace
{

TEST(NativeWsprintf, UnsignedDecimalForms)
{
    struct {
        const char *format;
        DWORD a, b;
        const char *expected;
    } cases[] = {
        {"%lu", 0, 0, "0"},
        {"%lu", 7, 0, "7"},
        {"%lu", 4294967295u, 0, "4294967295"},
        {"%lu", (DWORD)-106, 0, "4294967190"},
        {"%lu of %lu", 12, 3400, "12 of 3400"},
        {"100%% %lu", 5, 0, "100% 5"},
    };
    for (const auto &c : cases) {
        char buffer[32] = "untouched";
        int length = wsprintfA(buffer, c.format, c.a, c.b);
        EXPECT_STREQ(buffer, c.expected) << c.format;
        EXPECT_EQ(length, (int)std::string(c.expected).size()) << c.format;
    }
}

struct Probe {
    std::atomic<int> runs{0};
    std::atomic<DWORD> id{0};
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Probe()
    {
        CloseHandle(done);
        CloseHandle(gate);
    }
};

DWORD WINAPI Count(LPVOID parameter)
{
    Probe *probe = static_cast<Probe *>(parameter);
    WaitForSingleObject(probe->gate, INFINITE);
    probe->id = GetCurrentThreadId();
    probe->runs++;
    SetEvent(probe->done);
    return 0;
}

TEST(NativeThreads, SuspendedThreadStartsOnResume)
{
    Probe probe;
    SetEvent(probe.gate);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, Count, &probe, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(probe.done, 50), WAIT_TIMEOUT);
    EXPECT_EQ(probe.runs.load(), 0);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(probe.done, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_EQ(probe.id.load(), id);
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(ResumeThread(probe.done), (DWORD)-1) << "an event is no thread";
}

TEST(NativeThreads, ClosingTheHandleLeavesTheThreadRunning)
{
    Probe probe;
    HANDLE thread = CreateThread(nullptr, 0, Count, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(probe.gate);
    EXPECT_EQ(WaitForSingleObject(probe.done, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(probe.runs.load(), 1);
}

TEST(NativeThreads, WaitOnTheHandleEndsWhenTheThreadHasEnded)
{
    Probe probe;
    HANDLE thread = CreateThread(nullptr, 0, Count, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT) << "held at the gate";
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
    SetEvent(probe.gate);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(probe.runs.load(), 1);
    // Signalled for good, like a thread on Windows.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(NativeThreads, ThreadClosesItsOwnHandle)
{
    struct Self {
        HANDLE handle = nullptr;
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        BOOL closed = FALSE;
    } self;
    auto routine = [](LPVOID parameter) -> DWORD {
        Self *s = static_cast<Self *>(parameter);
        s->closed = CloseHandle(s->handle);
        SetEvent(s->done);
        return 0;
    };
    self.handle = CreateThread(nullptr, 0, routine, &self, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(self.handle, nullptr);
    ResumeThread(self.handle);
    EXPECT_EQ(WaitForSingleObject(self.done, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(self.closed);
    CloseHandle(self.done);
}

} // namespace
