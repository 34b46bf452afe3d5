// Labels: threads
#include "resources/RarFileSystem.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "resources/RarReader.h"
#include "resources/Resources.h"
#include "resources/ZipFileSystem.h"
#include "support/Rar5Writer.h"
#include "support/TestPaths.h"

using dusk::DataBuffer;
using dusk::RarFileSystem;

// Some hostile archives make libarchive ask malloc for absurd sizes (it copes
// with the null that comes back); under AddressSanitizer such a request must
// return null as it does elsewhere, not end the test. As in the RAR fuzz run,
// any single request past the budget (1 GiB, with room) fails the same way.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=1100"; }

namespace {

// Only joins the name to the scratch folder and creates nothing, so the tests also use it for
// archives that must not exist, such as no-such.rar.
std::string scratch(const std::string& name) { return dusk::test::scratchDir() + "/" + name; }

#ifdef _WIN32
// A named pipe of Windows' (\\.\pipe\NAME), with a few instances waiting
// for clients, so that each open of it connects at once.
std::string makeFifo(const std::string& name) {
    // Unescaped this reads \\.\pipe\dusk-test-PID-NAME. The process id keeps two test runs on one
    // machine from meeting in the same pipe.
    const std::string path = "\\\\.\\pipe\\dusk-test-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    for (int i = 0; i < 4; ++i) {
        // A pipe name lasts only as long as a server handle to it is open, so the handles are not
        // closed here; the end of the process releases them. A client that connects takes up one
        // instance, hence several.
        HANDLE server = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES,
                                         4096, 4096, 0, nullptr);
        // The empty string is the failure sign that callers check before they use the path, as in
        // the variant for other platforms.
        if (server == INVALID_HANDLE_VALUE) return std::string();
    }
    return path;
}

// Runs call on a thread and reports whether it returned within five seconds
// (an open of a pipe on Windows never waits for the other end).
template <class Call>
bool returnsWithoutWaiting(const std::string&, Call call) {
    // A future made by std::async waits in its destructor until the call has ended. Even a false
    // result therefore reaches the caller only after call has returned, and the locals that call
    // holds by reference are not used after their scope.
    std::future<void> finished = std::async(std::launch::async, call);
    return finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}
#else
// A named pipe in the scratch folder, made afresh.
std::string makeFifo(const std::string& name) {
    // mkfifo fails with EEXIST when the name is taken, so a pipe left by an earlier run has to go
    // first. The result of unlink does not matter: usually there is nothing to remove.
    std::string path = dusk::test::scratchDir() + "/" + name;
    ::unlink(path.c_str());
    // Read and write for the owner: the test opens the pipe for reading, and returnsWithoutWaiting
    // may open it for writing.
    return mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
}

// Runs call on a thread and reports whether it returned within five seconds.
// A call still waiting then (an open of the pipe at fifo waiting for a writer)
// is let go by opening the pipe for writing, so that the test fails instead of
// hanging the suite.
template <class Call>
bool returnsWithoutWaiting(const std::string& fifo, Call call) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // The lambda holds call and done by reference, which works because the thread is joined before
    // this function returns. An exception out of call would leave the thread's function and end
    // the whole process.
    std::thread worker([&] {
        call();
        done.set_value();
    });
    // The verdict is taken here, before the loop below may release the call, so a call that
    // returns only with that help still counts as having waited.
    bool inTime = finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // For a call that was in time this first wait is ready at once and the body never runs.
    // Otherwise it repeats every 100 ms, since the call may not have reached its open yet, or may
    // open the pipe more than once.
    while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        // With O_NONBLOCK an open for writing fails at once with ENXIO while no reader is at the
        // pipe, instead of waiting itself. When it succeeds, the waiting reader's open completes,
        // and the close that follows gives its reads an end of file.
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    worker.join();
    return inTime;
}
#endif
// Gives a usable path only when corpusDir() is not empty; RefusalsSayWhy checks that before it
// builds its corpus cases.
std::string corpus(const std::string& name) { return dusk::test::corpusDir() + "/rar/" + name; }

// Writes a RAR5 archive of stored files; each entry is NAME=TEXT (a NAME
// ending in / is a folder), each file listed sizeDelta bytes off its data.
std::string makeRar(const std::string& file, const std::vector<std::string>& entries, int64_t sizeDelta = 0) {
    // An archive of the same name is written over, so tests that keep several on disk at once give
    // each its own name.
    const std::string path = scratch(file);
    // With the entry a=abc and a sizeDelta of 1 the header lists 4 bytes while 3 are stored. The
    // check is an EXPECT because ASSERT macros work only in functions that return void; after a
    // failed write the path is still returned.
    EXPECT_TRUE(dusk::test::writeFile(path, dusk::test::rar5Archive(entries, sizeDelta))) << path;
    return path;
}

