// The receiver program: no arguments; all its paths lie under RX_ROOT.
#include "app/main_server.h"

int main(void) { return MAIN_Run(); }
