/*
 * Calls guard_standard_streams before run_monitor, whose result becomes the exit status.
 */
#include "app/driver.h"
#include "app/streams.h"

int main(int argc, char** argv) {
    guard_standard_streams();
    return run_monitor(argc, argv);
}
