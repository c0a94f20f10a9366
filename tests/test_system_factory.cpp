// Factory options ("/vb.htm") with the identity-chip tool, camera address ranges ("/ipc"), the
// OEM package ("/oem") and the fixed answers.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/records/camera.h"
#include "platform/webcodec.h"
#include "tests/test_network.h"

namespace {

// The tests seed and read the chip here through root, so an update is checked in the file itself
// as well as in the answer.
const char kChipFile[] = "/var/lib/identity_chip";
// "ZU", then the N (2..8), H (9..11), E (12..19) and S (20..31) fields.
const char kChip[] = "ZUN123456H12E1234567S12345678901";
// 32 characters and the closing NUL: 2 + 7 + 3 + 8 + 12 for the prefix and the four fields. A
// miscounted literal would shift the offsets on which the expected chips below rest.
static_assert(sizeof kChip == 33);

// Cuts the program's path at its last slash: "/a/b/prog" gives "/a/b". The path has to contain a
// slash, since without one substr returns the whole string.
std::string bin_dir()
{
    std::string cgi = kNvrCgi;
    return cgi.substr(0, cgi.rfind('/'));
}

// Sends "/vb.htm" requests with a PATH chosen per call, so a test decides whether the chip tool
// can be found. Parameters, files under root and recorded daemon messages come from NetworkTest,
// and the tests compare them with the answer body, because an option may answer OK and still have
// to be checked for its effect.
class FactoryTest : public NetworkTest {
protected:
    // The built chip tool first on PATH (tools_on_path false: no tool at all).
    CgiResponse vb(const std::string &query, bool tools_on_path = true)
    {
        CgiRequest req;
        req.path = "/vb.htm";
        req.query = query;
        req.cookie = cookie;
        req.env.push_back({"PATH", tools_on_path ? bin_dir() + ":/usr/bin:/bin" : "/nonexistent"});
        return run(req);
    }
};

TEST_F(FactoryTest, option_table_answers)
{
    struct {
        std::string query, body;
    } cases[] = {
        {"moxie", "ERROR"},   // a text option without an action
        {"debug", "ERROR"},
        {"foo", "PARAM ERROR"}, // no '='
        {"foo=1", "ERROR"},     // not in the table
        {"setlang=" + std::string(62, '1'), "PARAM ERROR"}, // 70 characters
        {std::string(64, 'a') + "=", "PARAM ERROR"},        // a name that fills its field
        {"softversion", "7x.7.0.9"},
        {"softversion=9", "7x.7.0.9"},
        {"setdefault=1", ""},
        {"paratest=other", "Param ERROR"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vb(c.query).body, c.body) << c.query;
    // Stored only after the loop: the two softversion cases expect the answer that stands before
    // this parameter is written.
    set_param("software_version", "8.1.0.2");
    EXPECT_EQ(vb("softversion").body, "8.1.0.2");
}

TEST_F(FactoryTest, chained_options_run_in_order_and_stop_at_an_unknown_name)
{
    // Each option writes its own answer: the second follows the first.
    EXPECT_EQ(vb("setlang=2&hotplug=1").body, "OKContent-type: text/plain\r\n\r\nOK");
    // The message may arrive after the answer, so wait for it. The ASSERT also keeps at(0) below
    // from throwing on an empty list.
    ASSERT_TRUE(daemon->wait_for(4000));
    EXPECT_EQ(daemon->messages(4000).at(0).payload, bytes_of(int32_t{2}));
    EXPECT_EQ(param("hdmihotplug"), "1");

    // Nothing is rolled back: decode=4 is already stored when the unknown name ends the chain.
    // hdmihotplug holds 1 from the request above, so a hotplug=0 that did run would show.
    EXPECT_EQ(vb("decode=4&bogus=1&hotplug=0").body, "OKContent-type: text/plain\r\n\r\nERROR");
    EXPECT_EQ(param("decode"), "4");
    EXPECT_EQ(param("hdmihotplug"), "1"); // after the unknown name: not run
}

TEST_F(FactoryTest, chip_reads_and_writes_through_the_tool)
{
    EXPECT_EQ(vb("paratest=chipinfo").body, "ERROR"); // no chip yet
    root->write_file(kChipFile, kChip);
    EXPECT_EQ(vb("paratest=chipinfo").body, std::string("OK chipinfo=") + kChip + "\r\n");
    EXPECT_EQ(vb("paratest=chipinfo", false).body, "ERROR"); // no tool

    // The cases build on each other and must keep their order: each starts from the chip the last
    // accepted one left. An empty chip column means the update is refused and the file stays as it
    // was. modelupdate pads a short value with zeros to its field, so H1 becomes H10 and N77
    // becomes N770000, while chipupdate refuses S12.
    struct {
        // Worked case for chipupdate: S99999999999 puts its eleven digits at 20..30, over the
        // letter S, and position 31 keeps the old last digit 1, which gives 999999999991. In the
        // same way H55 turns H10 into 550, with the 0 left from before.
        std::string option, answer, chip;
    } cases[] = {
        {"modelupdate=H1", "OK modelupdate", "ZUN123456H10E1234567S12345678901"},
        {"modelupdate=N77", "OK modelupdate", "ZUN770000H10E1234567S12345678901"},
        {"modelupdate=E12345678", "NG modelupdate", ""},  // longer than its field
        {"modelupdate=X1", "NG modelupdate", ""},
        {"chipupdate=N654321", "OK chipupdate", "ZUN654321H10E1234567S12345678901"},
        // Only the N field keeps its letter: the other fields' values start at the letter.
        {"chipupdate=S99999999999", "OK chipupdate", "ZUN654321H10E1234567999999999991"},
        {"chipupdate=E7654321", "OK chipupdate", "ZUN654321H1076543217999999999991"},
        {"chipupdate=H55", "OK chipupdate", "ZUN65432155076543217999999999991"},
        {"chipupdate=S12", "NG chipupdate", ""}, // too short for its field
        {"chipupdate=Q1", "NG chipupdate", ""},
        {"chipupdate=", "NG chipupdate", ""},
        {"chipupdate=ZUNABCDEFGHIJKLMNOPQRSTUV", "OK chipupdate", "ZUNABCDEFGHIJKLMNOPQRSTUV0000000"}, // 25: padded
        {"chipupdate=ZUN" + std::string(30, 'x'), "NG chipupdate", ""},                          // 33
    };
    std::string chip = kChip;
    for (const auto &c : cases) {
        EXPECT_EQ(vb(c.option).body, c.answer) << c.option;
        // The file is compared after a refusal too, against the text of the last accepted case.
        if (!c.chip.empty())
            chip = c.chip;
        EXPECT_EQ(root->read_file(kChipFile), chip) << c.option;
    }
}

TEST_F(FactoryTest, hostile_chip_text_reaches_the_tool_as_one_argument)
{
    root->write_file(kChipFile, kChip);
    // Starts with "ZUN" and fills the chip exactly, so it is taken as a whole chip without padding
    // and must come back byte for byte. The quote, semicolons, backticks and $( ) would each
    // change the command if a shell parsed them.
    const std::string hostile = "ZUN'; touch pwned; `id` $(id) #x"; // 32 characters
    EXPECT_EQ(vb("chipupdate=" + hostile).body, "OK chipupdate");
    EXPECT_EQ(root->read_file(kChipFile), hostile);
    EXPECT_FALSE(root->exists("/pwned"));
    // A relative touch could land in the working directory of the test itself instead of the root,
    // so both places are checked.
    EXPECT_EQ(access("pwned", F_OK), -1);
    // The chip is read through a pipe: no fixed file under /tmp.
    EXPECT_FALSE(root->exists("/tmp/chipinfo.txt"));
}

TEST_F(FactoryTest, oemclean_restores_the_plain_device)
{
    // The plain copies lie in the same folder that has to end up without files, so they must be
    // copied to /opt/app/bin before the folder is emptied. logo.jpg has an OEM version there to
    // overwrite, while gui.rcc has to be created.
    root->write_file("/mnt/nand2/logo.jpg_bk", "plain logo");
    root->write_file("/mnt/nand2/gui.rcc_bk", "plain gui");
    root->write_file("/mnt/nand2/brand/extra.txt", "oem");
    root->write_file("/opt/app/bin/logo.jpg", "oem logo");
    set_param("oem_type", "90");
    EXPECT_EQ(vb("oemclean").body, "OK");
    EXPECT_EQ(root->read_file("/opt/app/bin/logo.jpg"), "plain logo");
    EXPECT_EQ(root->read_file("/opt/app/bin/gui.rcc"), "plain gui");
    EXPECT_TRUE(root->files_under("/mnt/nand2").empty());
    for (const char *marker : {"/mnt/nand/app/eraseip", "/mnt/nand/app/eraseuser", "/mnt/nand/app/eraseall"})
        EXPECT_TRUE(root->exists(marker)) << marker;
    EXPECT_EQ(param("oem_type"), "0");
}

TEST_F(FactoryTest, camera_address_range)
{
    // Reads the first n camera addresses. in_store hands back one flat byte vector here, so each
    // address travels as a block of 64 bytes and is cut out again at c * 64: camera 2 starts at
    // byte 128.
    auto addresses = [&](int n) {
        std::vector<uint8_t> raw = in_store([n] {
            std::vector<uint8_t> out;
            for (int c = 0; c < n; ++c) {
                CameraRecord cam;
                read_camera(SQLITE_FILE_NAME, &cam, c);
                out.insert(out.end(), cam.ip_addr, cam.ip_addr + 64);
            }
            return out;
        });
        std::vector<std::string> ips;
        for (int c = 0; c < n; ++c)
            ips.push_back(cstr_at(raw, static_cast<size_t>(c) * 64, 64));
        return ips;
    };
    // A count and a step of zero are refused with an empty body, and camera 0 keeps its empty
    // address.
    EXPECT_EQ(post_json("/ipc", R"({"startip":"192.168.1.250","chnNum":0,"chnFre":0})").body, "");
    EXPECT_EQ(addresses(1), std::vector<std::string>{""});

    EXPECT_EQ(post_json("/ipc", R"({"startip":"192.168.1.250","chnNum":10,"chnFre":1})").body, "OK");
    // Only the last number counts up, and it wraps within itself: after 255 comes 0, and the third
    // number stays 1. The eleventh camera is read as well, to show that ten were written and no
    // more.
    std::vector<std::string> want = {"192.168.1.250", "192.168.1.251", "192.168.1.252", "192.168.1.253",
                                     "192.168.1.254", "192.168.1.255", "192.168.1.0",   "192.168.1.1",
                                     "192.168.1.2",   "192.168.1.3",   ""};
    EXPECT_EQ(addresses(11), want);

    // Two slots an address, up to the 32 cameras of the device.
    EXPECT_EQ(post_json("/ipc", R"({"startip":"10.0.0.1","chnNum":40,"chnFre":2})").body, "OK");
    // Camera c gets 10.0.0.(1 + c / 2), so camera 31 ends at 10.0.0.16. Reading 34 goes past the
    // limit: camera 32 stays empty although 40 were asked for.
    std::vector<std::string> got = addresses(34);
    EXPECT_EQ(got[0], "10.0.0.1");
    EXPECT_EQ(got[1], "10.0.0.1");
    EXPECT_EQ(got[2], "10.0.0.2");
    EXPECT_EQ(got[31], "10.0.0.16");
    EXPECT_EQ(got[32], "");
}

TEST_F(FactoryTest, fixed_answers)
{
    EXPECT_EQ(get("/dw.cgi").body, "NG download");
    CgiRequest req;
    req.method = "POST";
    req.path = "/1019";
    req.content_type = "multipart/form-data; boundary=XyZzy";
    req.body = "--XyZzy\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.bin\"\r\n\r\ndata\r\n--XyZzy--\r\n";
    CgiResponse r = run(req);
    EXPECT_EQ(r.body, "");
    EXPECT_TRUE(root->files_under("/tmp").empty() ||
                std::none_of(root->files_under("/tmp").begin(), root->files_under("/tmp").end(),
                             [](const std::string &f) { return f.find("f.bin") != std::string::npos; }));
}

// ---- OEM package ----

uint32_t crc32_of(const std::string &data)
{
    // Bitwise CRC-32 as zip uses it: the register starts with all bits set and is inverted at the
    // end, so empty data, as in a folder entry, gives 0.
    uint32_t crc = 0xFFFFFFFFu;
    // Unsigned, because a negative char would spread its sign bit over the upper 24 bits of the
    // register.
    for (unsigned char c : data) {
        crc ^= c;
        // 0u - (crc & 1u) is a mask of all ones when the low bit is set and 0 otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct ZipEntry {
    std::string name, data; // data as stored in the archive
    uint32_t mode = 0100644;
    uint16_t method = 0;    // 0 stored, 8 deflated
    int64_t size = -1;      // declared unpacked size; -1: the size of data
    int64_t crc = -1;       // declared checksum; -1: the checksum of data
};

void put16(std::string &s, uint32_t v) { s.push_back(char(v & 255)), s.push_back(char((v >> 8) & 255)); }
// Low half first, so numbers are little-endian on any host: 0x04034b50 is written as 50 4b 03 04,
// the "PK" signature.
void put32(std::string &s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); }

// A zip archive made on a Unix host, entries in the order given.
std::string make_zip(const std::vector<ZipEntry> &entries)
{
    std::string out, central;
    for (const ZipEntry &e : entries) {
        uint32_t offset = static_cast<uint32_t>(out.size());
        uint32_t crc = e.crc >= 0 ? static_cast<uint32_t>(e.crc) : crc32_of(e.data);
        uint32_t packed = static_cast<uint32_t>(e.data.size());
        uint32_t size = e.size >= 0 ? static_cast<uint32_t>(e.size) : packed;
        put32(out, 0x04034b50), put16(out, 20), put16(out, 0), put16(out, e.method), put32(out, 0);
        put32(out, crc), put32(out, packed), put32(out, size), put16(out, e.name.size()), put16(out, 0);
        out += e.name + e.data;
        put32(central, 0x02014b50), put16(central, (3 << 8) | 20), put16(central, 20), put16(central, 0);
        put16(central, e.method), put32(central, 0), put32(central, crc), put32(central, packed), put32(central, size);
        put16(central, e.name.size()), put16(central, 0), put16(central, 0), put16(central, 0), put16(central, 0);
        put32(central, e.mode << 16), put32(central, offset);
        central += e.name;
    }
    uint32_t cd_off = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, entries.size()), put16(out, entries.size());
    put32(out, central.size()), put32(out, cd_off), put16(out, 0);
    return out;
}

// Raw deflate data of `count` zero bytes in one block of fixed codes: a literal, then copies of
// 258 bytes at distance 1 (13 bits each), so that megabytes pack into kilobytes.
std::string deflated_zeros(size_t count)
{
    std::string out;
    uint32_t acc = 0;
    int held = 0;
    auto bits = [&](uint32_t v, int n) { // least significant bit first
        acc |= v << held;
        for (held += n; held >= 8; held -= 8, acc >>= 8)
            out.push_back(static_cast<char>(acc & 255));
    };
    auto code = [&](uint32_t c, int n) { // Huffman codes go most significant bit first
        uint32_t r = 0;
        for (int i = 0; i < n; ++i)
            r |= ((c >> i) & 1u) << (n - 1 - i);
        bits(r, n);
    };
    bits(1, 1), bits(1, 2); // last block, fixed codes
    size_t left = count;
    code(0x30, 8), --left; // literal 0
    for (; left >= 258; left -= 258)
        code(0xC5, 8), code(0, 5); // length 258, distance 1
    for (; left > 0; --left)
        code(0x30, 8);
    code(0, 7); // end of block
    if (held > 0)
        out.push_back(static_cast<char>(acc & 255));
    return out;
}

// A deflated entry of `count` zero bytes declaring `declared` bytes (-1: count) with their checksum.
ZipEntry zeros_entry(const std::string &name, size_t count, int64_t declared = -1)
{
    size_t size = declared >= 0 ? static_cast<size_t>(declared) : count;
    return {name, deflated_zeros(count), 0100644, 8, static_cast<int64_t>(size), crc32_of(std::string(size, '\0'))};
}

// The package as the packaging tool makes it: Base64 text of nonce, cipher text and tag.
std::string make_package(const std::string &zip, const std::string &key)
{
    // 28 bytes more than the archive: 12 for the nonce and 16 for the tag.
    std::vector<unsigned char> sealed(zip.size() + 28);
    const unsigned char nonce[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    int n = aesEncryWeb(reinterpret_cast<const unsigned char *>(zip.data()), static_cast<int>(zip.size()),
                        key.c_str(), nonce, sealed.data(), static_cast<int>(sealed.size()));
    EXPECT_GT(n, 0);
    // Base64 turns three bytes into four characters, rounded up, and EVP_EncodeBlock adds a NUL:
    // 31 bytes need 44 + 1. The returned length leaves the NUL out, so the string ends before it.
    std::vector<unsigned char> b64(4 * ((static_cast<size_t>(n) + 2) / 3) + 1);
    int m = EVP_EncodeBlock(b64.data(), sealed.data(), n);
    return std::string(reinterpret_cast<char *>(b64.data()), static_cast<size_t>(m));
}

bool have_unzip()
{
    return access("/usr/bin/unzip", X_OK) == 0 || access("/bin/unzip", X_OK) == 0;
}

// Posts a package as the file part of a form, with the key in the query. The package is one line
// of Base64, which has no '-', so it cannot contain the boundary.
class OemTest : public FactoryTest {
protected:
    CgiResponse upload(const std::string &package, const std::string &query)
    {
        CgiRequest req;
        req.method = "POST";
        req.path = "/oem";
        req.query = query;
        req.content_type = "multipart/form-data; boundary=XyZzy";
        req.body = "--XyZzy\r\nContent-Disposition: form-data; name=\"file\"; filename=\"oem.bin\"\r\n"
                   "Content-Type: application/octet-stream\r\n\r\n" +
                   package + "\r\n--XyZzy--\r\n";
        return run(req);
    }
};

TEST_F(OemTest, package_is_installed_over_the_oem_folder)
{
    if (!have_unzip())
        GTEST_SKIP() << "unzip is not installed";
    root->write_file("/mnt/nand2/logo.jpg", "old logo");
    root->write_file("/mnt/nand2/keep.txt", "kept");
    // The folder has an entry of its own ahead of the file in it. keep.txt is not in the archive
    // and has to survive, so the package is laid over the folder and does not replace it.
    std::string zip = make_zip({{"logo.jpg", "new logo"}, {"web/", "", 040755}, {"web/title.txt", "Brand"}});
    CgiResponse r = upload(make_package(zip, "k3y"), "aes=k3y");
    EXPECT_EQ(r.body, "OK");
    EXPECT_EQ(root->read_file("/mnt/nand2/logo.jpg"), "new logo");
    EXPECT_EQ(root->read_file("/mnt/nand2/web/title.txt"), "Brand");
    EXPECT_EQ(root->read_file("/mnt/nand2/keep.txt"), "kept");
    EXPECT_TRUE(root->exists("/mnt/nand2/oem_upload"));
    EXPECT_FALSE(root->exists("/tmp/oem.zip"));
    EXPECT_TRUE(root->files_under("/tmp").empty());
}

// What the archive declares is added up before anything is unpacked, and what is unpacked is held
// to what it declares: a package that fills the OEM flash is refused with nothing written.
TEST_F(OemTest, package_size_is_bounded_before_and_while_it_is_unpacked)
{
    if (!have_unzip())
        GTEST_SKIP() << "unzip is not installed";
    root->write_file("/mnt/nand2/logo.jpg", "old logo");
    const std::vector<std::string> before = root->files_under("/mnt");
    std::vector<ZipEntry> many;
    for (int i = 0; i < 300; ++i)
        many.push_back({"f" + std::to_string(i) + ".txt", "x"});
    struct {
        const char *what;
        std::string zip;
    } cases[] = {
        {"20 MiB declared", make_zip({zeros_entry("logo.jpg", 20 << 20)})},
        {"several entries over the bound together",
         make_zip({zeros_entry("a.bin", 3 << 20), zeros_entry("b.bin", 3 << 20), zeros_entry("c.bin", 3 << 20)})},
        {"300 entries", make_zip(many)},
        {"20 MiB declared as 1 KiB", make_zip({zeros_entry("logo.jpg", 20 << 20, 1024)})},
        {"a second entry that unpacks to more than declared",
         make_zip({{"logo.jpg", "new logo"}, zeros_entry("gui.rcc", 20 << 20, 4096)})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(upload(make_package(c.zip, "k"), "aes=k").body, "ERROR") << c.what;
        EXPECT_EQ(root->files_under("/mnt"), before) << c.what;
        for (const auto &e : std::filesystem::directory_iterator(root->at("/mnt")))
            EXPECT_EQ(e.path().filename().string().rfind(".oem_staging", 0), std::string::npos) << c.what;
        EXPECT_EQ(root->read_file("/mnt/nand2/logo.jpg"), "old logo") << c.what;
        EXPECT_FALSE(root->exists("/tmp/oem.zip")) << c.what;
    }

    // Within the bound, deflated entries unpack whole.
    EXPECT_EQ(upload(make_package(make_zip({zeros_entry("gui.rcc", 2 << 20), {"logo.jpg", "new"}}), "k"), "aes=k").body,
              "OK");
    EXPECT_EQ(root->read_file("/mnt/nand2/gui.rcc"), std::string(2 << 20, '\0'));
    EXPECT_EQ(root->read_file("/mnt/nand2/logo.jpg"), "new");
}

TEST_F(OemTest, refused_packages_change_nothing)
{
    root->write_file("/mnt/nand2/logo.jpg", "old logo");
    const std::string good = make_zip({{"logo.jpg", "new logo"}});
    const std::vector<std::string> before = root->files_under("/mnt/nand2");
    struct {
        const char *what;
        std::string package, query;
    } cases[] = {
        {"entry climbing out", make_package(make_zip({{"logo.jpg", "x"}, {"../../escaped.txt", "x"}}), "k"), "aes=k"},
        {"absolute entry", make_package(make_zip({{"/etc/escaped.txt", "x"}}), "k"), "aes=k"},
        {"link entry", make_package(make_zip({{"logo.jpg", "/etc/passwd", 0120777}}), "k"), "aes=k"},
        {"wrong key", make_package(good, "right"), "aes=wrong"},
        {"no key", make_package(good, "k"), "x=1"},
        {"not Base64", "%%%%", "aes=k"},
        {"damaged", make_package(good, "k").replace(20, 4, "AAAA"), "aes=k"},
        {"not a zip", make_package("just text, no archive", "k"), "aes=k"},
        {"an entry twice", make_package(make_zip({{"logo.jpg", "x"}, {"logo.jpg", "y"}}), "k"), "aes=k"},
        {"an entry whose bytes are not what it declares",
         make_package(make_zip({{"logo.jpg", "new logo", 0100644, 0, -1, 12345}}), "k"), "aes=k"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(upload(c.package, c.query).body, "ERROR") << c.what;
        EXPECT_EQ(root->files_under("/mnt/nand2"), before) << c.what;
        EXPECT_EQ(root->read_file("/mnt/nand2/logo.jpg"), "old logo") << c.what;
        EXPECT_FALSE(root->exists("/escaped.txt")) << c.what;
        EXPECT_FALSE(root->exists("/mnt/escaped.txt")) << c.what;
        EXPECT_FALSE(root->exists("/tmp/oem.zip")) << c.what;
    }
}

} // namespace
