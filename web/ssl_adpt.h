// TLS adapter of the HTTPS listener. There is no TLS implementation behind
// it: binding gives no context, so every HTTPS connection is refused.
#ifndef RX_WEB_SSL_ADPT_H
#define RX_WEB_SSL_ADPT_H

#include <sys/uio.h>

#include <cstdio>

int ssl_adpt_init(void);
void* ssl_adpt_bind(int fd);
int ssl_adpt_read(void* ctx, void* buf, int size);
int ssl_adpt_write(void* ctx, const void* buf, int count);
int ssl_adpt_writev(void* ctx, const struct iovec* iov, int count);
int ssl_adpt_printf(void* ctx, const char* fmt, ...);
int ssl_adpt_check(void);
void* ssl_adpt_shutdown(void* ctx);
void* ssl_adpt_free(void* ctx);
void ssl_adpt_report(int result, FILE* stream, const char* msg);

#endif  // RX_WEB_SSL_ADPT_H
