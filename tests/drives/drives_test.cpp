// Drive layer: wildcard matching, short names, searches, labels, drive Z:,
// host-file operations and confinement to the mounted directory.
#include <set>

#include "drive_fixture.h"

using namespace drive_test;

TEST(Wildcard, Table) {
    struct Case {
        const char* file;
        const char* pattern;
        bool match;
    } cases[] = {
        {"readme.txt", "README  .TXT", true},  {"README.TXT", "README  .T?T", true},
        {"README.TXT", "READ    .TXT", false}, {"FILE", "FILE    .*  ", true},
        {"FILE.D", "FILE    .   ", false},     {"FILE", "FILE    .   ", true},
        {"X.Y.Z", "X       .Y.Z", true},       {".", "????????.???", true},
        {"..", "*       .*  ", true},          {"ABC.TXT", "A*      .TXT", true},
        {"ABC.TXT", "A*      .DOC", false},    {"AB", "???     .   ", true},
    };
    for (const Case& c : cases) EXPECT_EQ(DOS_WildcardMatch(c.file, c.pattern), c.match) << c.file << " / " << c.pattern;
}

// Ties each host name to its DOS name in both directions: the name has to appear in the listing,
// and opening it has to reach the right host file. Blanks are dropped, so "Long File Name.txt"
// becomes LONGFILENAME, is cut to six letters and gets ~1. A replaced character also brings a
// number: "we[ird]" turns into WE_IRD_, which would fit in eight places, but is listed as
// WE_IRD~1. The plus sign is kept.
TEST_F(DriveTest, ShortNameTable) {
    struct Case {
        const char* host;
        const char* dos;
    } cases[] = {
        {"readme.txt", "README.TXT"},         {"Long File Name.txt", "LONGFI~1.TXT"},
        {".profile", "PROFIL~1"},             {"archive.tar.gz", "ARCHIV~1.GZ"},
        {"name.", "NAME"},                    {"a.b", "A.B"},
        {"we[ird].txt", "WE_IRD~1.TXT"},      {"plus+minus", "PLUS+M~1"},
        {"...", "~1"},                        {"a.b.c", "A~1.C"},
    };
    // Each file holds its own host name as text, so reading through a DOS name tells which host
    // file was opened.
    for (const Case& c : cases) HostWrite(c.host, c.host);
    Mount();
    std::set<std::string> listed;
    for (const Found& f : List("C:\\*.*")) listed.insert(f.name);
    for (const Case& c : cases) {
        EXPECT_TRUE(listed.count(c.dos)) << c.host << " should be listed as " << c.dos;
        std::string text;
        ASSERT_TRUE(DosRead((std::string("C:\\") + c.dos).c_str(), &text)) << c.dos;
        EXPECT_EQ(text, c.host);
    }
    // Equal sizes rule out extra entries: no host file is listed under a second name, and the root
    // of the mount shows no "." or "..".
    EXPECT_EQ(listed.size(), std::size(cases));
}

// Needs a host file system that tells upper from lower case, since otherwise the first two writes
// would go to one file.
TEST_F(DriveTest, CaseTwinsAndSharedPrefixGetDistinctNamesThatOpenTheirFiles) {
    HostWrite("Readme.txt", "Readme.txt");
    HostWrite("README.TXT", "README.TXT");
    // Twelve long names with one prefix, and a real host file that looks like
    // a generated name.
    for (int i = 0; i < 12; i++) {
        // The text is the host name again, so different contents mean different host files.
        std::string n = "longfilename_" + std::to_string(i) + ".txt";
        HostWrite(n, n);
    }
    HostWrite("LONGFI~2.TXT", "LONGFI~2.TXT");
    std::filesystem::create_directory(base + "Sub Directory");
    Mount();
    std::vector<Found> found = List("C:\\*.*");
    std::set<std::string> names, contents;
    for (const Found& f : found) {
        // Twelve is the longest 8.3 name: eight letters, a dot and three more.
        EXPECT_LE(f.name.size(), 12u);
        EXPECT_TRUE(names.insert(f.name).second) << "duplicate " << f.name;
        // A directory cannot be read through DosRead, so it counts towards the names but not
        // towards the contents.
        if (f.attributes & DOS_ATTR_DIRECTORY) continue;
        std::string text;
        ASSERT_TRUE(DosRead(("C:\\" + f.name).c_str(), &text)) << f.name;
        // The insert fails when the same text was read before, that is, when two DOS names lead to
        // one host file.
        EXPECT_TRUE(contents.insert(text).second) << f.name << " opens a file another name opens";
    }
    // Two case twins, twelve long names, the real LONGFI~2.TXT and one directory make 16 entries;
    // without the directory there are 15 different contents.
    EXPECT_EQ(found.size(), 2u + 12u + 1u + 1u);
    EXPECT_EQ(contents.size(), 2u + 12u + 1u);
    EXPECT_TRUE(names.count("README.TXT"));
    EXPECT_TRUE(names.count("README~1.TXT"));
    // With two digits the prefix gives up one more letter: LONGF plus ~10 is again eight
    // characters, where LONGFI~10 would be nine.
    EXPECT_TRUE(names.count("LONGF~10.TXT"));
    // Directories come first in a listing.
    EXPECT_EQ(found.front().name, "SUBDIR~1");
    EXPECT_EQ(found.front().attributes, DOS_ATTR_DIRECTORY);
}

