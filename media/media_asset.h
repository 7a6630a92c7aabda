// Opening the program's own files by the names the system uses.
#ifndef RX_MEDIA_MEDIA_ASSET_H
#define RX_MEDIA_MEDIA_ASSET_H

#include <cstdio>

// fopen of a file the system opens by a plain name ("ASC16.hzk") or an
// absolute path. Absolute paths resolve under the root prefix; plain names
// are looked up in the root folder when a root is set, else in the working
// directory (as on the target).
FILE* MEDIA_OpenAsset(const char* pszName, const char* pszMode);

#endif  // RX_MEDIA_MEDIA_ASSET_H
