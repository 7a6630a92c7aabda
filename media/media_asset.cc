// Asset lookup: plain names under the root folder when one is set.
#include "media/media_asset.h"

#include <string>

#include "platform/platform.h"

FILE* MEDIA_OpenAsset(const char* pszName, const char* pszMode) {
    if (pszName == nullptr || pszMode == nullptr) return nullptr;
    if (pszName[0] == '/' || PLAT_GetRoot()[0] == '\0') return PLAT_Fopen(pszName, pszMode);
    std::string path = std::string(PLAT_GetRoot()) + "/" + pszName;
    return fopen(path.c_str(), pszMode);
}
