// Media types and content codings of static files, by file extension.
#ifndef RX_WEB_MIME_H
#define RX_WEB_MIME_H

#include <string>

// Type (may hold "%s" for the charset) and the codings ("gzip", "a,b") of a
// file name, from its extensions.
void mime_figure(const char* name, std::string* type, std::string* encodings);

#endif  // RX_WEB_MIME_H
