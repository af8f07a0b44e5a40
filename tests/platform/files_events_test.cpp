// Event objects as the directory search and the tester use them: the same
// answers from our native layer as from the system's (this suite runs under
// Wine too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32.h"

namespace
{

TEST(Event, AutoResetEventIsTakenByOneWait)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_TRUE(SetEvent(event)); // signalling twice still gives one signal
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

TEST(Event, InitialStateAndManualReset)
{
    HANDLE initially = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(initially, nullptr);
    EXPECT_EQ(WaitForSingleObject(initially, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(initially, 0), WAIT_TIMEOUT);
    CloseHandle(initially);

    HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    CloseHandle(manual);
}

TEST(Event, NullAndClosedHandlesFail)
{
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_FALSE(CloseHandle(nullptr));

    // A closed handle must fail, not read freed memory (the search's caller
    // may test its event once more after the search closed it).
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(event));
    EXPECT_FALSE(CloseHandle(event));
}

// A listing's handle is no object one can wait on: the wait fails as for a
// closed handle instead of treating it as an event or calling what it lacks.
TEST(Event, WaitOnAListingHandleFails)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA("*.*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(find, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(FindClose(find));
}

TEST(Event, ClosedEventsAreReusedFresh)
{
    // A new event may take the place of a closed one; it must start in its
    // own initial state, not the old one's.
    for (int round = 0; round < 4; round++) {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << round;
        SetEvent(event);
        CloseHandle(event);
    }
}

TEST(Event, SignalFromAnotherThreadReachesAPollingWaiter)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    std::atomic<bool> polling{false};
    DWORD answer = WAIT_FAILED;
    std::thread worker([&] {
        polling = true;
        while ((answer = WaitForSingleObject(event, 0)) == WAIT_TIMEOUT)
            std::this_thread::yield();
    });
    while (!polling)
        std::this_thread::yield();
    EXPECT_TRUE(SetEvent(event));
    worker.join();
    EXPECT_EQ(answer, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Event, BlockingWaitEndsOnSignalOrTimeOut)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
    std::thread signaller([&] { SetEvent(event); });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    signaller.join();
    CloseHandle(event);
}

} // namespace
