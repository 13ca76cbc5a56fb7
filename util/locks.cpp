/*
 * Implements the lock classes: a zeroed id block in the base, a pthread mutex behind lock and
 * unlock, and a guard whose constructor locks and destructor unlocks.
 */
#include "util/locks.h"

#include <cstring>

LockableObject::LockableObject() { std::memset(m_id, 0, sizeof m_id); }

LockableObject::~LockableObject() = default;

byte* LockableObject::id_block() { return m_id; }

LightweightLock::LightweightLock() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // The default mutex type does not promise that its holder may lock it again.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

LightweightLock::~LightweightLock() { pthread_mutex_destroy(&m_mutex); }

int LightweightLock::lock() { return pthread_mutex_lock(&m_mutex); }

int LightweightLock::unlock() { return pthread_mutex_unlock(&m_mutex); }

AutoLock::AutoLock(LockableObject& lock) : m_lock(&lock) { m_lock->lock(); }

AutoLock::~AutoLock() { m_lock->unlock(); }