TEST_F(DriveTest, SearchPatternsAttributesAndLabels) {
    HostWrite("file", "1");
    HostWrite("file.txt", "22");
    HostWrite("other.doc", "333");
    std::filesystem::create_directory(base + "dir");
    HostWrite("dir/inner.txt", "x");
    localDrive* d = Mount();
    // Keeps the names in the order the search returned them, so the comparisons below check the
    // order of the listing as well as its members.
    auto names = [&](const char* spec, uint16_t attr) {
        std::vector<std::string> v;
        for (const Found& f : List(spec, attr)) v.push_back(f.name);
        return v;
    };
    // With attribute 0 the directory is left out; the 10h bit in the next search adds directories
    // to the plain files instead of selecting directories alone.
    EXPECT_EQ(names("C:\\*.*", 0), (std::vector<std::string>{"FILE", "FILE.TXT", "OTHER.DOC"}));
    EXPECT_EQ(names("C:\\*.*", 0x10), (std::vector<std::string>{"DIR", "FILE", "FILE.TXT", "OTHER.DOC"}));
    EXPECT_EQ(names("C:\\*.", 0), (std::vector<std::string>{"FILE"}));
    EXPECT_EQ(names("C:\\FILE.*", 0), (std::vector<std::string>{"FILE", "FILE.TXT"}));
    // A subdirectory lists "." and ".." first, which the root listing above does not have.
    EXPECT_EQ(names("C:\\DIR\\*.*", 0x10), (std::vector<std::string>{".", "..", "INNER.TXT"}));
    // Index 2 is OTHER.DOC, written with the three bytes "333".
    EXPECT_EQ(List("C:\\*.*", 0)[2].size, 3u);
    uint16_t attributes;
    EXPECT_TRUE(DOS_FileGetAttr("C:\\DIR", &attributes));
    // The attribute query answers 30h, directory (10h) plus archive (20h), while a search reports
    // a directory as 10h alone.
    EXPECT_EQ(attributes, 0x30);
    // Volume labels.
    EXPECT_EQ(names("C:\\*.*", 0x08).front(), "NOLABEL");
    // SetLabel returns whether the stored label has a dot. A label without its own dot is split
    // after eight characters and cut after three more: "longlabelname" gives LONGLABE, then LNA,
    // and the last two letters are lost. A label of exactly eight characters still gets the dot,
    // with nothing behind it.
    struct Label {
        const char* in;
        const char* out;
        bool dot;
    } labels[] = {{"MYDISK", "MYDISK", false},
                  {"longlabelname", "LONGLABE.LNA", true},
                  {"DISK.ONE", "DISK.ONE", true},
                  {"LONGNAME", "LONGNAME.", true}};
    for (const Label& l : labels) {
        EXPECT_EQ(d->dirCache.SetLabel(l.in), l.dot) << l.in;
        EXPECT_STREQ(d->dirCache.GetLabel(), l.out);
    }
    // The table left "LONGNAME." as the label, so a known one is set again before the searches.
    d->dirCache.SetLabel("MYDISK");
    EXPECT_EQ(names("C:\\*.*", 0x08).front(), "MYDISK");
    // The label has to match the pattern like a file name. MYDISK does not fit OTHER.*, so the
    // file is the first result.
    EXPECT_EQ(names("C:\\OTHER.*", 0x08).front(), "OTHER.DOC");
    // A missing directory answers error 3; the end of a search error 18.
    EXPECT_FALSE(DOS_SearchFirst("C:\\NODIR\\*.*", 0));
    EXPECT_EQ(DOS_State.last_error, 3);
    EXPECT_FALSE(DOS_SearchFirst("C:\\NOTHING.*", 0));
    EXPECT_EQ(DOS_State.last_error, 18);
}

