// Names beneath the web root known to resolve to a served file, and whether
// the rules file ".htpasswd" is known to be absent, kept only while inotify
// reports no change in any folder on the way or in the file itself. A hit
// saves the open, status and close of the file (and the failed open of the
// rules file) for each request; the first change drops everything.
//
// Only names without symbolic links are kept (their folders are the ones
// watched). Without inotify or /proc nothing is kept and every request opens
// its file as before.
#ifndef RX_WEB_NCACHE_H
#define RX_WEB_NCACHE_H

#include <sys/stat.h>

#include <string>

// Starts over the web root's directory descriptor (kept by the caller).
void ncache_open(int root_fd);
void ncache_close(void);
// Once per request, before any lookup or open: drops everything when a change
// was reported since the last call, so every change made before the request
// arrived is seen.
void ncache_check(void);
// The status the file had when name was added; false when name is unknown.
bool ncache_lookup(const std::string& name, struct stat* st);
// Keeps name, open beneath the root as fd with status st (a world-readable
// regular file that may be served), when it resolves without symbolic links.
void ncache_add(const std::string& name, int fd, const struct stat* st);
// 1 when the rules file is known to be absent.
int ncache_rules_absent(void);
// Called after the rules file was not found by an open that followed
// ncache_check in the same request.
void ncache_note_rules_absent(void);
// Counters for tests: names kept, changes seen.
void ncache_counts(int* names, long* flushes);

#endif  // RX_WEB_NCACHE_H
