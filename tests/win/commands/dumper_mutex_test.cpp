// The dumper's mutex between users: a Brannox run elevated, or by another
// user, must still keep the others off the dumper, and be kept off by them.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "save/dumper_lock.h"
#include "tests/shared/dumper_lock_cancel_cases.h"

namespace {

class DumperMutex : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *before = getenv("BRANNOX_TEST_DUMPER_LOCK");
    before_ = before != nullptr ? before : "";
    name_ = "brannox-test-mutex-" + std::to_string(GetCurrentProcessId());
    _putenv(("BRANNOX_TEST_DUMPER_LOCK=" + name_).c_str());
  }
  void TearDown() override {
    stop_ = true;
    if (holder_.joinable()) holder_.join();
    _putenv(("BRANNOX_TEST_DUMPER_LOCK=" + before_).c_str());
  }

  // Another program's mutex, made with the given security and held by
  // another thread (a mutex is its owning thread's) until TearDown.
  void HoldMutexMadeWith(const char *sddl) {
    std::atomic<int> made{0};
    holder_ = std::thread([&, sddl] {
      PSECURITY_DESCRIPTOR sd = nullptr;
      ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr);
      SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
      HANDLE mutex = CreateMutexA(&sa, TRUE, ("Global\\" + name_).c_str());
      LocalFree(sd);
      made = mutex != nullptr ? 1 : 2;
      while (!stop_) Sleep(10);
      if (mutex != nullptr) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
      }
    });
    while (made == 0) Sleep(5);
    ASSERT_EQ(made, 1) << "the other program's mutex";
  }

  std::string before_, name_;
  std::thread holder_;
  std::atomic<bool> stop_{false};
};

// As an elevated program's default security does to a normal user: all but
// waiting and releasing refused (the system enforces it under Wine too).
TEST_F(DumperMutex, AMutexThatLetsUsOnlyWaitStillKeepsUsOut) {
  ASSERT_NO_FATAL_FAILURE(HoldMutexMadeWith("D:(D;;0x000F0000;;;WD)(A;;0x00100001;;;WD)"));
  DumperLock lock;
  EXPECT_EQ(lock.Take(0), DUMPER_LOCK_BUSY) << "went to a mutex of its own";
  EXPECT_EQ(lock.Take(100), DUMPER_LOCK_BUSY);
}

// Ours lets every user wait on it and release it, whoever they are.
TEST_F(DumperMutex, OursLetsEveryoneWaitAndRelease) {
  DumperLock lock;
  ASSERT_EQ(lock.Take(0), DUMPER_LOCK_HELD);
  HANDLE mutex = OpenMutexA(READ_CONTROL, FALSE, ("Global\\" + name_).c_str());
  ASSERT_NE(mutex, nullptr) << GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd),
            ERROR_SUCCESS);
  ASSERT_NE(dacl, nullptr) << "no DACL: nothing is checked at all";
  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof world;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, world, &size));
  ACCESS_MASK everyone = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER *ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, (void **)&ace));
    if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    ACCESS_ALLOWED_ACE *allowed = (ACCESS_ALLOWED_ACE *)ace;
    if (EqualSid(&allowed->SidStart, world)) everyone |= allowed->Mask;
  }
  EXPECT_EQ(everyone & (SYNCHRONIZE | MUTEX_MODIFY_STATE), (ACCESS_MASK)(SYNCHRONIZE | MUTEX_MODIFY_STATE));
  LocalFree(sd);
  CloseHandle(mutex);
}

// The cancel's event is waited on beside the mutex.
TEST_F(DumperMutex, ACancelEndsTheWaitButNeverRefusesAFreeLock) {
  CheckCancelledWaits([&] { ASSERT_NO_FATAL_FAILURE(HoldMutexMadeWith("D:(A;;0x001F0001;;;WD)")); },
                      [&] {
                        stop_ = true;
                        if (holder_.joinable()) holder_.join();
                        stop_ = false;
                      });
}

}  // namespace