TEST_F(DriveTest, The2049thSearchEndsTheOldestAndIdsAreRangeChecked) {
    HostWrite("a.txt", "a");
    HostWrite("b.txt", "b");
    Mount();
    // The search id lives in the DTA, so two separate DTAs let one search wait while others are
    // started.
    const uint32_t first = 0x30000000, other = 0x30001000;
    DOS_State.dta = first;
    ASSERT_TRUE(DOS_SearchFirst("C:\\*.TXT", 0));
    DOS_State.dta = other;
    // Together with the search above this makes 2048 started searches. Each start in the loop
    // overwrites the id in the same DTA, and none of these searches is run to its end.
    for (int i = 0; i < 2047; i++) ASSERT_TRUE(DOS_SearchFirst("C:\\*.TXT", 0));
    DOS_State.dta = first;
    // Puts the first search's id, slot 0, into its DTA, so the next call continues exactly that
    // slot.
    DOS_DtaView(first).SetSearchId(0);
    // 2048 searches: the first one still runs.
    EXPECT_TRUE(DOS_SearchNext());
    DOS_State.dta = first;
    ASSERT_TRUE(DOS_SearchFirst("C:\\*.TXT", 0));  // takes slot 0 again
    DOS_State.dta = other;
    // Id 5 is inside the valid range, yet after the 2049th start it is expected to answer like a
    // finished search. Being in range is not enough for a search to continue.
    DOS_DtaView(other).SetSearchId(5);
    EXPECT_FALSE(DOS_SearchNext());
    EXPECT_EQ(DOS_State.last_error, 18);
    // A search id the guest wrote into its DTA is checked before use.
    for (uint16_t id : {uint16_t{2048}, uint16_t{0xffff}}) {
        // With 2048 slots the highest id is 2047, so 2048 is the first value outside the range and
        // FFFFh the largest a word can hold.
        DOS_DtaView(other).SetSearchId(id);
        // Cleared because the failed search before also left 18, which would let the check below
        // pass without a new error being set.
        DOS_State.last_error = 0;
        EXPECT_FALSE(DOS_SearchNext());
        EXPECT_EQ(DOS_State.last_error, 18);
    }
}

TEST_F(DriveTest, FileOperationsAndHostErrors) {
    HostWrite("a.txt", "AAA");
    HostWrite("b.txt", "BBB");
    std::filesystem::create_directory(base + "full");
    HostWrite("full/x", "x");
    Mount();
    // Rename never replaces.
    EXPECT_FALSE(DOS_FileRename("C:\\A.TXT", "C:\\B.TXT"));
    EXPECT_EQ(DOS_State.last_error, 5);
    EXPECT_EQ(HostRead(base + "b.txt"), "BBB");
    EXPECT_FALSE(DOS_FileRename("C:\\A.TXT", "Z:\\B.TXT"));
    // Error 11h means "not the same device": a rename cannot carry a file to another drive.
    EXPECT_EQ(DOS_State.last_error, 0x11);
    EXPECT_FALSE(DOS_FileRename("C:\\MISSING.TXT", "C:\\NEW.TXT"));
    EXPECT_EQ(DOS_State.last_error, 2);
    // A move into a directory is seen in both listings.
    ASSERT_TRUE(DOS_FileRename("C:\\A.TXT", "C:\\FULL\\MOVED.TXT"));
    // The existing host directory is found whatever its case, while the new file name is written
    // to the host in DOS capitals.
    EXPECT_EQ(HostRead(base + "full/MOVED.TXT"), "AAA");
    // Both directory caches have to follow the move: the old name is gone from the root and the
    // new one shows up in FULL, without a flush in between.
    EXPECT_EQ(List("C:\\A.*", 0).size(), 0u);
    EXPECT_EQ(List("C:\\FULL\\MOVED.TXT", 0).size(), 1u);
    // Deletes and directories.
    EXPECT_FALSE(DOS_FileUnlink("C:\\NONE.TXT"));
    // Error 2 is for a missing file in an existing directory; error 3, below, is for a missing
    // directory on the way to it.
    EXPECT_EQ(DOS_State.last_error, 2);
    EXPECT_FALSE(DOS_FileUnlink("C:\\NODIR\\NONE.TXT"));
    EXPECT_EQ(DOS_State.last_error, 3);
    EXPECT_FALSE(DOS_FileUnlink("C:\\FULL"));
    EXPECT_EQ(DOS_State.last_error, 5);
    EXPECT_FALSE(DOS_DirRemove("C:\\FULL"));
    // FULL still holds x and MOVED.TXT, and a directory with entries is not removed.
    EXPECT_EQ(DOS_State.last_error, 5);
    EXPECT_FALSE(DOS_DirRemove("C:\\NODIR"));
    EXPECT_EQ(DOS_State.last_error, 3);
    // Making a directory that already exists counts as success, but a file of that name in the way
    // gives error 5.
    EXPECT_TRUE(DOS_DirMake("C:\\FULL"));
    EXPECT_FALSE(DOS_DirMake("C:\\B.TXT"));
    EXPECT_EQ(DOS_State.last_error, 5);
    EXPECT_FALSE(DOS_DirMake("C:\\NODIR\\SUB"));
    EXPECT_EQ(DOS_State.last_error, 3);
    ASSERT_TRUE(DOS_DirMake("C:\\NEWDIR"));
    // Without a trailing pattern the search finds the directory's own entry, not its contents, so
    // the count is one.
    EXPECT_EQ(List("C:\\NEWDIR", 0x10).size(), 1u);
    ASSERT_TRUE(DOS_FileUnlink("C:\\B.TXT"));
    EXPECT_FALSE(HostExists(base + "b.txt"));
    EXPECT_EQ(List("C:\\B.TXT", 0).size(), 0u);
    // Directories are not files; wildcards never reach a drive operation.
    uint16_t h;
    EXPECT_FALSE(DOS_FileOpen("C:\\FULL", 0, &h));
    EXPECT_EQ(DOS_State.last_error, 5);
    EXPECT_FALSE(DOS_FileCreate("C:\\FULL", 0, &h));
    EXPECT_FALSE(DOS_FileExists("C:\\FULL"));
    EXPECT_FALSE(DOS_FileCreate("C:\\*.TXT", 0, &h));
    EXPECT_FALSE(DOS_DirMake("C:\\DIR?"));
    EXPECT_FALSE(DOS_FileUnlink("C:\\FULL\\*.*"));
    EXPECT_TRUE(HostExists(base + "full/x"));
    // A device name opens the device, on a handle of its own: closing it
    // leaves the standard handles on the console.
    ASSERT_TRUE(DOS_FileCreate("CON", 0, &h));
    // The fixture gave handles 0 to 4 to the console, so 5 is the lowest free one.
    EXPECT_EQ(h, 5);
    // Both handles refer to the same entry of the open-file table, so closing one must free just
    // the handle; FFh marks a free handle.
    EXPECT_EQ(DOS_HandleIndex(h), DOS_HandleIndex(0));
    EXPECT_TRUE(DOS_HandleClose(h));
    EXPECT_EQ(DOS_HandleIndex(h), 0xff);
    EXPECT_NE(DOS_HandleIndex(0), 0xff);
    EXPECT_FALSE(HostExists(base + "CON"));
}

