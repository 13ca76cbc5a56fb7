// The recursive lock and its scope guard, with a second thread.
#include "util/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

TEST(Locks, NestedGuardsHoldTheLockUntilBothAreGone) {
  LightweightLock lock;
  std::atomic<bool> waiting{false}, other_has_it{false};
  std::thread other;
  {
    AutoLock outer(lock);
    {
      // The same thread takes it again without blocking.
      AutoLock inner(lock);
      other = std::thread([&] {
        waiting = true;
        AutoLock guard(lock);
        other_has_it = true;
      });
      while (!waiting) std::this_thread::yield();
      // The other thread is at the lock; whatever the scheduling, it must
      // not get past it while this thread holds the lock.
      for (int i = 0; i < 2000; ++i) std::this_thread::yield();
      EXPECT_FALSE(other_has_it);
    }
    for (int i = 0; i < 2000; ++i) std::this_thread::yield();
    // One guard is gone, the other still holds the lock.
    EXPECT_FALSE(other_has_it);
  }
  other.join();
  EXPECT_TRUE(other_has_it);
}

TEST(Locks, DeletingAGuardReleasesOnce) {
  LightweightLock lock;
  ASSERT_EQ(lock.lock(), 0);
  AutoLock* guard = new AutoLock(lock);
  delete guard;
  // One level is left: this thread still owns the lock once.
  EXPECT_EQ(lock.unlock(), 0);
  // Now it is free: a recursive mutex refuses an unlock by a non-owner.
  EXPECT_EQ(lock.unlock(), EPERM);
}

TEST(Locks, NewLockHasAZeroIdBlock) {
  LightweightLock lock;
  LockableObject& base = lock;
  const byte* id = base.id_block();
  ASSERT_NE(id, nullptr);
  for (int i = 0; i < LockableObject::k_id_block_size; ++i) EXPECT_EQ(id[i], 0) << i;
}
