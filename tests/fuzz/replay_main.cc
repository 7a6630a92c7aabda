// Replays a fuzz target's corpus: every regular file under the folders given
// on the command line is fed once to LLVMFuzzerTestOneInput. A crash or a
// sanitizer report fails the test; an empty or missing corpus fails too.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int ReplayPath(const std::string& path, int* count) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "replay: cannot stat %s\n", path.c_str());
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        DIR* dir = opendir(path.c_str());
        if (dir == nullptr) return -1;
        std::vector<std::string> names;
        while (struct dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            names.push_back(path + "/" + e->d_name);
        }
        closedir(dir);
        for (const std::string& n : names)
            if (ReplayPath(n, count) != 0) return -1;
        return 0;
    }
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    std::vector<uint8_t> buf;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) buf.insert(buf.end(), chunk, chunk + n);
    fclose(f);
    LLVMFuzzerTestOneInput(buf.empty() ? nullptr : buf.data(), buf.size());
    ++*count;
    return 0;
}

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i)
        if (ReplayPath(argv[i], &count) != 0) return 1;
    printf("replayed %d inputs\n", count);
    return count > 0 ? 0 : 1;
}
