// Locks: an abstract lockable object, the library's one mutex (a recursive
// POSIX mutex) and a scope guard that holds a lock for a block.
#pragma once

#include <pthread.h>

#include "util/jx_types.h"

class LockableObject {
 public:
  enum { k_id_block_size = 40 };

  LockableObject();
  virtual ~LockableObject();
  LockableObject(const LockableObject&) = delete;
  LockableObject& operator=(const LockableObject&) = delete;

  // Status 0 on success, an error number otherwise.
  virtual int lock() = 0;
  virtual int unlock() = 0;
  // The object's 40-byte id block; zero from construction on.
  virtual byte* id_block();

 private:
  byte m_id[k_id_block_size];
};

// A recursive mutex: the thread that holds it may lock it again; other
// threads get it when every lock has been matched by an unlock.
class LightweightLock : public LockableObject {
 public:
  LightweightLock();
  ~LightweightLock() override;

  int lock() override;
  int unlock() override;

 private:
  pthread_mutex_t m_mutex;
};

// Holds the lock from construction to destruction.
class AutoLock {
 public:
  explicit AutoLock(LockableObject& lock);
  virtual ~AutoLock();
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  LockableObject* m_lock;
};
