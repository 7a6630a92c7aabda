// Extension tables: codings (walked from the end) and one type lookup by
// bisection over a table sorted at compile time.
#include "web/mime.h"

#include <strings.h>

#include <cstring>

namespace {
// Works out a file's media type and content codings from its name alone, without opening the file.
// mime_figure peels extensions off the right end: while one is in kEnc it is noted as a coding and
// the walk moves left, and the first that is not is looked up in kTypes and ends the walk. So
// "a.tar.gz" yields application/x-tar with "gzip". The tables are constant and no state outlives a
// call. The bisection relies on kTypes being in strict byte order, which cmp and sorted prove
// while compiling.
struct Ext {
    // Without the dot, and lower case in kTypes, since lookups fold case while the order is
    // checked byte by byte.
    const char* ext;
    const char* val;
};

// Tried before kTypes, with case folded, so "Z" covers "z" too.
constexpr Ext kEnc[] = {{"Z", "compress"}, {"gz", "gzip"}, {"uu", "x-uuencode"}};

// Sorted by extension, byte-wise (checked below).
constexpr Ext kTypes[] = {
    {"a", "application/octet-stream"}, {"aab", "application/x-authorware-bin"},
    {"aam", "application/x-authorware-map"}, {"aas", "application/x-authorware-seg"},
    {"ai", "application/postscript"}, {"aif", "audio/x-aiff"}, {"aifc", "audio/x-aiff"},
    {"aiff", "audio/x-aiff"}, {"asc", "text/plain; charset=%s"}, {"asf", "video/x-ms-asf"},
    {"asx", "video/x-ms-asf"}, {"au", "audio/basic"}, {"avi", "video/x-msvideo"},
    {"bcpio", "application/x-bcpio"}, {"bin", "application/octet-stream"}, {"bmp", "image/bmp"},
    {"cdf", "application/x-netcdf"}, {"class", "application/x-java-vm"}, {"cpio", "application/x-cpio"},
    {"cpt", "application/mac-compactpro"}, {"crl", "application/x-pkcs7-crl"},
    {"crt", "application/x-x509-ca-cert"}, {"csh", "application/x-csh"}, {"css", "text/css; charset=%s"},
    {"dcr", "application/x-director"}, {"dir", "application/x-director"}, {"djv", "image/vnd.djvu"},
    {"djvu", "image/vnd.djvu"}, {"dll", "application/octet-stream"}, {"dms", "application/octet-stream"},
    {"doc", "application/msword"}, {"dtd", "text/xml; charset=%s"}, {"dump", "application/octet-stream"},
    {"dvi", "application/x-dvi"}, {"dxr", "application/x-director"}, {"eps", "application/postscript"},
    {"etx", "text/x-setext"}, {"exe", "application/octet-stream"}, {"ez", "application/andrew-inset"},
    {"fgd", "application/x-director"}, {"fh", "image/x-freehand"}, {"fh4", "image/x-freehand"},
    {"fh5", "image/x-freehand"}, {"fh7", "image/x-freehand"}, {"fhc", "image/x-freehand"},
    {"gif", "image/gif"}, {"gtar", "application/x-gtar"}, {"hdf", "application/x-hdf"},
    {"hqx", "application/mac-binhex40"}, {"htm", "text/html; charset=%s"}, {"html", "text/html; charset=%s"},
    {"ice", "x-conference/x-cooltalk"}, {"ief", "image/ief"}, {"iges", "model/iges"}, {"igs", "model/iges"},
    {"iv", "application/x-inventor"}, {"jar", "application/x-java-archive"}, {"jfif", "image/jpeg"},
    {"jpe", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"jpg", "image/jpeg"}, {"js", "application/x-javascript"},
    {"kar", "audio/midi"}, {"kml", "application/vnd.google-earth.kml+xml"},
    {"kmz", "application/vnd.google-earth.kmz"}, {"latex", "application/x-latex"},
    {"lha", "application/octet-stream"}, {"loc", "application/xml-loc"}, {"lzh", "application/octet-stream"},
    {"m3u", "audio/x-mpegurl"}, {"man", "application/x-troff-man"}, {"mathml", "application/mathml+xml"},
    {"me", "application/x-troff-me"}, {"mesh", "model/mesh"}, {"mid", "audio/midi"}, {"midi", "audio/midi"},
    {"mif", "application/vnd.mif"}, {"mime", "message/rfc822"}, {"mml", "application/mathml+xml"},
    {"mov", "video/quicktime"}, {"movie", "video/x-sgi-movie"}, {"mp2", "audio/mpeg"}, {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"}, {"mpe", "video/mpeg"}, {"mpeg", "video/mpeg"}, {"mpg", "video/mpeg"},
    {"mpga", "audio/mpeg"}, {"ms", "application/x-troff-ms"}, {"msh", "model/mesh"},
    {"mv", "video/x-sgi-movie"}, {"mxu", "video/vnd.mpegurl"}, {"nc", "application/x-netcdf"},
    {"o", "application/octet-stream"}, {"oda", "application/oda"}, {"ogg", "application/ogg"},
    {"pac", "application/x-ns-proxy-autoconfig"}, {"pbm", "image/x-portable-bitmap"},
    {"pdb", "chemical/x-pdb"}, {"pdf", "application/pdf"}, {"pgm", "image/x-portable-graymap"},
    {"pgn", "application/x-chess-pgn"}, {"png", "image/png"}, {"pnm", "image/x-portable-anymap"},
    {"ppm", "image/x-portable-pixmap"}, {"ppt", "application/vnd.ms-powerpoint"},
    {"ps", "application/postscript"}, {"qt", "video/quicktime"}, {"ra", "audio/x-realaudio"},
    {"ram", "audio/x-pn-realaudio"}, {"ras", "image/x-cmu-raster"}, {"rdf", "application/rdf+xml"},
    {"rgb", "image/x-rgb"}, {"rm", "audio/x-pn-realaudio"}, {"roff", "application/x-troff"},
    {"rpm", "audio/x-pn-realaudio-plugin"}, {"rss", "application/rss+xml"}, {"rtf", "text/rtf; charset=%s"},
    {"rtx", "text/richtext; charset=%s"}, {"sgm", "text/sgml; charset=%s"}, {"sgml", "text/sgml; charset=%s"},
    {"sh", "application/x-sh"}, {"shar", "application/x-shar"}, {"silo", "model/mesh"},
    {"sit", "application/x-stuffit"}, {"skd", "application/x-koan"}, {"skm", "application/x-koan"},
    {"skp", "application/x-koan"}, {"skt", "application/x-koan"}, {"smi", "application/smil"},
    {"smil", "application/smil"}, {"snd", "audio/basic"}, {"so", "application/octet-stream"},
    {"spl", "application/x-futuresplash"}, {"src", "application/x-wais-source"},
    {"stc", "application/vnd.sun.xml.calc.template"}, {"std", "application/vnd.sun.xml.draw.template"},
    {"sti", "application/vnd.sun.xml.impress.template"}, {"stw", "application/vnd.sun.xml.writer.template"},
    {"sv4cpio", "application/x-sv4cpio"}, {"sv4crc", "application/x-sv4crc"}, {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"}, {"swf", "application/x-shockwave-flash"}, {"sxc", "application/vnd.sun.xml.calc"},
    {"sxd", "application/vnd.sun.xml.draw"}, {"sxg", "application/vnd.sun.xml.writer.global"},
    {"sxi", "application/vnd.sun.xml.impress"}, {"sxm", "application/vnd.sun.xml.math"},
    {"sxw", "application/vnd.sun.xml.writer"}, {"t", "application/x-troff"}, {"tar", "application/x-tar"},
    {"tcl", "application/x-tcl"}, {"tex", "application/x-tex"}, {"texi", "application/x-texinfo"},
    {"texinfo", "application/x-texinfo"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"},
    {"tr", "application/x-troff"}, {"tsp", "application/dsptype"}, {"tsv", "text/tab-separated-values; charset=%s"},
    {"txt", "text/plain; charset=%s"}, {"ustar", "application/x-ustar"}, {"vcd", "application/x-cdlink"},
    {"vrml", "model/vrml"}, {"vx", "video/x-rad-screenplay"}, {"wav", "audio/x-wav"}, {"wax", "audio/x-ms-wax"},
    {"wbmp", "image/vnd.wap.wbmp"}, {"wbxml", "application/vnd.wap.wbxml"}, {"wm", "video/x-ms-wm"},
    {"wma", "audio/x-ms-wma"}, {"wmd", "application/x-ms-wmd"}, {"wml", "text/vnd.wap.wml"},
    {"wmlc", "application/vnd.wap.wmlc"}, {"wmls", "text/vnd.wap.wmlscript"},
    {"wmlsc", "application/vnd.wap.wmlscriptc"}, {"wmv", "video/x-ms-wmv"}, {"wmx", "video/x-ms-wmx"},
    {"wmz", "application/x-ms-wmz"}, {"wrl", "model/vrml"}, {"wsrc", "application/x-wais-source"},
    {"wvx", "video/x-ms-wvx"}, {"xbm", "image/x-xbitmap"}, {"xht", "application/xhtml+xml; charset=%s"},
    {"xhtml", "application/xhtml+xml; charset=%s"}, {"xls", "application/vnd.ms-excel"},
    {"xml", "text/xml; charset=%s"}, {"xpm", "image/x-xpixmap"}, {"xsl", "text/xml; charset=%s"},
    {"xwd", "image/x-xwindowdump"}, {"xyz", "chemical/x-xyz"}, {"zip", "application/zip"},
};
constexpr size_t kNTypes = sizeof(kTypes) / sizeof(kTypes[0]);
// Adding or removing a row means changing this number too; a row lost in an edit stops the build.
static_assert(kNTypes == 193, "one row per extension");

// Orders like strcmp but can run at compile time, as sorted needs. A prefix comes first: "aif"
// against "aifc" stops at the NUL and gives 0 - 99, below zero.
constexpr int cmp(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return (unsigned char)*a - (unsigned char)*b;
}
constexpr bool sorted() {
    // Equality fails as well, so a duplicate extension stops the build instead of leaving one of
    // its rows unreachable or picked by position.
    for (size_t i = 1; i < kNTypes; ++i)
        if (cmp(kTypes[i - 1].ext, kTypes[i].ext) >= 0) return false;
    return true;
}
static_assert(sorted(), "types sorted by extension for bisection");

// Stands for names with no extension, an unknown one or codings alone, such as "README" or
// "notes.gz".
constexpr const char* kDefaultType = "text/plain; charset=%s";

// Case-insensitive compare of ext[0..len) with a NUL-terminated key.
int cmp_ext(const char* ext, size_t len, const char* key) {
    // ext runs on into the rest of the name, hence the limit of len. A shorter key differs at its
    // own NUL, so "html" against "htm" is positive here.
    int c = strncasecmp(ext, key, len);
    if (c) return c;
    // The first len characters agree, so key[len] is readable. A longer key sorts after ext: "htm"
    // against "html" gives -1.
    return key[len] ? -1 : 0;
}
}  // namespace

// name must not point into either result, since both are overwritten before it is read. *encodings
// ends up empty when no coding is found.
void mime_figure(const char* name, std::string* type, std::string* encodings) {
    std::string codings[100];
    int n_codings = 0;
    *type = kDefaultType;
    encodings->clear();
    size_t end = strlen(name);
    // Only the last component's extensions count.
    const char* slash = strrchr(name, '/');
    size_t start = slash ? (size_t)(slash - name) + 1 : 0;
    while (end > start) {
        // Moves to just after the nearest dot on the left. In "x.tar.gz" end is 8 and dot stops at
        // 6, giving "gz"; the next round has end 5 and dot 2, giving "tar".
        size_t dot = end;
        while (dot > start && name[dot - 1] != '.') --dot;
        // What is left is the stem, even when it reads like an extension: a file called "gz" has
        // no coding.
        if (dot == start) break;  // no further extension
        const char* ext = name + dot;
        size_t len = end - dot;
        bool coding = false;
        for (const Ext& e : kEnc) {
            // Without the length test, "g" would pass for "gz".
            if (strlen(e.ext) == len && strncasecmp(ext, e.ext, len) == 0) {
                // Codings past 100 are left out of the list but still stepped over, so the type is
                // found all the same.
                if (n_codings < 100) codings[n_codings++] = e.val;
                coding = true;
                break;
            }
        }
        if (coding) {
            // Leaves end on the dot, which the next round excludes. dot is above start here, so
            // end cannot fall below start; for ".gz" they become equal and the loop ends.
            end = dot - 1;
            continue;
        }
        // Rows still possible lie in [lo, hi); 193 rows take at most 8 probes. An empty extension,
        // as in "name.", sorts before every key and keeps the default type.
        size_t lo = 0, hi = kNTypes;
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            int c = cmp_ext(ext, len, kTypes[mid].ext);
            if (c == 0) {
                *type = kTypes[mid].val;
                break;
            }
            if (c < 0) hi = mid; else lo = mid + 1;
        }
        // Found or not, the first extension that is no coding ends the walk: "a.html.foo" keeps
        // the default type and html is never looked at.
        break;
    }
    // Backwards, to list codings in the order the name shows them: "a.tar.gz.Z" was noted as
    // compress, gzip and comes out as "gzip,compress".
    for (int i = n_codings - 1; i >= 0; --i) {
        if (!encodings->empty()) *encodings += ',';
        *encodings += codings[i];
    }
}
