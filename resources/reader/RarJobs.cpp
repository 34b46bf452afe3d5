#include "resources/reader/RarJobs.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/FailureReason.h"
#include "core/Limits.h"
#include "core/internal/Bytes.h"
#include "core/internal/FailureText.h"
#include "resources/internal/ReaderProgram.h"

namespace dusk {
namespace rar {

namespace {

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// While a job runs, the calling thread (and only it) uses a UTF-8 locale, so
// that libarchive can convert every stored name, RAR4's UTF-16 ones
// included, to UTF-8. In the C locale it drops non-ASCII names altogether.
// On Windows libarchive converts names through the system's own UTF-16
// routines, whatever the locale: nothing to do there.
#ifdef _WIN32
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale() {}
    ~Utf8ThreadLocale() {}
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;
};
#else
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
#endif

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

// The kind of libarchive's last error: a feature this libarchive lacks
// (encryption, solid archives: "support unavailable", "Encryption is not
// supported") is Unsupported; an allocation refused, which in the reader is
// its memory cap speaking, OverLimit; anything else Damaged (libarchive also
// calls damaged fields "Unsupported").
FailureKind libarchiveKind(archive* a) {
    if (archive_errno(a) == ENOMEM) return FailureKind::OverLimit;
    const char* text = archive_error_string(a);
    if (!text) return FailureKind::Damaged;
    if (std::strstr(text, "support unavailable") || std::strstr(text, "ncryption is not supported"))
        return FailureKind::Unsupported;
    if (std::strstr(text, "allocate")) return FailureKind::OverLimit;
    return FailureKind::Damaged;
}

// Opens the archive on fd, from its start, with only the RAR readers: with
// every format on, a RAR whose first member is a ZIP file can be taken for a
// ZIP archive. When it cannot be opened, the failure reason says why.
ArchivePtr openArchive(int fd, const char* archiveName, const char* password) {
    if (lseek(fd, 0, SEEK_SET) != 0) {
        setFailure(FailureKind::ReadError, "RAR: %s cannot be read (%s)", archiveName, std::strerror(errno));
        return nullptr;
    }
    ArchivePtr a(archive_read_new());
    if (!a) {
        setFailure(FailureKind::OutOfMemory, "RAR: no memory to read %s", archiveName);
        return nullptr;
    }
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
#ifdef _WIN32
    // Names stored without RAR's Unicode flag are taken as UTF-8, as the
    // UTF-8 locale takes them elsewhere: the C runtime here has no such locale.
    archive_read_set_format_option(a.get(), "rar", "hdrcharset", "UTF-8");
#endif
    if (password && *password) archive_read_add_passphrase(a.get(), password);
    errno = 0;
    if (archive_read_open_fd(a.get(), fd, kPiece) != ARCHIVE_OK) {
        setFailure(libarchiveKind(a.get()), "RAR: %s: libarchive: %s", archiveName, libarchiveError(a.get()));
        return nullptr;
    }
    return a;
}

// Names come as UTF-8 whatever the process locale is.
#ifdef _WIN32
// There libarchive keeps a name it converted as UTF-16, and makes UTF-8 of it
// through the locale's code page, which loses what the code page lacks: the
// UTF-16 name is turned into UTF-8 here instead. The text stays the entry's
// until the next header.
const char* entryName(archive_entry* e) {
    static thread_local std::string utf8;
    const wchar_t* wide = archive_entry_pathname_w(e);
    if (!wide) return archive_entry_pathname_utf8(e);
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return nullptr;
    utf8.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], n, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(n - 1));
    return utf8.c_str();
}
#else
const char* entryName(archive_entry* e) { return archive_entry_pathname_utf8(e); }
#endif

bool sameIgnoringCaseAndSlashes(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char x = asciiLower(foldSlash(*a));
        const char y = asciiLower(foldSlash(*b));
        if (x != y) return false;
        if (!x) return true;
    }
}

