// Reset of both network stand-ins (its own object, so that linking one
// stand-in does not pull in the other).
#include "net/fake/net_fake.h"

void FAKE_NetReset(void) {
    FAKE_DevsearchReset();
    FAKE_DhcpReset();
}
