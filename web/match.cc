// Path pattern matcher.
//
// The longest run is tried first, then shorter ones. Without a bound this
// backtracking is exponential in the number of wildcards ("**a**a**a..." on a
// long path); the matcher remembers which (pattern, string) positions already
// failed for a wildcard, so each pair is tried once and a match costs at most
// pattern length x string length steps.
#include "web/match.h"

#include <cstring>
#include <vector>

namespace {
struct Matcher {
    const char* pat;
    int plen;
    const char* str;
    int slen;
    std::vector<unsigned char> failed;  // (pi, si) known to fail, for wildcard positions

    bool known_fail(int pi, int si) const { return !failed.empty() && failed[(size_t)pi * (slen + 1) + si]; }
    void mark_fail(int pi, int si) {
        if (failed.empty()) failed.assign((size_t)(plen + 1) * (slen + 1), 0);
        failed[(size_t)pi * (slen + 1) + si] = 1;
    }

    bool run(int pi, int si) {
        for (; pi < plen; ++pi, ++si) {
            char pc = pat[pi];
            if (pc == '?') {
                if (si >= slen) return false;
            } else if (pc == '*') {
                bool dbl = pi + 1 < plen && pat[pi + 1] == '*';
                int rest = pi + (dbl ? 2 : 1);
                if (known_fail(pi, si)) return false;
                int end = si;
                if (dbl) end = slen;
                else while (end < slen && str[end] != '/') ++end;
                for (int e = end; e >= si; --e)
                    if (run(rest, e)) return true;
                mark_fail(pi, si);
                return false;
            } else {
                if (si >= slen || str[si] != pc) return false;
            }
        }
        return si == slen;
    }
};
}  // namespace

int pattern_match_one(const char* pattern, int len, const char* str) {
    Matcher m{pattern, len, str, (int)strlen(str), {}};
    return m.run(0, 0) ? 1 : 0;
}

int pattern_match(const char* pattern, const char* str) {
    const char* p = pattern;
    for (;;) {
        const char* bar = strchr(p, '|');
        int len = bar ? (int)(bar - p) : (int)strlen(p);
        if (pattern_match_one(p, len, str)) return 1;
        if (!bar) return 0;
        p = bar + 1;
    }
}