TEST_F(DriveTest, HostFilesSeekTruncateAndShareWrites) {
    Mount();
    uint16_t h, h2;
    ASSERT_TRUE(DOS_FileCreate("C:\\DATA.BIN", 0, &h));
    uint8_t text[] = "hello world";
    // The count goes both ways: on the call it is the number of bytes wanted, afterwards the
    // number moved. It has to be set again before each transfer.
    uint16_t n = 11;
    ASSERT_TRUE(DOS_HandleWrite(h, text, &n));
    EXPECT_EQ(n, 11);
    // A second handle on the same host file sees the bytes at once.
    ASSERT_TRUE(DOS_FileOpen("C:\\DATA.BIN", 2, &h2));
    uint8_t buffer[32] = {};
    n = 32;
    ASSERT_TRUE(DOS_HandleRead(h2, buffer, &n));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), "hello world");
    // The cases depend on their order, because origin 1 counts from where the previous seek ended.
    // In the 11-byte file: 5 from the start; 5 - 2 = 3; 11 - 1 = 10 from the end; the end itself,
    // 11; then 11 + 3 = 14, which is past the end and allowed. A position before the start, -100,
    // lands at the end, 11.
    struct SeekCase {
        int32_t offset;
        uint32_t origin;
        uint32_t expect;
    } seeks[] = {{5, 0, 5}, {-2, 1, 3}, {-1, 2, 10}, {0, 2, 11}, {3, 1, 14}, {-100, 0, 11}};
    for (const SeekCase& s : seeks) {
        // The offset is signed but travels in an unsigned 32-bit variable, which the seek then
        // overwrites with the new position.
        uint32_t pos = static_cast<uint32_t>(s.offset);
        ASSERT_TRUE(DOS_HandleSeek(h, &pos, s.origin));
        EXPECT_EQ(pos, s.expect) << s.offset << " from " << s.origin;
    }
    uint32_t pos = 0;
    EXPECT_FALSE(DOS_HandleSeek(h, &pos, 3));
    // Zero-byte write truncates at the position, after pending bytes landed.
    pos = 5;
    // The '!' written at 5 turns the text into "hello!world" and leaves the position at 6, so the
    // zero-byte write cuts the file to "hello!".
    DOS_HandleSeek(h, &pos, 0);
    n = 1;
    uint8_t bang = '!';
    DOS_HandleWrite(h, &bang, &n);
    n = 0;
    ASSERT_TRUE(DOS_HandleWrite(h, text, &n));
    // Read from the host while both handles are still open, so the bytes must have reached the
    // host file without the help of a close.
    EXPECT_EQ(HostRead(base + "DATA.BIN"), "hello!");
    ASSERT_TRUE(DOS_HandleClose(h));
    ASSERT_TRUE(DOS_HandleClose(h2));
    // Read-only access refuses writes.
    ASSERT_TRUE(DOS_FileOpen("C:\\DATA.BIN", 0, &h));
    n = 1;
    EXPECT_FALSE(DOS_HandleWrite(h, text, &n));
    EXPECT_EQ(DOS_State.last_error, 5);
    DOS_HandleClose(h);
    // The handle is already closed, so a second close answers error 6, invalid handle.
    EXPECT_FALSE(DOS_HandleClose(h));
    EXPECT_EQ(DOS_State.last_error, 6);
}

