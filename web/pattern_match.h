// Path patterns: "?" one character, "*" a run without "/", "**" any run,
// pieces of a list separated by "|".
#ifndef RX_WEB_PATTERN_MATCH_H
#define RX_WEB_PATTERN_MATCH_H

// 1 when str matches any piece of the pattern list, else 0.
int pattern_match(const char* pattern, const char* str);
// 1 when str matches the first len bytes of pattern, else 0.
int pattern_match_one(const char* pattern, int len, const char* str);

#endif  // RX_WEB_PATTERN_MATCH_H
