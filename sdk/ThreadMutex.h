// Mutexes of libLumo: one pthread mutex with default (non-recursive)
// attributes per handle. Any thread may call these; a null handle makes each
// of them do nothing. CreateMutex, CloseMutex, Lock and Unlock are declared
// (and exported) in <Lumo/LumoVarnok.h>.
#ifndef LUMO_THREADMUTEX_H
#define LUMO_THREADMUTEX_H

#include <Lumo/LumoVarnok.h>

#endif // LUMO_THREADMUTEX_H
