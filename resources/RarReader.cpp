#include "resources/RarReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "resources/internal/Bytes.h"
#include "resources/internal/FailureText.h"
#include "resources/Limits.h"
#include "resources/internal/RegularFile.h"

namespace dusk {

namespace {

// Frees the reader, then closes the descriptor it read from (libarchive
// leaves a descriptor it was handed open).
struct ArchiveCloser {
    int fd = -1;
    void operator()(archive* a) const {
        archive_read_free(a);
        if (fd >= 0) ::close(fd);
    }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

constexpr size_t kReadBlock = 64 * 1024;
// The buffer starts at most this large and grows as data arrives, so a
// declared size that the data does not bear out costs no more than the data.
constexpr size_t kFirstBlock = 1u << 20;

// While one of the reader's operations runs, the calling thread (and only
// it: the process locale stays as it is) uses a UTF-8 locale, so that libarchive
// can convert every stored name, RAR4's UTF-16 ones included, to UTF-8. In the
// C locale it drops non-ASCII names altogether.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale() {
        static locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (utf8) previous = uselocale(utf8);
    }
    ~Utf8ThreadLocale() {
        if (previous) uselocale(previous);
    }
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    locale_t previous = static_cast<locale_t>(0);
};

// libarchive takes an errno of ENOMEM left over from earlier work for a
// failed allocation of its own and ends the process; clear it before each call.
int nextHeader(archive* a, archive_entry** e) {
    errno = 0;
    return archive_read_next_header(a, e);
}

la_ssize_t readData(archive* a, void* dest, size_t count) {
    errno = 0;
    return archive_read_data(a, dest, count);
}

// libarchive's words for its last error, for the failure reason.
const char* libarchiveError(archive* a) {
    if (const char* text = archive_error_string(a)) return text;
    int code = archive_errno(a);
    return code > 0 ? std::strerror(code) : "no reason given";
}

// Opens the archive with only the RAR readers: with every format on, a RAR
// whose first member is a ZIP file can be taken for a ZIP archive. When it
// cannot be opened, the failure reason says why.
//
// The file is opened here, without waiting (a named pipe would otherwise hold
// the open until a writer came), and only a regular file is handed to
// libarchive, as the descriptor that was checked.
ArchivePtr openArchive(const char* path, const char* password) {
    int64_t size;
    std::string problem;
    const int fd = openRegularFile(path, &size, &problem);
    if (fd < 0) {
        setFailureReason("RAR: %s %s", path, problem.c_str());
        return nullptr;
    }
    ArchivePtr a(archive_read_new(), ArchiveCloser{fd});
    if (!a) {
        ::close(fd);
        setFailureReason("RAR: no memory to read %s", path);
        return nullptr;
    }
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    if (password && *password) archive_read_add_passphrase(a.get(), password);
    errno = 0;
    if (archive_read_open_fd(a.get(), fd, kReadBlock) != ARCHIVE_OK) {
        setFailureReason("RAR: %s: libarchive: %s", path, libarchiveError(a.get()));
        return nullptr;
    }
    return a;
}

// Names come as UTF-8 whatever the process locale is.
const char* entryName(archive_entry* e) { return archive_entry_pathname_utf8(e); }

bool sameIgnoringCaseAndSlashes(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char x = asciiLower(foldSlash(*a));
        const char y = asciiLower(foldSlash(*b));
        if (x != y) return false;
        if (!x) return true;
    }
}

