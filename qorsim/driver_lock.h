// The emulator's driver takes the lock that both reader drivers share.
#pragma once

#include "../drivers/driver_lock.h"

namespace qorsim {

using velmora_drivers::DriverLock;
using velmora_drivers::DriverLockGuard;

}  // namespace qorsim
