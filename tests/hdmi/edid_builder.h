// A small EDID builder for the tests: base block with a vendor and product,
// an optional CEA-861 extension filled with data blocks in order, and the
// checksums (optionally steering block 0's checksum byte to a given value).
#ifndef RX_TESTS_HDMI_EDID_BUILDER_H
#define RX_TESTS_HDMI_EDID_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <vector>

class EdidBuilder {
public:
    EdidBuilder(uint8_t u8Mfg0 = 0x4C, uint8_t u8Mfg1 = 0x2D, uint8_t u8Prod0 = 0x10, uint8_t u8Prod1 = 0x00)
        : e(256, 0) {
        const uint8_t kHead[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        for (int i = 0; i < 8; i++) e[i] = kHead[i];
        e[8] = u8Mfg0;
        e[9] = u8Mfg1;
        e[10] = u8Prod0;
        e[11] = u8Prod1;
        e[18] = 1;
        e[19] = 3;
        e[20] = 0x80;
    }
    // Start the extension block (revision 3).
    EdidBuilder& Cea(uint8_t u8Flags = 0x70) {
        e[126] = 1;
        e[128] = 0x02;
        e[129] = 0x03;
        e[131] = u8Flags;
        u32Cur = 132;
        return *this;
    }
    // One data block: tag and payload (the length is filled in).
    EdidBuilder& Block(uint8_t u8Tag, std::initializer_list<uint8_t> payload) {
        e[u32Cur++] = (uint8_t)(u8Tag << 5 | payload.size());
        for (uint8_t b : payload) e[u32Cur++] = b;
        return *this;
    }
    EdidBuilder& Raw(uint32_t u32At, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) e[u32At++] = b;
        return *this;
    }
    // DTD offset behind the blocks, checksums; u16Sum0 steers byte 127.
    std::vector<uint8_t> Done(int s32Sum0 = -1, int s32DtdOffset = -1) {
        if (e[126] != 0) e[130] = (uint8_t)(s32DtdOffset >= 0 ? s32DtdOffset : (int)(u32Cur - 128));
        if (s32Sum0 >= 0) {
            e[16] = 0;
            uint8_t u8Sum = 0;
            for (int i = 0; i < 127; i++) u8Sum = (uint8_t)(u8Sum + e[i]);
            e[16] = (uint8_t)(0x100 - u8Sum - s32Sum0);  // week byte takes up the difference
        }
        Fix(0);
        if (e[126] != 0) Fix(128);
        return e;
    }

private:
    void Fix(int o) {
        uint8_t u8Sum = 0;
        for (int i = 0; i < 127; i++) u8Sum = (uint8_t)(u8Sum + e[o + i]);
        e[o + 127] = (uint8_t)(0x100 - u8Sum);
    }
    std::vector<uint8_t> e;
    uint32_t u32Cur = 132;
};

#endif  // RX_TESTS_HDMI_EDID_BUILDER_H
