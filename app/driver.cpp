#include "app/driver.h"

int run_monitor(int, char**) { return 0; }
