// The identity-chip tool of the simulator: the chip is a file under the product root.
//   vavara_razazu -r N     prints "Read old:<text>" (the stored text; N is the chip size)
//   vavara_razazu TEXT     stores TEXT (one argument, at most 63 bytes) as the chip text
// Exit status 0 on success, 1 on a usage error or a failed read or write.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths.h"

namespace {

const char kChipFile[] = "/var/lib/identity_chip";
constexpr size_t kChipMax = 63;

int read_chip(void)
{
    FILE *fp = fopen(nvr_path(kChipFile).c_str(), "r");
    if (!fp)
        return 1;
    char buf[kChipMax + 1];
    size_t n = fread(buf, 1, kChipMax, fp);
    fclose(fp);
    buf[n] = '\0';
    buf[strcspn(buf, "\r\n")] = '\0';
    printf("chip: identity\nRead old:%s\n", buf);
    return 0;
}

int write_chip(const char *text)
{
    size_t n = strlen(text);
    if (n > kChipMax || strpbrk(text, "\r\n"))
        return 1;
    if (nvr_make_parent_dirs(kChipFile) != 0)
        return 1;
    std::string path = nvr_path(kChipFile);
    std::string tmp = path + ".new";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 1;
    bool ok = write(fd, text, n) == static_cast<ssize_t>(n);
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return 1;
    }
    printf("Write new:%s\n", text);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "-r") == 0)
        return read_chip();
    if (argc == 2)
        return write_chip(argv[1]);
    fprintf(stderr, "usage: vavara_razazu -r SIZE | vavara_razazu TEXT\n");
    return 1;
}
