/*
 * Names the calling thread; Linux takes at most 15 characters.
 */
#include "platform/thread_name.h"

#include <pthread.h>

namespace tvx::platform {

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace tvx::platform