// Whether the current entry may be read: a file with a size within the
// budget, not encrypted unless a password is given. Sets the reason when not.
bool entryReadable(archive_entry* e, const char* password, const char* wanted, const char* archiveName) {
    const mode_t type = archive_entry_filetype(e);
    if (type == AE_IFDIR) {
        setFailure(FailureKind::NotAFile, "RAR: %s in %s is a folder", wanted, archiveName);
        return false;
    }
    if (type == AE_IFLNK) {
        setFailure(FailureKind::NotAFile, "RAR: %s in %s is a symbolic link", wanted, archiveName);
        return false;
    }
    if (!archive_entry_size_is_set(e)) {
        if (const char* target = archive_entry_hardlink_utf8(e))
            setFailure(FailureKind::NotAFile, "RAR: %s in %s is a hard link to %s, with no data of its own", wanted,
                       archiveName, target);
        else
            setFailure(FailureKind::Damaged, "RAR: %s in %s lists no size", wanted, archiveName);
        return false;
    }
    const la_int64_t listed = archive_entry_size(e);
    if (listed < 0) {
        setFailure(FailureKind::Damaged, "RAR: %s in %s lists a negative size", wanted, archiveName);
        return false;
    }
    if (listed > kMaxEntryBytes) {
        setFailure(FailureKind::OverLimit, "RAR: %s in %s is %s, over the %lld GiB entry limit", wanted, archiveName,
                   describeSize(static_cast<uint64_t>(listed)).c_str(), static_cast<long long>(kMaxEntryBytes >> 30));
        return false;
    }
    // Without a password an encrypted entry cannot be read; do not try.
    if ((!password || !*password) && archive_entry_is_data_encrypted(e) > 0) {
        setFailure(FailureKind::Unsupported, "RAR: %s in %s is encrypted", wanted, archiveName);
        return false;
    }
    return true;
}

// Sends the current entry whole: exactly its listed size, no more, no less,
// then the closing message.
void sendEntry(ReplyWriter& out, archive* a, archive_entry* e, const char* password, const char* wanted,
               const char* archiveName, EntryFound found) {
    if (!entryReadable(e, password, wanted, archiveName)) return out.end(false);
    const uint64_t size = static_cast<uint64_t>(archive_entry_size(e));
    if (found.call) found.call(found.context, size);
    if (!out.send(kSize, &size, sizeof size)) return;
    const size_t want = static_cast<size_t>(size);
    std::unique_ptr<uint8_t, decltype(&std::free)> message(static_cast<uint8_t*>(std::malloc(kFrameHead + kPiece)),
                                                           &std::free);
    if (!message) {
        setFailure(FailureKind::OutOfMemory, "RAR: no memory to read %s in %s", wanted, archiveName);
        return out.end(false);
    }
    for (size_t got = 0;;) {
        const la_ssize_t n = readData(a, message.get() + kFrameHead, kPiece);
        if (n < 0) {  // damaged data, a format feature not supported, or no memory left under the cap
            // libarchive may call a failed allocation damaged data; the
            // errno that the allocation left tells them apart.
            if (errno == ENOMEM || archive_errno(a) == ENOMEM)
                setFailure(FailureKind::OverLimit,
                           "RAR: %s in %s needs more memory to unpack than its size allows (libarchive: %s)", wanted,
                           archiveName, libarchiveError(a));
            else
                setFailure(libarchiveKind(a), "RAR: %s in %s: libarchive: %s", wanted, archiveName, libarchiveError(a));
            return out.end(false);
        }
        if (n == 0) {  // the end of the entry
            if (got == want) return out.end(true);
            setFailure(FailureKind::Damaged, "RAR: %s in %s ends after %zu of its %zu bytes", wanted, archiveName, got,
                       want);
            return out.end(false);
        }
        if (static_cast<size_t>(n) > want - got) {
            setFailure(FailureKind::Damaged, "RAR: %s in %s holds more than its listed %zu bytes", wanted, archiveName,
                       want);
            return out.end(false);
        }
        if (!out.sendWithRoom(kData, message.get(), static_cast<size_t>(n))) return;
        got += static_cast<size_t>(n);
    }
}

}  // namespace