TEST_F(DriveTest, DriveZ) {
    static const uint8_t data[] = "0123456789";
    ZDRIVE_RegisterFile("FIRST.COM", data, 10);
    ZDRIVE_RegisterFile("AUTOEXEC.BAT", data, 4);
    ZDRIVE_RegisterFile("COMMAND.COM", data, 10);
    uint16_t h;
    // Mode 2 asks for reading and writing and is still granted on Z:; the refusal comes later, at
    // the write. The second name has no backslash and is taken relative to the current directory
    // of Z:.
    for (const char* name : {"Z:\\COMMAND.COM", "z:command.com", "Z:\\Command.Com"}) {
        ASSERT_TRUE(DOS_FileOpen(name, 2, &h)) << name;
        DOS_HandleClose(h);
    }
    EXPECT_FALSE(DOS_FileOpen("Z:\\NONE.COM", 0, &h));
    EXPECT_EQ(DOS_State.last_error, 2);
    ASSERT_TRUE(DOS_FileOpen("Z:\\COMMAND.COM", 2, &h));
    uint8_t buffer[16];
    uint16_t n = 4;
    // Unlike the host file above, this 10-byte file refuses positions outside 0 to 10. A refused
    // seek leaves the position alone: after 10 - 3 = 7 two seeks fail, and -2 from the current
    // position still gives 5. The expected value is compared just for seeks that succeed.
    struct SeekCase {
        int32_t offset;
        uint32_t origin;
        bool ok;
        uint32_t expect;
    } seeks[] = {{0, 2, true, 10}, {-3, 2, true, 7}, {11, 2, false, 0}, {-11, 2, false, 0},
                 {-2, 1, true, 5}, {11, 0, false, 0}, {10, 0, true, 10}, {-20, 1, false, 0}};
    for (const SeekCase& s : seeks) {
        uint32_t pos = static_cast<uint32_t>(s.offset);
        EXPECT_EQ(DOS_HandleSeek(h, &pos, s.origin), s.ok) << s.offset << " from " << s.origin;
        if (s.ok) { EXPECT_EQ(pos, s.expect); }
    }
    uint32_t pos = 8;
    DOS_HandleSeek(h, &pos, 0);
    n = 4;
    ASSERT_TRUE(DOS_HandleRead(h, buffer, &n));
    // From position 8 of 10 two bytes are left, so the read succeeds with a smaller count than the
    // four asked for.
    EXPECT_EQ(n, 2);
    n = 4;
    EXPECT_FALSE(DOS_HandleWrite(h, buffer, &n));
    EXPECT_EQ(DOS_State.last_error, 5);
    DOS_HandleClose(h);
    // Nothing on Z: changes.
    EXPECT_FALSE(DOS_FileCreate("Z:\\NEW.TXT", 0, &h));
    EXPECT_EQ(DOS_State.last_error, 5);
    EXPECT_FALSE(DOS_FileUnlink("Z:\\COMMAND.COM"));
    EXPECT_EQ(DOS_State.last_error, 5);
    EXPECT_FALSE(DOS_DirMake("Z:\\DIR"));
    EXPECT_EQ(DOS_State.last_error, 5);
    EXPECT_FALSE(DOS_FileRename("Z:\\COMMAND.COM", "Z:\\X.COM"));
    // Both names are on Z:, so the answer is error 5 from the drive and not 11h for different
    // drives.
    EXPECT_EQ(DOS_State.last_error, 5);
    // The buffer is far larger than its text because a successful call would add the generated
    // name to it; a failed one must leave the path as it was.
    char temp[256] = "Z:\\";
    EXPECT_FALSE(DOS_FileCreateTemp(temp, &h));
    EXPECT_STREQ(temp, "Z:\\");
    EXPECT_TRUE(DOS_DirChange("Z:\\"));
    EXPECT_FALSE(DOS_DirChange("Z:\\DIR"));
    EXPECT_EQ(DOS_State.last_error, 3);
    EXPECT_FALSE(DOS_SearchFirst("Z:\\DIR\\*.*", 0));
    EXPECT_EQ(DOS_State.last_error, 3);
    // Listing: newest first; *.COM skips the batch file.
    std::vector<std::string> names;
    for (const Found& f : List("Z:\\*.COM", 0)) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"COMMAND.COM", "FIRST.COM"}));
}