// The entry's bytes, or "<null>".
std::string read(RarFileSystem& rar, const std::string& name) {
    // openFile hands over ownership of the buffer, or null for a refused or unknown name. The text
    // "<null>" keeps that apart from an entry of no bytes, which reads as an empty string.
    std::unique_ptr<DataBuffer> b(rar.openFile(name));
    if (!b) return "<null>";
    EXPECT_TRUE(b->isValid());
    // The buffer is fresh and nothing has been read from it, so currentPtr() is still its first
    // byte and getLength() bytes follow it.
    return std::string(reinterpret_cast<const char*>(b->currentPtr()), static_cast<size_t>(b->getLength()));
}

}  // namespace

// Exercises the plain functions beneath the file system class: rarListEntries and rarExtractEntry
// both take the archive's path on each call, so no open archive is carried from one to the other.
TEST(RarReader, ListsAndExtracts) {
    std::string path = makeRar("reader.rar", {"one.txt=first", "sub/", "sub/two.txt=second"});
    dusk::RarEntry* head = nullptr;
    // The return value is the number of entries, folders included; the entries themselves come
    // back as a linked list through head.
    int count = dusk::rarListEntries(path.c_str(), &head);
    ASSERT_EQ(count, 3);
    std::vector<std::string> listed;
    // The list keeps the archive's order, and a folder written as "sub/" is listed as "sub",
    // without its slash. The names are copied into strings here, so they outlast the freeing of
    // the list.
    for (dusk::RarEntry* e = head; e; e = e->next) listed.push_back(e->name);
    EXPECT_EQ(listed, (std::vector<std::string>{"one.txt", "sub", "sub/two.txt"}));
    dusk::rarFreeEntries(head);

    void* data = nullptr;
    uint32_t size = 0;
    // Non-zero means success, and data is then a block the caller owns and releases with
    // std::free.
    ASSERT_NE(dusk::rarExtractEntry(&data, &size, "sub/two.txt", path.c_str(), ""), 0);
    ASSERT_EQ(size, 6u);
    EXPECT_EQ(std::memcmp(data, "second", 6), 0);
    // One zero byte follows the contents and is not counted in size: for the 6 bytes of "second"
    // the block holds at least 7.
    EXPECT_EQ(static_cast<char*>(data)[6], 0);
    std::free(data);

    // Failures leave the outputs null and 0.
    for (const char* name : {"missing", "sub"}) {
        // Both outputs start with values that are neither null nor 0, so the checks below pass
        // only if the failing call itself resets them.
        data = &size;
        size = 99;
        EXPECT_EQ(dusk::rarExtractEntry(&data, &size, name, path.c_str(), ""), 0) << name;
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
    }
    head = nullptr;
    // An archive that cannot be opened gives a count of 0 and no list, so there is nothing to
    // free.
    EXPECT_EQ(dusk::rarListEntries(scratch("no-such.rar").c_str(), &head), 0);
    EXPECT_EQ(head, nullptr);
}

TEST(RarFileSystem, NamesMatchExactlyFirstThenLoosely) {
    // The first two names differ only in case, so their contents show which entry was chosen. The
    // third is stored with a backslash, and the last has no bytes at all.
    std::string path = makeRar("names.rar", {"Dir/A.txt=upper", "dir/a.txt=lower", "win\\Back.txt=back", "empty="});
    RarFileSystem rar(path);
    ASSERT_TRUE(rar.isValid());
    // The names come back as stored, in archive order, with neither case nor slashes changed; the
    // loose rule applies to lookups only.
    EXPECT_EQ(rar.getNames(), (std::vector<std::string>{"Dir/A.txt", "dir/a.txt", "win\\Back.txt", "empty"}));
    // A loose match ignores case and takes either slash for the other. DIR/A.TXT equals no stored
    // name but loosely matches the first two, and the earlier one, "upper", wins. Nothing is
    // trimmed: "dir/a.txt " with its trailing space finds nothing.
    struct Case {
        const char* name;
        const char* bytes;
    } cases[] = {
        {"Dir/A.txt", "upper"},   {"dir/a.txt", "lower"},   // exact matches win
        {"DIR/A.TXT", "upper"},   {"dir\\A.txt", "upper"},  // else the first loose match
        {"win/back.txt", "back"}, {"WIN\\BACK.TXT", "back"}, {"empty", ""},
        {"dir/a.txt ", "<null>"}, {"missing", "<null>"},     {"dir/a.txt", "lower"},  // still usable after a miss
    };
    // One object serves all the cases in order, so the last one shows that a lookup still works
    // after two misses.
    for (const Case& c : cases) EXPECT_EQ(read(rar, c.name), c.bytes) << c.name;
}

