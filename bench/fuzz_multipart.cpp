// Fuzz target for the multipart parser. Input: one byte of boundary length, the boundary, one byte
// of block size, then the body. Every body is parsed twice, from memory and from a descriptor read
// in tiny blocks; both must give the same parts, file parts must hold exactly their data, and
// releasing the parts must leave no temporary file behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "front/dispatchreq.h"
#include "front/multipart.h"
#include "platform/paths.h"

// The intake links against the dispatcher; nothing is dispatched here.
void DispatchWebReq(const char *, char *) {}

namespace {

std::string g_tmp;

struct Seen {
    std::string name, value, fileName, contentType, data;
    int32_t length;
};

std::string read_file(const char *path)
{
    std::string out;
    FILE *f = fopen(path, "rb");
    if (!f)
        return "<missing>";
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

int parse(MultipartReader *mp, const std::string &boundary, std::vector<Seen> *seen)
{
    FormPart *head = nullptr;
    int rc = cgiParseMultipart(mp, boundary.c_str(), &head);
    for (FormPart *p = head; p; p = p->next) {
        Seen s{p->name, std::string(p->value), p->fileName, p->contentType, "", p->valueLength};
        if (p->tfileName[0]) {
            s.data = read_file(p->tfileName);
            if (s.data.size() != static_cast<size_t>(p->valueLength))
                abort();
        } else {
            s.data.assign(p->value, static_cast<size_t>(p->valueLength));
            if (p->value[p->valueLength] != '\0')
                abort();
        }
        seen->push_back(s);
    }
    cgiFreeFormParts(&head);
    return rc;
}

bool tmp_is_empty()
{
    DIR *d = opendir(g_tmp.c_str());
    if (!d)
        return false;
    bool empty = true;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            empty = false;
    closedir(d);
    return empty;
}

bool same(const std::vector<Seen> &a, const std::vector<Seen> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].value != b[i].value || a[i].fileName != b[i].fileName ||
            a[i].contentType != b[i].contentType || a[i].data != b[i].data || a[i].length != b[i].length)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/nvrfuzz.XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    setenv("NVR_ROOT", tmpl, 1);
    g_tmp = std::string(tmpl) + "/tmp";
    mkdir(g_tmp.c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    size_t blen = data[0] % 72;
    if (blen + 2 > size)
        return 0;
    std::string boundary(reinterpret_cast<const char *>(data + 1), blen);
    boundary = boundary.c_str(); // a boundary comes from a C text
    size_t block = 1 + data[1 + blen] % 9;
    const uint8_t *body = data + 2 + blen;
    size_t body_len = size - 2 - blen;

    MultipartReader *mem = new MultipartReader;
    mpInitMemory(mem, body, body_len);
    std::vector<Seen> a;
    int rc_a = parse(mem, boundary, &a);
    int32_t consumed_a = mem->consumed;
    mpRelease(mem);
    delete mem;
    if (!tmp_is_empty())
        abort();

    int fd = memfd_create("body", 0);
    if (fd < 0)
        abort();
    // Trailing bytes beyond the announced length must never be read.
    if (write(fd, body, body_len) != static_cast<ssize_t>(body_len) || write(fd, "\r\n--", 4) != 4)
        abort();
    lseek(fd, 0, SEEK_SET);
    MultipartReader *file = new MultipartReader;
    if (mpInitFd(file, fd, static_cast<int64_t>(body_len)) != 0)
        abort();
    file->blockCap = block;
    std::vector<Seen> b;
    int rc_b = parse(file, boundary, &b);
    int32_t consumed_b = file->consumed;
    mpRelease(file);
    delete file;
    close(fd);
    if (!tmp_is_empty())
        abort();

    if (rc_a != rc_b || consumed_a != consumed_b || !same(a, b))
        abort();
    if (consumed_a < 0 || static_cast<size_t>(consumed_a) > body_len)
        abort();
    return 0;
}