TEST_F(DriveTest, PathsStayInsideTheMount) {
    HostWrite("inside.txt", "in");
    // Lies in the parent of the mounted directory, one level above what C: shows.
    std::ofstream(top + "/secret.txt") << "secret";
    std::filesystem::create_directory(base + "sub");
    Mount();
    uint16_t h;
    // The spellings vary in what has to be normalised: a path relative to the current directory,
    // forward slashes, runs of three or four dots, and dots with a blank between them.
    const char* attempts[] = {"C:..\\SECRET.TXT",       "C:\\..\\SECRET.TXT",      "C:\\SUB\\..\\..\\SECRET.TXT",
                              "C:/../secret.txt",       "C:\\....\\SECRET.TXT",    "C:\\. .\\SECRET.TXT",
                              "C:\\SUB\\...\\..\\SECRET.TXT", "..\\..\\..\\SECRET.TXT"};
    // This loop has to run before the files are created below: the mount holds no SECRET.TXT yet,
    // so a read that succeeds could have come just from the directory above.
    for (const char* a : attempts) {
        std::string text;
        EXPECT_FALSE(DosRead(a, &text)) << a;
        char truename[DOS_PATHLENGTH + 4];
        // A climb beyond the root stops there. In C:\SUB\..\..\SECRET.TXT the first ".." removes
        // SUB, the second finds nothing to remove, and C:\SECRET.TXT remains.
        if (DOS_PathTruename(a, truename)) { EXPECT_STREQ(truename, "C:\\SECRET.TXT") << a; }
    }
    // Creating through the same names makes the file at the root of the mount.
    for (const char* a : attempts) {
        if (DOS_FileCreate(a, 0, &h)) DOS_HandleClose(h);
        std::string text;
        // The file made inside the mount is empty, so any text here would be that of the file
        // outside.
        if (DosRead(a, &text)) { EXPECT_EQ(text, "") << a; }
    }
    EXPECT_TRUE(HostExists(base + "SECRET.TXT"));
    EXPECT_FALSE(HostExists(top + "/SECRET.TXT"));
    EXPECT_EQ(HostRead(top + "/secret.txt"), "secret");
    // Raw names handed straight to the drive cannot climb either.
    localDrive* d = static_cast<localDrive*>(DOS_DriveTable[2]);
    DOS_File* f = nullptr;
    // These names skip DOS_PathTruename, which would have resolved the dots, so the drive itself
    // has to refuse them in each of its operations.
    for (const char* raw : {"..\\SECRET.TXT", "SUB\\..\\..\\SECRET.TXT", "..", "\\..\\SECRET.TXT", "SUB\\\\..\\X"}) {
        EXPECT_FALSE(d->OpenFile(&f, raw, 0)) << raw;
        EXPECT_FALSE(d->FileExists(raw)) << raw;
        EXPECT_FALSE(d->DeleteFile(raw)) << raw;
        EXPECT_EQ(d->OpenHostFile(raw, "rb"), nullptr) << raw;
    }
    EXPECT_TRUE(HostExists(top + "/secret.txt"));
    // Host streams are for regular files only.
    ASSERT_EQ(mkfifo((base + "pipe").c_str(), 0600), 0);
    // The pipe was made after the mount, so the cached listing has to be dropped for PIPE to be
    // found. The refusals below are then about the kind of file. Opening a pipe for reading would
    // wait for a writer and hang the test, so the kind must be known before the open.
    d->FlushCache();
    EXPECT_EQ(d->OpenHostFile("SUB", "rb"), nullptr);
    EXPECT_EQ(d->OpenHostFile("PIPE", "rb"), nullptr);
    EXPECT_FALSE(d->OpenFile(&f, "PIPE", 0));
    // The counter-check: a regular file does open through the same call. The stream belongs to the
    // caller, who closes it.
    FILE* inside = d->OpenHostFile("INSIDE.TXT", "rb");
    ASSERT_NE(inside, nullptr);
    std::fclose(inside);
    std::string text;
    EXPECT_TRUE(DosRead("C:\\SUB\\..\\INSIDE.TXT", &text));
    EXPECT_EQ(text, "in");
}