// Reads the current entry whole: exactly its listed size, no more, no less.
// wanted and archivePath name the entry in the failure reason.
bool readEntry(archive* a, archive_entry* e, const char* password, void** data, uint32_t* size, const char* wanted,
               const char* archivePath) {
    mode_t type = archive_entry_filetype(e);
    if (type == AE_IFDIR) {
        setFailureReason("RAR: %s in %s is a folder", wanted, archivePath);
        return false;
    }
    if (type == AE_IFLNK) {
        setFailureReason("RAR: %s in %s is a symbolic link", wanted, archivePath);
        return false;
    }
    if (!archive_entry_size_is_set(e)) {
        if (const char* target = archive_entry_hardlink_utf8(e))
            setFailureReason("RAR: %s in %s is a hard link to %s, with no data of its own", wanted, archivePath, target);
        else
            setFailureReason("RAR: %s in %s lists no size", wanted, archivePath);
        return false;
    }
    la_int64_t listed = archive_entry_size(e);
    if (listed < 0 || listed > kMaxEntryBytes) {
        if (listed < 0)
            setFailureReason("RAR: %s in %s lists a negative size", wanted, archivePath);
        else
            setFailureReason("RAR: %s in %s is %s, over the %lld GiB entry limit", wanted, archivePath,
                             describeSize(static_cast<uint64_t>(listed)).c_str(),
                             static_cast<long long>(kMaxEntryBytes >> 30));
        return false;
    }
    // Without a password an encrypted entry cannot be read; do not try.
    if ((!password || !*password) && archive_entry_is_data_encrypted(e) > 0) {
        setFailureReason("RAR: %s in %s is encrypted", wanted, archivePath);
        return false;
    }

    size_t want = static_cast<size_t>(listed);
    size_t capacity = (want < kFirstBlock ? want : kFirstBlock) + 1;
    auto* block = static_cast<uint8_t*>(std::malloc(capacity));
    if (!block) {
        setFailureReason("RAR: no memory for the %zu bytes of %s in %s", want, wanted, archivePath);
        return false;
    }
    size_t got = 0;
    for (;;) {
        if (got + 1 == capacity && got < want) {
            size_t grown = (capacity - 1) * 2;
            if (grown > want) grown = want;
            auto* bigger = static_cast<uint8_t*>(std::realloc(block, grown + 1));
            if (!bigger) {
                setFailureReason("RAR: no memory for the %zu bytes of %s in %s", want, wanted, archivePath);
                break;
            }
            block = bigger;
            capacity = grown + 1;
        }
        // Room is left for one byte beyond the listed size, so that data
        // running past it is seen (and refused).
        la_ssize_t n = readData(a, block + got, capacity - got);
        if (n < 0) {  // damaged data, or a format feature not supported
            setFailureReason("RAR: %s in %s: libarchive: %s", wanted, archivePath, libarchiveError(a));
            break;
        }
        if (n == 0) {         // the end of the entry
            if (got == want) {
                block[got] = 0;
                *data = block;
                *size = static_cast<uint32_t>(got);
                return true;
            }
            setFailureReason("RAR: %s in %s ends after %zu of its %zu bytes", wanted, archivePath, got, want);
            break;            // fewer bytes than listed
        }
        got += static_cast<size_t>(n);
        if (got > want) {  // more bytes than listed
            setFailureReason("RAR: %s in %s holds more than its listed %zu bytes", wanted, archivePath, want);
            break;
        }
    }
    std::free(block);
    return false;
}

}  // namespace

int rarListEntries(const char* archivePath, RarEntry** head) {
    if (!archivePath || !head) return 0;
    Utf8ThreadLocale utf8;
    ArchivePtr a = openArchive(archivePath, nullptr);
    if (!a) return 0;
    RarEntry* first = nullptr;
    RarEntry** tail = &first;
    int count = 0;
    archive_entry* e;
    for (;;) {
        int r = nextHeader(a.get(), &e);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {  // the end, or a break-off
            // A break-off after some entries still lists them; the reason
            // says where the listing stopped.
            if (r != ARCHIVE_EOF && count > 0)
                setFailureReason("RAR: %s: libarchive: %s (the listing stops after %d entr%s)", archivePath,
                                 libarchiveError(a.get()), count, count == 1 ? "y" : "ies");
            else if (r != ARCHIVE_EOF)
                setFailureReason("RAR: %s: libarchive: %s", archivePath, libarchiveError(a.get()));
            else if (count == 0)
                setFailureReason("RAR: %s lists no entries", archivePath);
            break;
        }
        const char* name = entryName(e);
        if (!name) continue;
        auto* node = static_cast<RarEntry*>(std::malloc(sizeof(RarEntry)));
        char* copy = strdup(name);
        if (!node || !copy) {
            std::free(node);
            std::free(copy);
            setFailureReason("RAR: no memory to list %s", archivePath);
            break;
        }
        node->name = copy;
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
        ++count;
    }
    if (count == 0) return 0;
    *head = first;
    return count;
}

void rarFreeEntries(RarEntry* head) {
    while (head) {
        RarEntry* next = head->next;
        std::free(head->name);
        std::free(head);
        head = next;
    }
}

int rarExtractEntry(void** data, uint32_t* size, const char* entryName_, const char* archivePath,
                    const char* password) {
    if (!data || !size) return 0;
    *data = nullptr;
    *size = 0;
    if (!entryName_ || !archivePath) return 0;
    Utf8ThreadLocale utf8;

    // First pass: an exact match is read at once; otherwise remember the
    // first entry that matches loosely.
    long looseIndex = -1;
    {
        ArchivePtr a = openArchive(archivePath, password);
        if (!a) return 0;
        archive_entry* e;
        for (long index = 0;; ++index) {
            int r = nextHeader(a.get(), &e);
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) break;
            const char* name = entryName(e);
            if (!name) continue;
            if (std::strcmp(name, entryName_) == 0)
                return readEntry(a.get(), e, password, data, size, entryName_, archivePath) ? 1 : 0;
            if (looseIndex < 0 && sameIgnoringCaseAndSlashes(name, entryName_)) looseIndex = index;
        }
    }
    // No entry of that name (as far as the headers can be read): no reason,
    // the lookup goes on elsewhere.
    if (looseIndex < 0) return 0;

    ArchivePtr a = openArchive(archivePath, password);
    if (!a) return 0;
    archive_entry* e;
    for (long index = 0;; ++index) {
        int r = nextHeader(a.get(), &e);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            setFailureReason("RAR: %s: libarchive: %s", archivePath, libarchiveError(a.get()));
            return 0;
        }
        if (index == looseIndex) return readEntry(a.get(), e, password, data, size, entryName_, archivePath) ? 1 : 0;
    }
}

}  // namespace dusk
