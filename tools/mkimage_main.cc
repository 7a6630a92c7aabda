// mkimage: writes a full flash image for the unit's firmware update.
//
//   mkimage OUT [-m MODEL] [-v MAJOR.MINOR.PATCH] [-M MAC] PART=FILE@OFFSET ...
//
// PART is one of u-boot, kernel, key_cust, logo, rootfs, miservice, customer;
// OFFSET (hexadecimal with 0x, or decimal) is the partition's flash address.
// Parts not given are listed disabled. The parameter block is the header's own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/mkimage.h"

namespace {
int Usage() {
    fprintf(stderr, "usage: mkimage OUT [-m MODEL] [-v MAJOR.MINOR.PATCH] [-M MAC] PART=FILE@OFFSET ...\n");
    return 2;
}

int AddPart(MKIMAGE_SPEC_S* pstSpec, const char* pszArg) {
    const char* eq = strchr(pszArg, '=');
    const char* at = eq ? strrchr(eq, '@') : nullptr;
    if (eq == nullptr || at == nullptr) return -1;
    std::string strName(pszArg, (size_t)(eq - pszArg));
    std::string strFile(eq + 1, (size_t)(at - eq - 1));
    char* end = nullptr;
    unsigned long u32Offset = strtoul(at + 1, &end, 0);
    if (end == at + 1 || *end != '\0' || u32Offset >= IMAGE_BUF_SIZE) return -1;
    for (uint32_t i = 0; i < IMAGE_PART_NUM; ++i) {
        if (strName != MKIMAGE_PART_NAMES[i]) continue;
        std::ifstream f(strFile, std::ios::binary);
        if (!f) {
            fprintf(stderr, "mkimage: cannot read %s\n", strFile.c_str());
            return -1;
        }
        pstSpec->astPart[i].data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        pstSpec->astPart[i].u32Offset = (uint32_t)u32Offset;
        pstSpec->astPart[i].u32Enable = 1;
        return 0;
    }
    fprintf(stderr, "mkimage: unknown partition %s\n", strName.c_str());
    return -1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    MKIMAGE_SPEC_S stSpec;
    for (int i = 2; i < argc; ++i) {
        if ((!strcmp(argv[i], "-m") || !strcmp(argv[i], "-v") || !strcmp(argv[i], "-M")) && i + 1 < argc) {
            const char* v = argv[++i];
            if (argv[i - 1][1] == 'm') stSpec.strModel = v;
            if (argv[i - 1][1] == 'M') stSpec.strMac = v;
            unsigned a, b, c;
            if (argv[i - 1][1] == 'v') {
                if (sscanf(v, "%3u.%3u.%3u", &a, &b, &c) != 3 || a > 255 || b > 255 || c > 255) return Usage();
                stSpec.u32Version = a << 16 | b << 8 | c;
            }
        } else if (AddPart(&stSpec, argv[i]) != 0) {
            return Usage();
        }
    }
    std::vector<uint8_t> image = MKIMAGE_Build(stSpec);
    if (image.empty()) {
        fprintf(stderr, "mkimage: a partition does not fit the image or overlaps its header\n");
        return 1;
    }
    FILE* f = fopen(argv[1], "wb");
    if (f == nullptr || fwrite(image.data(), 1, image.size(), f) != image.size() || fclose(f) != 0) {
        fprintf(stderr, "mkimage: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
