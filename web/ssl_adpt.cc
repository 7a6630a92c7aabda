// TLS adapter without TLS: every operation fails, binding yields no context.
#include "web/ssl_adpt.h"

// Stubs that ignore the connection: setup and transfers return -1, binding returns null, and only
// ssl_adpt_report has an effect.
int ssl_adpt_init(void) { return -1; }
void* ssl_adpt_bind(int) { return nullptr; }
int ssl_adpt_read(void*, void*, int) { return -1; }
int ssl_adpt_write(void*, const void*, int) { return -1; }
int ssl_adpt_writev(void*, const struct iovec*, int) { return -1; }
int ssl_adpt_printf(void*, const char*, ...) { return -1; }
int ssl_adpt_check(void) { return 0; }
// Hands ctx back untouched, so nothing is released.
void* ssl_adpt_shutdown(void* ctx) { return ctx; }
void* ssl_adpt_free(void* ctx) { return ctx; }
void ssl_adpt_report(int result, FILE* stream, const char* msg) {
    // Silent unless result is negative; msg is written literally, not as a format.
    if (result < 0 && stream && msg) {
        fputs(msg, stream);
        fflush(stream);
    }
}
