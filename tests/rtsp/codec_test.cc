// MD5 against RFC 1321's suite, base64 against RFC 4648's vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base64.h"
#include "md5.h"

namespace {

// The one-shot md5_hex and the md5_init, md5_update, md5_final sequence must give the same digest.
// The text lengths matter as much as the letters: 62 characters leave no room in a 64-byte block
// for the padding and length, and 80 characters spill into a second block.
TEST(Md5, Rfc1321Suite) {
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char hex[33];
        md5_hex(c.text, (uint32_t)strlen(c.text), hex);
        EXPECT_STREQ(hex, c.hex);
        // The same text fed in pieces of every size crosses the block edges.
        for (uint32_t step = 1; step <= 70; step += 23) {
            // The steps are 1, 24, 47 and 70, so the 80-character text also goes in as 24+24+24+8,
            // 47+33 and 70+10. For the empty text the loop below does not run, and md5_final must
            // work with no update before it.
            MD5_CTX_S ctx;
            md5_init(&ctx);
            for (uint32_t i = 0; i < strlen(c.text); i += step) {
                uint32_t n = (uint32_t)strlen(c.text) - i < step ? (uint32_t)strlen(c.text) - i : step;
                md5_update(&ctx, c.text + i, n);
            }
            uint8_t d[16];
            md5_final(&ctx, d);
            char h2[33];
            // Each call writes two digits and a terminator that the next call overwrites; the last
            // terminator lands in h2[32], the final byte.
            for (int k = 0; k < 16; ++k) snprintf(h2 + 2 * k, 3, "%02x", d[k]);
            EXPECT_STREQ(h2, c.hex);
            EXPECT_EQ(ctx.u64Count, 0u);  // wiped
        }
    }
}

TEST(Base64, Rfc4648Vectors) {
    const struct {
        const char* plain;
        const char* coded;
    } cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        char out[16] = {0};
        uint32_t n = base64_encode(out, (const uint8_t*)c.plain, (uint32_t)strlen(c.plain));
        // The string is built from the returned length, so n must count the coded characters
        // without a terminator.
        EXPECT_EQ(std::string(out, n), c.coded);
        uint8_t back[16];
        int32_t m = base64_decode(back, sizeof(back), c.coded, (uint32_t)strlen(c.coded));
        // A negative length cast to size_t would become huge, so the test stops before building
        // the string.
        ASSERT_GE(m, 0);
        EXPECT_EQ(std::string((const char*)back, (size_t)m), c.plain);
    }
}

TEST(Base64, LenientDecodingNeverOverruns) {
    const struct {
        const char* coded;
        int32_t size;  // output room
        const char* plain;  // nullptr: refused
    } cases[] = {
        {"Zm9vYg", 16, "foob"},     // unpadded last group of two
        {"Zm9vYmE", 16, "fooba"},   // unpadded last group of three
        {"Zm9vY", 16, "foo"},       // a single leftover character gives nothing
        {"Zm9v", 2, nullptr},       // does not fit
        {"Zm9vYmFy", 6, "foobar"},  // exactly fits
        {"Zg==Zm9v", 16, "f"},      // padding ends the data
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coded);
        uint8_t out[16];
        // The room passed is the case's own size, not the 16 bytes of out: "Zm9v" needs 3 bytes
        // and is refused with room for 2.
        int32_t n = base64_decode(out, (uint32_t)c.size, c.coded, (uint32_t)strlen(c.coded));
        if (c.plain == nullptr) {
            EXPECT_EQ(n, -1);
        } else {
            ASSERT_GE(n, 0);
            EXPECT_EQ(std::string((const char*)out, (size_t)n), c.plain);
        }
    }
    uint8_t out[3];
    // Four characters of 6 zero bits make 24 bits, the three zero bytes that exactly fill out.
    EXPECT_EQ(base64_decode(out, sizeof(out), "!!!!", 4), 3);  // outside the alphabet counts as 0
    EXPECT_EQ(out[0] | out[1] | out[2], 0);
}

}  // namespace