TEST_F(DriveTest, CanonicalNames) {
    Mount();
    std::filesystem::create_directories(base + "A/B");
    // The directories were made behind the drive's back after the mount, and DOS_DirChange below
    // needs to see them.
    DOS_DriveTable[2]->FlushCache();
    ASSERT_TRUE(DOS_DirChange("C:\\A\\B"));
    // The conversion works on text alone: C:\GAMES does not exist and is still accepted. From
    // C:\A\B, "..." goes up two levels to the root, and "....", one more than there are, stops
    // there. Blanks and trailing dots are dropped. Long names are cut to eight letters and
    // extensions to three, but ABCDEFGHIJ.X, twelve characters in all, keeps its ten. A forbidden
    // character or a drive that is not mounted gives error 3.
    struct Case {
        const char* in;
        const char* out;  // null: error 3
    } cases[] = {
        {"c:/games/doom.wad", "C:\\GAMES\\DOOM.WAD"},
        {"..\\x", "C:\\A\\X"},
        {"...", "C:\\"},
        {"....\\Y", "C:\\Y"},
        {"C:\\ABCDEFGHIJK.TXT", "C:\\ABCDEFGH.TXT"},
        {"C:\\ABCDEFGHIJ.X", "C:\\ABCDEFGHIJ.X"},
        {"C:\\ABCDEFGHIJ", "C:\\ABCDEFGH"},
        {"C:\\README.TEXT", "C:\\README.TEX"},
        {"C:\\a b.txt", "C:\\AB.TXT"},
        {"C:\\NAME.\\X.", "C:\\NAME\\X"},
        {"C:\\bad|name", nullptr},
        {"Q:\\X", nullptr},
    };
    for (const Case& c : cases) {
        char out[DOS_PATHLENGTH + 4];
        bool ok = DOS_PathTruename(c.in, out);
        EXPECT_EQ(ok, c.out != nullptr) << c.in;
        if (ok && c.out) { EXPECT_STREQ(out, c.out) << c.in; }
        if (!ok) { EXPECT_EQ(DOS_State.last_error, 3); }
    }
    // The numbers count the backslash with the letters: 1 + 78 = 79 passes, 80 does not. The limit
    // applies to the name as given, since cutting the component to eight letters would have made
    // both short enough.
    std::string name79 = "C:\\" + std::string(78, 'A'), name80 = "C:\\" + std::string(79, 'A');
    char out[DOS_PATHLENGTH + 4];
    EXPECT_TRUE(DOS_PathTruename(name79.c_str(), out));
    EXPECT_FALSE(DOS_PathTruename(name80.c_str(), out));
    // A relative name that would make an over-long path is refused.
    std::strcpy(DOS_DriveTable[2]->curdir, "DIRNAME1\\DIRNAME2\\DIRNAME3\\DIRNAME4");
    // The current directory set above has 35 characters. Five components of eight letters with
    // four separators make 44, so the joined path has 35 + 1 + 44 = 80 and is refused.
    std::string rel;
    for (int i = 0; i < 5; i++) rel += "ABCDEFGH\\";
    rel.pop_back();
    EXPECT_FALSE(DOS_PathTruename(rel.c_str(), out));
    EXPECT_EQ(DOS_State.last_error, 3);
    // Removes the last backslash and its eight letters, which leaves 35 + 1 + 35 = 71 characters.
    rel.resize(rel.size() - 9);
    EXPECT_TRUE(DOS_PathTruename(rel.c_str(), out));
}

