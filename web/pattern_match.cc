// Path pattern matcher.
//
// The result only says whether some split of the string fits the pattern, so
// the matcher walks the pattern once and keeps the set of string positions
// reachable so far (one pass over the string per pattern element) instead of
// backtracking: a match costs at most pattern length x string length steps,
// however many wildcards the pattern holds.
#include "web/pattern_match.h"

#include <algorithm>
#include <cstring>
#include <vector>

int pattern_match_one(const char* pattern, int len, const char* str) {
    const size_t n = strlen(str);
    std::vector<char> cur(n + 1, 0), next(n + 1, 0);
    cur[0] = 1;
    for (int pi = 0; pi < len; ++pi) {
        char pc = pattern[pi];
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        if (pc == '*' && pi + 1 < len && pattern[pi + 1] == '*') {
            // "**": any run, "/" included: every position from the first reachable one.
            ++pi;
            size_t first = 0;
            while (first <= n && !cur[first]) ++first;
            for (size_t j = first; j <= n; ++j) next[j] = 1, any = true;
        } else if (pc == '*') {
            // "*": a run without "/".
            bool active = false;
            for (size_t j = 0; j <= n; ++j) {
                if (j > 0 && str[j - 1] == '/') active = false;
                if (cur[j]) active = true;
                if (active) next[j] = 1, any = true;
            }
        } else {
            for (size_t i = 0; i < n; ++i)
                if (cur[i] && (pc == '?' || str[i] == pc)) next[i + 1] = 1, any = true;
        }
        cur.swap(next);
        if (!any) return 0;
    }
    return cur[n] ? 1 : 0;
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