void prepareJobs() {
    Utf8ThreadLocale utf8;
    if (archive* a = archive_read_new()) {
        archive_read_support_format_rar(a);
        archive_read_support_format_rar5(a);
        archive_read_free(a);
    }
}

void listJob(ReplyWriter& out, int fd, const char* archiveName) {
    Utf8ThreadLocale utf8;
    ArchivePtr a = openArchive(fd, archiveName, nullptr);
    if (!a) return out.end(false);
    int count = 0;
    archive_entry* e;
    for (;;) {
        const int r = nextHeader(a.get(), &e);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {  // the end, or a break-off
            // A break-off after some entries still lists them; the reason
            // says where the listing stopped.
            if (r != ARCHIVE_EOF && count > 0)
                setFailure(libarchiveKind(a.get()), "RAR: %s: libarchive: %s (the listing stops after %d entr%s)",
                           archiveName, libarchiveError(a.get()), count, count == 1 ? "y" : "ies");
            else if (r != ARCHIVE_EOF)
                setFailure(libarchiveKind(a.get()), "RAR: %s: libarchive: %s", archiveName, libarchiveError(a.get()));
            else if (count == 0)
                setFailure(FailureKind::NotFound, "RAR: %s lists no entries", archiveName);
            break;
        }
        const char* name = entryName(e);
        if (!name) continue;
        const size_t length = std::strlen(name);
        if (length > kMaxText || count == INT_MAX) continue;
        if (!out.send(kName, name, length)) return;
        ++count;
    }
    out.end(count > 0);
}

void extractJob(ReplyWriter& out, int fd, const char* archiveName, const char* wanted, const char* password,
                EntryFound found) {
    Utf8ThreadLocale utf8;
    // First pass: an exact match is read at once; otherwise remember the
    // first entry that matches loosely.
    long looseIndex = -1;
    {
        ArchivePtr a = openArchive(fd, archiveName, password);
        if (!a) return out.end(false);
        archive_entry* e;
        for (long index = 0;; ++index) {
            const int r = nextHeader(a.get(), &e);
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) break;
            const char* name = entryName(e);
            if (!name) continue;
            if (std::strcmp(name, wanted) == 0) return sendEntry(out, a.get(), e, password, wanted, archiveName, found);
            if (looseIndex < 0 && sameIgnoringCaseAndSlashes(name, wanted)) looseIndex = index;
        }
    }
    // No entry of that name (as far as the headers can be read): no reason,
    // the lookup goes on elsewhere.
    if (looseIndex < 0) return out.end(false);

    ArchivePtr a = openArchive(fd, archiveName, password);
    if (!a) return out.end(false);
    archive_entry* e;
    for (long index = 0;; ++index) {
        const int r = nextHeader(a.get(), &e);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            setFailure(libarchiveKind(a.get()), "RAR: %s: libarchive: %s", archiveName, libarchiveError(a.get()));
            return out.end(false);
        }
        if (index == looseIndex) return sendEntry(out, a.get(), e, password, wanted, archiveName, found);
    }
}

bool archiveJob(ReplyWriter& out, uint8_t type, int fd, const std::string& payload, size_t nameEnd, EntryFound found) {
    if (fd < 0 || nameEnd >= payload.size()) return false;
    const char* archiveName = payload.c_str() + sizeof(uint32_t);
    const char* wanted = payload.c_str() + nameEnd + 1;
    if (type == kList) {
        listJob(out, fd, archiveName);
        return true;
    }
    if (type != kExtract) return false;
    const size_t wantedEnd = payload.find('\0', nameEnd + 1);
    if (wantedEnd == std::string::npos) return false;
    extractJob(out, fd, archiveName, wanted, payload.c_str() + wantedEnd + 1, found);
    return true;
}

}  // namespace rar
}  // namespace dusk