// A short name handed out once keeps naming the same host file: deleting,
// renaming or making an entry does not give the remaining files new numbers,
// so a later operation on a listed name never hits a different file.
TEST_F(DriveTest, ListedNamesKeepTheirFilesAfterDirectoryChanges) {
    for (const char* n : {"longfilename_a.txt", "longfilename_b.txt", "longfilename_c.txt", "longfilename_d.txt",
                          "longfilename_e.txt"})
        HostWrite(n, n);
    std::filesystem::create_directory(base + "sub");
    Mount();
    // The contents are the host file name, so each pair records which host file a DOS name stood
    // for at the first listing.
    std::vector<std::pair<std::string, std::string>> listed;  // DOS name, contents
    for (const Found& f : List("C:\\LONGFI*.TXT", 0)) {
        std::string text;
        ASSERT_TRUE(DosRead(("C:\\" + f.name).c_str(), &text)) << f.name;
        listed.push_back({f.name, text});
    }
    // The steps below use indexes 0 to 4, so a shorter list has to end the test here.
    ASSERT_EQ(listed.size(), 5u);
    // Looks at the entries from index "from" on, past those already deleted, renamed or moved. A
    // name that no longer opens is passed over; one that opens with different contents is the
    // failure this test looks for.
    auto check_rest = [&](size_t from, const char* after) {
        for (size_t i = from; i < listed.size(); i++) {
            std::string text;
            if (DosRead(("C:\\" + listed[i].first).c_str(), &text)) {
                EXPECT_EQ(text, listed[i].second) << listed[i].first << " after " << after;
            }
        }
    };
    ASSERT_TRUE(DOS_FileUnlink(("C:\\" + listed[0].first).c_str()));
    EXPECT_FALSE(HostExists(base + listed[0].second));
    check_rest(1, "a delete");
    ASSERT_TRUE(DOS_FileRename(("C:\\" + listed[1].first).c_str(), "C:\\RENAMED.TXT"));
    EXPECT_EQ(HostRead(base + "RENAMED.TXT"), listed[1].second);
    check_rest(2, "a rename");
    ASSERT_TRUE(DOS_FileRename(("C:\\" + listed[2].first).c_str(), "C:\\SUB\\MOVED.TXT"));
    EXPECT_EQ(HostRead(base + "sub/MOVED.TXT"), listed[2].second);
    check_rest(3, "a move");
    ASSERT_TRUE(DOS_DirMake("C:\\NEWDIR"));
    check_rest(3, "a mkdir");
    // Deleting the next listed name deletes exactly that file.
    ASSERT_TRUE(DOS_FileUnlink(("C:\\" + listed[3].first).c_str()));
    EXPECT_FALSE(HostExists(base + listed[3].second));
    // The neighbour is the file a renumbering would have hit instead, so it is checked on the host
    // directly.
    EXPECT_EQ(HostRead(base + listed[4].second), listed[4].second);
    check_rest(4, "a second delete");
    // The listings agree with the host tree.
    EXPECT_EQ(List("C:\\LONGFI*.TXT", 0).size(), 1u);
    EXPECT_EQ(List("C:\\RENAMED.TXT", 0).size(), 1u);
    EXPECT_EQ(List("C:\\SUB\\MOVED.TXT", 0).size(), 1u);
    EXPECT_EQ(List("C:\\NEWDIR", 0x10).size(), 1u);
}

// A host file without write permission is write-protected for DOS, whatever
// rights the emulator itself runs with: it opens for reading only and is
// never truncated or deleted.
TEST_F(DriveTest, WriteProtectedHostFilesStayUntouched) {
    HostWrite("keep.txt", "precious");
    // Mode 0444 has no write bit for anyone. A process running as root could still open the file
    // for writing, so the drive has to go by the mode bits and not by whether the host allows the
    // open.
    ASSERT_EQ(chmod((base + "keep.txt").c_str(), 0444), 0);
    Mount();
    uint16_t h, result;
    // Modes 1 (write) and 2 (read and write) both fail with error 2, while creating over the file
    // or deleting it gives error 5.
    for (uint8_t mode : {1, 2}) {
        EXPECT_FALSE(DOS_FileOpen("C:\\KEEP.TXT", mode, &h)) << int(mode);
        EXPECT_EQ(DOS_State.last_error, 2);
    }
    EXPECT_FALSE(DOS_FileCreate("C:\\KEEP.TXT", 0, &h));
    EXPECT_EQ(DOS_State.last_error, 5);
    // Action 12h asks to create the file if it is missing and to replace it if it exists, so this
    // is another way to truncate it.
    EXPECT_FALSE(DOS_FileOpenExtended("C:\\KEEP.TXT", 2, 0, 0x12, &h, &result));
    EXPECT_FALSE(DOS_FileUnlink("C:\\KEEP.TXT"));
    EXPECT_EQ(DOS_State.last_error, 5);
    EXPECT_EQ(HostRead(base + "keep.txt"), "precious");
    std::string text;
    ASSERT_TRUE(DosRead("C:\\KEEP.TXT", &text));
    EXPECT_EQ(text, "precious");
    // Nothing is mounted again or flushed after the permission is given back, so the delete has to
    // look at the current mode of the host file.
    ASSERT_EQ(chmod((base + "keep.txt").c_str(), 0644), 0);
    ASSERT_TRUE(DOS_FileUnlink("C:\\KEEP.TXT"));
    EXPECT_FALSE(HostExists(base + "keep.txt"));
}
