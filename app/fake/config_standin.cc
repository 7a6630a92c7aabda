// Host stand-in of the configuration store's start and stop, until the store
// itself is part of the core library.
#include "app/config.h"
#include "app/fake/call_log.h"

int Config_init(const char* pszPath) { return FAKE_Call("Config_init", "%s", pszPath); }
int Config_deinit(void) { return FAKE_Call("Config_deinit"); }