TEST(RarFileSystem, ByteCountOtherThanTheListedSizeFails) {
    // The entry stores 3 bytes, so the listed sizes are 4, 2 and 1000000003. The last is still
    // below the 1 GiB entry limit (1073741824), so it is the missing data that must make it fail,
    // not the limit.
    for (int64_t delta : {1, -1, 1000000000}) {
        RarFileSystem rar(makeRar("size.rar", {"a=abc"}, delta));
        // The archive is still a valid source: a wrong size comes to light only when the entry's
        // data is read.
        ASSERT_TRUE(rar.isValid()) << delta;
        EXPECT_EQ(read(rar, "a"), "<null>") << delta;
    }
}

TEST(RarFileSystem, AddingKeepsOnlyArchivesThatList) {
    // The text begins with the first four bytes of a RAR signature but does not go on as one, so a
    // glance at those bytes alone would not be enough to refuse it.
    std::string notRar = scratch("not-a-rar.rar");
    ASSERT_TRUE(dusk::test::writeFile(notRar, "Rar! but not really an archive"));
    std::string empty = makeRar("empty.rar", {});
    // The four refusals are a missing file, a file that is not RAR, a RAR archive without entries,
    // and a folder.
    for (const std::string& path : {scratch("missing.rar"), notRar, empty, dusk::test::scratchDir()})
        EXPECT_FALSE(dusk::addRarSource(path.c_str())) << path;
    // A source joins the lookup that loadResource uses throughout the process, and nothing here
    // takes it out again. The folder name is peculiar to this test so that it cannot answer for
    // another test's resource.
    ASSERT_TRUE(dusk::addRarSource(makeRar("source.rar", {"dusk-rar-source/Only-Here.txt=rar bytes"}).c_str()));
    // The request has a backslash and lower case where the archive has a slash and capitals, so
    // the loose match must work through loadResource as well.
    std::unique_ptr<DataBuffer> found(dusk::loadResource("dusk-rar-source\\only-here.txt"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getLength(), 9);
    EXPECT_EQ(dusk::loadResource("dusk-rar-source/missing.txt"), nullptr);
}

// Every archive of the corpus: listed as far as it can be, each file served
// whole or refused; never a crash, a hang or a huge allocation.
TEST(RarFileSystem, CorpusArchives) {
    DUSK_REQUIRE_CORPUS();
    // Listed counts every name, folders and links too, while served holds just the ones that give
    // data, with their lengths. The first row lists 5 names and serves 2, so the other 3 must give
    // null. A listed count of 0 does not occur, since an archive without entries is not a valid
    // source.
    struct Case {
        const char* file;
        int listed;                         // -1: not a valid source
        std::map<std::string, int> served;  // every other listed name gives null
    } cases[] = {
        {"rar4/test_read_format_rar.rar", 5, {{"test.txt", 20}, {"testdir/test.txt", 20}}},
        {"rar4/test_read_format_rar3_lowdist_reset.rar", 1, {}},  // this libarchive fails on its data
        {"rar4/test_read_format_rar4_encrypted.rar", 4, {{"a.txt", 18}, {"c.txt", 18}}},
        {"rar4/test_read_format_rar4_encrypted_filenames.rar", -1, {}},
        {"rar4/test_read_format_rar4_solid_encrypted.rar", 1, {}},
        {"rar4/test_read_format_rar_compress_best.rar",
         6,
         {{"LibarchiveAddingTest.html", 20111},
          {"testdir/test.txt", 20},
          {"testdir/LibarchiveAddingTest.html", 20111}}},
        {"rar4/test_read_format_rar_compress_normal.rar",
         6,
         {{"LibarchiveAddingTest.html", 20111},
          {"testdir/test.txt", 20},
          {"testdir/LibarchiveAddingTest.html", 20111}}},
        {"rar4/test_read_format_rar_encryption_data.rar", 2, {}},
        {"rar4/test_read_format_rar_encryption_header.rar", -1, {}},
        {"rar4/test_read_format_rar_encryption_partially.rar", 2, {{"bar.txt", 16}}},
        {"rar4/test_read_format_rar_filter.rar", 1, {{"bsdcat.exe", 204288}}},
        {"rar4/test_read_format_rar_multi_lzss_blocks.rar", 1, {}},  // CRC error in this libarchive
        {"rar4/test_read_format_rar_noeof.rar", 1, {{"test.txt", 20}}},
        {"rar4/test_read_format_rar_subblock.rar", 1, {{"test.txt", 20}}},
        {"rar4/test_read_format_rar_unicode.rar",
         6,
         {{"\xE8\xA1\xA8\xE3\x81\xA0\xE3\x82\x88/"
           "\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB"
           "\xE3\x83\x80/\xE6\x96\xB0\xE8\xA6\x8F\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 "
           "\xE3\x83\x89\xE3\x82\xAD"
           "\xE3\x83\xA5\xE3\x83\xA1\xE3\x83\xB3\xE3\x83\x88.txt",
           0},
          {"\xE8\xA1\xA8\xE3\x81\xA0\xE3\x82\x88/"
           "\xE6\xBC\xA2\xE5\xAD\x97\xE9\x95\xB7\xE3\x81\x84\xE3\x83\x95\xE3\x82\xA1"
           "\xE3\x82\xA4\xE3\x83\xAB\xE5\x90\x8Dlong-filename-in-\xE6\xBC\xA2\xE5\xAD\x97.txt",
           5},
          {"abcdefghijklmnopqrs\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt", 16}}},
        {"rar4/test_read_format_rar_windows.rar",
         5,
         {{"testdir/test.txt", 16}, {"test.txt", 16}, {"testshortcut.lnk", 441}}},
        {"rar5/test_read_format_rar5_arm.rar", 1, {{"elf-Linux-ARMv7-ls", 90808}}},
        {"rar5/test_read_format_rar5_blake2.rar", 1, {{"cebula.txt", 814}}},
        {"rar5/test_read_format_rar5_compressed.rar", 1, {{"test.bin", 1200}}},
        {"rar5/test_read_format_rar5_encrypted.rar", 4, {{"a.txt", 18}, {"c.txt", 18}}},
        {"rar5/test_read_format_rar5_encrypted_filenames.rar", -1, {}},
        {"rar5/test_read_format_rar5_extra_field_version.rar", 2, {{"bin/2to3;1", 95}, {"bin/2to3", 95}}},
        {"rar5/test_read_format_rar5_fileattr.rar",
         8,
         {{"readonly.txt", 11}, {"hidden.txt", 11}, {"system.txt", 11}, {"ro_hidden.txt", 11}}},
        {"rar5/test_read_format_rar5_hardlink.rar", 2, {{"file.txt", 5}}},  // a hard link has no data of its own
        {"rar5/test_read_format_rar5_multiple_files.rar",
         4,
         {{"test1.bin", 4096}, {"test2.bin", 4096}, {"test3.bin", 4096}, {"test4.bin", 4096}}},
        {"rar5/test_read_format_rar5_multiple_files_solid.rar",
         4,
         {{"test1.bin", 4096}, {"test2.bin", 4096}, {"test3.bin", 4096}, {"test4.bin", 4096}}},
        {"rar5/test_read_format_rar5_owner.rar", 3, {{"root.txt", 5}, {"nobody.txt", 5}, {"numeric.txt", 5}}},
        {"rar5/test_read_format_rar5_solid.rar",
         7,
         {{"test.bin", 1200},
          {"test1.bin", 4096},
          {"test2.bin", 4096},
          {"test3.bin", 4096},
          {"test4.bin", 4096},
          {"test5.bin", 4096},
          {"test6.bin", 4096}}},
        {"rar5/test_read_format_rar5_solid_encrypted.rar", 1, {}},
        {"rar5/test_read_format_rar5_stored.rar", 1, {{"helloworld.txt", 29}}},
        {"rar5/test_read_format_rar5_stored_manyfiles.rar",
         3,
         {{"make_uue.tcl", 405}, {"cebula.txt", 814}, {"test.bin", 1200}}},
        {"rar5/test_read_format_rar5_symlink.rar", 4, {{"file.txt", 5}}},
        {"rar5/test_read_format_rar5_unicode.rar", 3, {{"\xF0\x9F\x91\x8B\xF0\x9F\x8C\x8E.txt", 13}}},
        {"rar5/test_read_format_rar5_win32.rar",
         8,
         {{"test.bin", 1200},
          {"test1.bin", 4096},
          {"test2.bin", 4096},
          {"test3.bin", 4096},
          {"test4.bin", 4096},
          {"test5.bin", 4096},
          {"test6.bin", 4096}}},
        {"rar5/test_read_format_rar5_zip_in_rar.rar", 3, {{"payload/inner.zip", 165}, {"payload/real_after.txt", 21}}},
        {"rar4-damaged/test_read_format_rar_endarc_huge.rar", -1, {}},
        {"rar4-damaged/test_read_format_rar_invalid1.rar", 1, {}},
        {"rar4-damaged/test_read_format_rar_newsub_huge.rar", -1, {}},
        {"rar4-damaged/test_read_format_rar_overflow.rar", 1, {}},
        {"rar4-damaged/test_read_format_rar_ppmd_use_after_free.rar", 1, {}},
        {"rar4-damaged/test_read_format_rar_ppmd_use_after_free2.rar", 1, {}},
        {"rar4-damaged/test_read_format_rar_seek_data_cursor0.rar", 1, {}},
        {"rar4-damaged/test_read_format_rar_symlink_huge.rar", -1, {}},
        {"rar4-damaged/test_read_format_rar_unbound_staticdata.rar", 1, {}},  // its filter asks for 1 GB
        {"rar5-damaged/test_read_format_rar5_arm_filter_on_window_boundary.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_bad_tables.rar", 1, {}},
        {"rar5-damaged/test_read_format_rar5_bad_window_sz_in_mltarc_file.rar", 2, {}},
        {"rar5-damaged/test_read_format_rar5_block_size_is_too_small.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_bytes_remaining_underflow.rar", 1, {}},
        {"rar5-damaged/test_read_format_rar5_data_ready_pointer_leak.rar", 3, {}},
        {"rar5-damaged/test_read_format_rar5_decode_number_out_of_bounds_read.rar", 1, {}},
        {"rar5-damaged/test_read_format_rar5_different_window_size.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_different_winsize_on_merge.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_dirdata.rar", 1, {}},
        {"rar5-damaged/test_read_format_rar5_distance_overflow.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_invalid_dict_reference.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_invalid_hash_valid_htime_exfld.rar", 1, {{"file.txt", 49}}},
        {"rar5-damaged/test_read_format_rar5_leftshift1.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_leftshift2.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_loop_bug.rar", 1, {}},
        {"rar5-damaged/test_read_format_rar5_main_block_extra_bytes.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_nonempty_dir_stream.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_only_crypt_exfld.rar", 1, {{"file.txt", 46}}},
        {"rar5-damaged/test_read_format_rar5_owner_name_toolong.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_readtables_overflow.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_skip_block_extra_bytes.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_truncated_huff.rar", -1, {}},
        {"rar5-damaged/test_read_format_rar5_unpacked_size_exceeds_declared.rar", 1, {}},
        {"rar5-damaged/test_read_format_rar5_unsupported_exfld.rar", 1, {{"file.txt", 48}}},
        {"rar5-damaged/test_read_format_rar5_window_buf_and_size_desync.rar", 2, {}},
        // Volumes of sets whose other volumes are not opened: data that goes
        // on in another volume is refused.
        {"multivolume/test_rar_multivolume_single_file.part1.rar", 1, {}},
        {"multivolume/test_rar_multivolume_single_file.part2.rar", 1, {}},
        {"multivolume/test_rar_multivolume_single_file.part3.rar", 1, {}},
        {"multivolume/test_read_format_rar5_multiarchive_solid.part01.rar",
         9,
         {{"cebula.txt", 814},
          {"test.bin", 1200},
          {"test1.bin", 4096},
          {"test2.bin", 4096},
          {"test3.bin", 4096},
          {"test4.bin", 4096},
          {"test5.bin", 4096},
          {"test6.bin", 4096}}},
        {"multivolume/test_read_format_rar5_multiarchive_solid.part02.rar", -1, {}},
        {"multivolume/test_read_format_rar5_multiarchive_solid.part03.rar", -1, {}},
        {"multivolume/test_read_format_rar5_multiarchive_solid.part04.rar", -1, {}},
    };
    // Checks the number of rows in the table, so adding or removing a row means changing this
    // number as well.
    ASSERT_EQ(sizeof cases / sizeof cases[0], 77u);  // every file of the corpus

    // The same files stored in several archives must come back alike.
    std::map<std::string, std::string> seen;
    // Used only for the failure message: it tells which archive the earlier copy came from.
    std::map<std::string, std::string> firstSeenIn;
    for (const Case& c : cases) {
        RarFileSystem rar(corpus(c.file));
        EXPECT_EQ(rar.isValid(), c.listed >= 0) << c.file;
        if (c.listed < 0) continue;
        EXPECT_EQ(static_cast<int>(rar.getNames().size()), c.listed) << c.file;
        // Each name is opened by a call of its own. In a solid archive the data of an entry builds
        // on the entries before it, yet it has to come out whole here too.
        for (const std::string& name : rar.getNames()) {
            std::unique_ptr<DataBuffer> b(rar.openFile(name));
            auto it = c.served.find(name);
            // A listed name that the row does not mention must be refused; folders, links,
            // encrypted entries and damaged data all end up here.
            if (it == c.served.end()) {
                EXPECT_EQ(b, nullptr) << c.file << ": " << name;
                continue;
            }
            // An EXPECT with a continue, not an ASSERT, so that one bad entry does not keep the
            // remaining archives from being checked.
            EXPECT_NE(b, nullptr) << c.file << ": " << name;
            if (!b) continue;
            EXPECT_EQ(b->getLength(), it->second) << c.file << ": " << name;
            std::string bytes(reinterpret_cast<const char*>(b->currentPtr()), static_cast<size_t>(b->getLength()));
            // For a name without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole
            // name is kept. "testdir/test.txt" becomes "test.txt".
            std::string base = name.substr(name.rfind('/') + 1);
            // Limits the comparison to names that recur across the corpus with the same contents.
            // Others, such as a.txt or file.txt, are checked for length only.
            if (base == "LibarchiveAddingTest.html" || base.find("test") == 0 || base == "cebula.txt") {
                // The length is part of the key because one name may stand for different contents:
                // test.txt has 20 bytes in some archives and 16 in another, and these must not be
                // compared.
                std::string key = base + ":" + std::to_string(bytes.size());
                // emplace leaves an existing element alone. When known.second is false,
                // known.first points at the copy seen earlier, which is the one to compare with.
                auto known = seen.emplace(key, bytes);
                if (!known.second) {
                    // Compared inside EXPECT_TRUE, so a mismatch does not print kilobytes of
                    // binary data as EXPECT_EQ would.
                    EXPECT_TRUE(known.first->second == bytes)
                        << c.file << ": " << name << " differs from " << firstSeenIn[key];
                }
                firstSeenIn.emplace(key, c.file);
            }
        }
    }
    // The key is the one built above, base name and length: 18 characters and CR LF make 20. Had
    // no archive served the file, the lookup would add an empty string and the comparison would
    // fail.
    EXPECT_EQ(seen["test.txt:20"], "test text document\r\n");
    EXPECT_EQ(seen["LibarchiveAddingTest.html:20111"].substr(0, 1), "<");

    // Known contents.
    RarFileSystem arm(corpus("rar5/test_read_format_rar5_arm.rar"));
    // The literal is split because a hex escape takes every hex digit after it: in one piece the E
    // of ELF would be read as part of the escape.
    EXPECT_EQ(read(arm, "elf-Linux-ARMv7-ls").substr(0, 4),
              "\x7f"
              "ELF");
    RarFileSystem filter(corpus("rar4/test_read_format_rar_filter.rar"));
    // MZ is how a Windows executable begins, so the first bytes of this filtered entry must have
    // come out right.
    EXPECT_EQ(read(filter, "bsdcat.exe").substr(0, 2), "MZ");
    RarFileSystem stored(corpus("rar5/test_read_format_rar5_stored.rar"));
    EXPECT_EQ(read(stored, "helloworld.txt"), "hello libarchive test suite!\n");
    // A ZIP file inside a RAR archive comes out whole: it opens as an archive.
    RarFileSystem zipInRar(corpus("rar5/test_read_format_rar5_zip_in_rar.rar"));
    EXPECT_EQ(read(zipInRar, "payload/real_after.txt"), "i am a real rar entry");
    std::string inner = scratch("inner.zip");
    // ZipFileSystem is given a path, so the extracted bytes go to disk first. Had the entry been
    // refused, the file would hold the text "<null>" and not open as a ZIP archive.
    ASSERT_TRUE(dusk::test::writeFile(inner, read(zipInRar, "payload/inner.zip")));
    dusk::ZipFileSystem zip(inner);
    EXPECT_TRUE(zip.isValid());
    // Without this check the loop below would pass on an archive with no entries.
    EXPECT_FALSE(zip.getEntries().empty());
    for (const auto& e : zip.getEntries())
        EXPECT_NE(std::unique_ptr<DataBuffer>(zip.openFile(e.name)), nullptr) << e.name;

    // The process locale was never changed.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

// Every refusal leaves a reason that names the archive, the entry (when it is
// one) and the cause: archives from the test tool, then real archives of the
// corpus. A served entry leaves none, nor does a name the archive lacks.
// A named pipe given as an archive is refused as it is opened, before
// libarchive is handed it (its open would wait for a writer).
TEST(RarFileSystem, NamedPipeIsRefusedWithoutWaiting) {
    std::string fifo = makeFifo("pipe.rar");
    ASSERT_FALSE(fifo.empty());
    // The three ways an archive's path comes in. The lambdas capture nothing, so they convert to
    // plain function pointers, and each reduces its result to whether the archive was accepted.
    struct Case {
        const char* what;
        bool (*open)(const std::string&);
    } cases[] = {
        {"as a source", [](const std::string& path) { return RarFileSystem(path).isValid(); }},
        {"listed",
         [](const std::string& path) {
             dusk::RarEntry* head = nullptr;
             return dusk::rarListEntries(path.c_str(), &head) != 0;
         }},
        {"extracted from",
         [](const std::string& path) {
             void* data = nullptr;
             uint32_t size = 0;
             return dusk::rarExtractEntry(&data, &size, "a.txt", path.c_str(), "") != 0;
         }},
    };
    for (const Case& c : cases) {
        // Starts as true so that the false expected below can only come from the call itself.
        bool opened = true;
        std::string reason;
        EXPECT_TRUE(returnsWithoutWaiting(fifo,
                                          [&] {
                                              opened = c.open(fifo);
                                              // Read on the worker thread, straight after the call
                                              // and before anything else can set a reason; this
                                              // holds even if reasons are kept per thread.
                                              reason = dusk::lastFailureReason();
                                          }))
            << c.what << ": the open waited";
        EXPECT_FALSE(opened) << c.what;
        // The exact text, the same for all three ways in. It names the archive alone, as no entry
        // has been looked at yet.
        EXPECT_EQ(reason, "RAR: " + fifo + " is not a regular file") << c.what;
    }
}

// Each case must leave a reason that starts with "RAR: ", names the archive, has "ENTRY in " when
// an entry was asked for, and contains the case's words. Successes and plain misses are checked
// afterwards to leave none.
TEST(RarFileSystem, RefusalsSayWhy) {
    std::string notRar = scratch("why-not-a-rar.rar");
    ASSERT_TRUE(dusk::test::writeFile(notRar, "Rar! but not really an archive"));
    const std::string files = makeRar("why-files.rar", {"a.txt=abc", "sub/", "sub/b.txt=bee"});
    struct Case {
        const char* what;
        std::string archive;
        const char* entry;  // null: the archive itself is refused (or listed only in part)
        // Fragments that must all occur in the reason. Where the cause comes from libarchive only
        // its prefix is asked for, so the test does not depend on the library's wording.
        std::vector<std::string> words;
    };
    // The archives are written while this list is built, so they all exist before the loop runs.
    // The sizes follow from the 3 stored bytes of a=abc: 3 + 1 is listed as 4, 3 - 1 as 2, and 3 +
    // 2000000000 as 2000000003, which is over the limit.
    std::vector<Case> cases = {
        {"missing", scratch("why-missing.rar"), nullptr, {"cannot be opened", "No such file"}},
        {"a folder", dusk::test::scratchDir(), nullptr, {"is a folder"}},
        {"not a RAR archive", notRar, nullptr, {"libarchive: "}},
        {"no entries", makeRar("why-empty.rar", {}), nullptr, {"lists no entries"}},
        {"a folder entry", files, "sub", {"is a folder"}},
        {"a folder entry, loosely matched", files, "SUB", {"is a folder"}},
        {"fewer bytes than listed", makeRar("why-short.rar", {"a=abc"}, 1), "a", {"ends after 3 of its 4 bytes"}},
        {"more bytes than listed", makeRar("why-long.rar", {"a=abc"}, -1), "a", {"holds more than its listed 2 bytes"}},
        {"over the entry limit",
         makeRar("why-huge.rar", {"a=abc"}, 2000000000),
         "a",
         {"is 2000000003 bytes", "over the 1 GiB entry limit"}},
    };
    // The cases above need only archives written by the test itself, so the test still runs when
    // there is no corpus.
    if (!dusk::test::corpusDir().empty()) {
        const std::vector<Case> corpusCases = {
            {"encrypted names",
             corpus("rar4/test_read_format_rar4_encrypted_filenames.rar"),
             nullptr,
             {"libarchive: "}},
            {"a listing that breaks off",
             corpus("rar4-damaged/test_read_format_rar_invalid1.rar"),
             nullptr,
             {"libarchive: ", "the listing stops after 1 entry"}},
            {"a symbolic link", corpus("rar4/test_read_format_rar.rar"), "testlink", {"is a symbolic link"}},
            {"a RAR4 folder", corpus("rar4/test_read_format_rar.rar"), "testdir", {"is a folder"}},
            {"a hard link",
             corpus("rar5/test_read_format_rar5_hardlink.rar"),
             "hardlink.txt",
             {"is a hard link to file.txt"}},
            {"an encrypted entry", corpus("rar4/test_read_format_rar4_encrypted.rar"), "b.txt", {"is encrypted"}},
            {"damaged data", corpus("rar4-damaged/test_read_format_rar_invalid1.rar"), "test", {"libarchive: "}},
            {"data in another volume",
             corpus("multivolume/test_rar_multivolume_single_file.part1.rar"),
             "LibarchiveAddingTest.html",
             {"libarchive: "}},
        };
        cases.insert(cases.end(), corpusCases.begin(), corpusCases.end());
    }

    for (const Case& c : cases) {
        // The last reason outlives the call that set it, so without this a case could pass on the
        // words left by the one before.
        dusk::clearFailureReason();
        RarFileSystem rar(c.archive);
        // With no entry given, validity is deliberately not checked: the archive whose listing
        // breaks off after 1 entry is still a valid source, yet leaves a reason.
        if (c.entry) {
            ASSERT_TRUE(rar.isValid()) << c.what << ": " << dusk::lastFailureReason();
            // Cleared again because opening may itself have left a reason, as the archive with the
            // broken listing does. Only what openFile says about the entry is to be judged.
            dusk::clearFailureReason();
            EXPECT_EQ(std::unique_ptr<DataBuffer>(rar.openFile(c.entry)), nullptr) << c.what;
        }
        const std::string reason = dusk::lastFailureReason();
        // rfind with a start of 0 can match only at the very beginning, so this tests for a
        // prefix.
        EXPECT_EQ(reason.rfind("RAR: ", 0), 0u) << c.what << ": " << reason;
        EXPECT_NE(reason.find(c.archive), std::string::npos) << c.what << ": " << reason;
        if (c.entry) {
            // The entry is named as it was asked for, not as stored: a request for "SUB" must give
            // "SUB in ", although the archive has "sub".
            EXPECT_NE(reason.find(std::string(c.entry) + " in "), std::string::npos) << c.what << ": " << reason;
        }
        for (const std::string& word : c.words)
            EXPECT_NE(reason.find(word), std::string::npos) << c.what << ": \"" << word << "\" not in: " << reason;
    }

    // A served entry and a name the archive lacks set nothing.
    dusk::clearFailureReason();
    RarFileSystem good(files);
    ASSERT_TRUE(good.isValid());
    // A complete listing leaves no reason, so a reason on a valid archive is a sign that something
    // in it was cut short.
    EXPECT_EQ(dusk::lastFailureReason(), "");
    EXPECT_EQ(read(good, "SUB/B.TXT"), "bee");
    // A miss gives null as a refusal does, and the empty reason is what tells the two apart:
    // another source may still have the name.
    EXPECT_EQ(read(good, "missing"), "<null>");
    EXPECT_EQ(dusk::lastFailureReason(), "");
    // Through loadResource: a refused entry's reason is the load's, and a name
    // no archive has gets the lookup's own words.
    const std::string source = makeRar("why-source.rar", {"dusk-rar-why/", "dusk-rar-why/sub/"});
    // An archive holding nothing but folders is accepted as a source, because folders count as
    // entries.
    ASSERT_TRUE(dusk::addRarSource(source.c_str()));
    EXPECT_EQ(dusk::loadResource("dusk-rar-why/sub"), nullptr);
    EXPECT_EQ(dusk::lastFailureReason(), "RAR: dusk-rar-why/sub in " + source + " is a folder");
    EXPECT_EQ(dusk::loadResource("dusk-rar-why/missing.txt"), nullptr);
    // The reason was not cleared since the refused folder, so the lookup's words must replace the
    // older ones rather than leave them standing.
    EXPECT_EQ(dusk::lastFailureReason(), "dusk-rar-why/missing.txt is neither on disk nor in any source");
}
