// Host stand-in of the stream client: records start and stop, answers with
// scripted results and raises the stored callbacks on request.
#ifndef RX_RTSPCLIENT_FAKE_RTSPCLIENT_FAKE_H
#define RX_RTSPCLIENT_FAKE_RTSPCLIENT_FAKE_H

#include "rtspclient/rtspclient.h"

// 1 while a started stream has not been stopped.
int FAKE_RtspRunning(void);
// Streams started and not stopped: more than 1 means a start over a stream
// that still runs.
int FAKE_RtspLive(void);
// Raise onState of the running stream's table (0 when none).
int32_t FAKE_RtspRaiseState(int32_t s32State);
void FAKE_RtspReset(void);

#endif  // RX_RTSPCLIENT_FAKE_RTSPCLIENT_FAKE_H
