// Helpers of the device glue tests: IR frames, joined byte runs, a valid
// 256-byte EDID, and the main record set up for the glue.
#ifndef RX_TESTS_APP_DEVICE_GLUE_UTIL_H
#define RX_TESTS_APP_DEVICE_GLUE_UTIL_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_server.h"
#include "platform/host/host_dev.h"

using Bytes = std::vector<uint8_t>;

// An IR frame of u16Total bytes: 00 00 FF FF, the total (little-endian), data.
inline Bytes Frame(uint16_t u16Total, uint8_t u8Seed) {
    Bytes f = {0x00, 0x00, 0xFF, 0xFF, (uint8_t)(u16Total & 0xFF), (uint8_t)(u16Total >> 8)};
    for (uint16_t i = 6; i < u16Total; ++i) f.push_back((uint8_t)(u8Seed + i));
    return f;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& b : parts) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// A base EDID block with a valid header and checksum, and one more block.
inline Bytes GoldenEdid() {
    Bytes e(256);
    const uint8_t kHead[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(kHead, kHead + 8, e.begin());
    for (int i = 8; i < 127; ++i) e[i] = (uint8_t)(i * 3);
    uint8_t u8Sum = 0;
    for (int i = 0; i < 127; ++i) u8Sum = (uint8_t)(u8Sum + e[i]);
    e[127] = (uint8_t)(0x100 - u8Sum);
    for (int i = 128; i < 256; ++i) e[i] = (uint8_t)i;
    return e;
}

// A transmitter at pszTxIp found (state above 2 and a valid reply), or none.
inline void DeviceGlueFound(const char* pszTxIp) {
    MAIN_SERVER_ATTR_S* a = &g_stMainServerAttr;
    a->enState.store(pszTxIp != nullptr ? MAIN_STATE_PLAY : MAIN_STATE_DISCOVER);
    a->bDiscoverValid.store(pszTxIp != nullptr ? 1 : 0);
    if (pszTxIp != nullptr) snprintf(a->stDevsearchResponse.Ip, sizeof(a->stDevsearchResponse.Ip), "%s", pszTxIp);
}

// The main record as start-up leaves it for the device glue, with the IR
// UART open and receiving, and a transmitter at pszTxIp found (NULL: none).
inline void DeviceGlueStart(const char* pszTxIp) {
    for (int32_t pin : {25, 72, 90}) ASSERT_EQ(HOST_GpioCreate(pin, 1), 0);
    MAIN_SERVER_ATTR_S* a = &g_stMainServerAttr;
    MAIN_ServerAttrReset();
    MAIN_DevAttr_Init(a->azModel);
    MAIN_Netserver_DefConifg(&a->stNetServerAttr);
    ASSERT_EQ(MAIN_Devsearchserver_Start(&a->stNetServerAttr.stDevsearchAttr), 0);
    MAIN_Uart_DefConfig(&a->stUartAttr);
    ASSERT_EQ(MAIN_Uart_Init(&a->stUartAttr), 0);
    ASSERT_EQ(MAIN_Uart_RecvStart(&a->stUartAttr), 0);
    DeviceGlueFound(pszTxIp);
}

#endif  // RX_TESTS_APP_DEVICE_GLUE_UTIL_H
