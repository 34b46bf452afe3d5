// The RAR reader program on Windows: serves listings and extractions for the
// library over the pipe whose handle it inherits (--pipe=HEX), in the job
// object, and with the token, that the library started it with
// (resources/ReaderProgramWin.cpp). The library holds its caps there; the
// reader reports its fatal errors in the words the Linux reader uses for its
// signals.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/FailureReason.h"
#include "core/Limits.h"
#include "resources/internal/RarMessages.h"
#include "resources/internal/ReaderProgram.h"
#include "resources/reader/HeapCapWin.h"
#include "resources/reader/RarJobs.h"

namespace {

using namespace dusk;
using namespace dusk::rar;

HANDLE channel = nullptr;  // the pipe, opened overlapped by the library
HANDLE sendEvent = nullptr;
HANDLE receiveEvent = nullptr;

// A reader that a job left holding more than this on its heap beyond what
// it held at the start ends after its reply, so that the next request goes
// to a fresh reader.
constexpr uint64_t kMostGrowth = uint64_t(64) << 20;

// One overlapped transfer, waited for at most ms; the bytes moved, 0 when
// the wait ran out (the transfer cancelled), -1 when the pipe failed.
long transfer(bool writing, void* bytes, DWORD length, HANDLE event, DWORD ms) {
    OVERLAPPED o = {};
    o.hEvent = event;
    const BOOL began =
        writing ? WriteFile(channel, bytes, length, nullptr, &o) : ReadFile(channel, bytes, length, nullptr, &o);
    if (!began && GetLastError() != ERROR_IO_PENDING) return -1;
    if (!began && WaitForSingleObject(event, ms) != WAIT_OBJECT_0) CancelIoEx(channel, &o);
    DWORD moved = 0;
    if (!GetOverlappedResult(channel, &o, &moved, TRUE)) return GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;
    return static_cast<long>(moved);
}

bool sendToLibrary(void*, const void* bytes, size_t length) {
    auto* p = static_cast<uint8_t*>(const_cast<void*>(bytes));
    while (length > 0) {
        const DWORD piece = static_cast<DWORD>(length < (1u << 20) ? length : (1u << 20));
        const long n = transfer(true, p, piece, sendEvent, INFINITE);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(void* dest, size_t length) {
    auto* p = static_cast<uint8_t*>(dest);
    while (length > 0) {
        const DWORD piece = static_cast<DWORD>(length < (1u << 20) ? length : (1u << 20));
        const long n = transfer(false, p, piece, receiveEvent, INFINITE);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// ---- Fatal errors ----

// The Linux signal numbers, so that the reasons read the same everywhere.
constexpr int32_t kSegv = 11, kBus = 7, kIll = 4, kFpe = 8, kAbrt = 6;

void reportAbnormal(int32_t signal) {
    int32_t how[2] = {signal, -1};
    uint8_t message[kFrameHead + sizeof how];
    fillFrameHead(message, kAbnormal, sizeof how);
    std::memcpy(message + kFrameHead, how, sizeof how);
    sendToLibrary(nullptr, message, sizeof message);
}

LONG WINAPI onException(EXCEPTION_POINTERS* info) {
    int32_t signal = kSegv;
    switch (info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0) {
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_DATATYPE_MISALIGNMENT: signal = kBus; break;
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION: signal = kIll; break;
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW: signal = kFpe; break;
        default: break;
    }
    reportAbnormal(signal);
    TerminateProcess(GetCurrentProcess(), 128 + static_cast<UINT>(signal));
    return EXCEPTION_EXECUTE_HANDLER;
}

void onAbort(int) {
    reportAbnormal(kAbrt);
    TerminateProcess(GetCurrentProcess(), 128 + kAbrt);
}

// ---- Its confinement, as the reader sees it ----

// The integrity level of its token (SECURITY_MANDATORY_*_RID); -1 when the
// system does not say.
long integrityLevel() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return -1;
    unsigned char space[256];
    DWORD size = 0;
    long level = -1;
    if (GetTokenInformation(token, TokenIntegrityLevel, space, sizeof space, &size)) {
        auto* label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(space);
        const UCHAR count = *GetSidSubAuthorityCount(label->Label.Sid);
        if (count > 0) level = static_cast<long>(*GetSidSubAuthority(label->Label.Sid, count - 1u));
    }
    CloseHandle(token);
    return level;
}

bool lowIntegrity() {
    const long level = integrityLevel();
    return level >= 0 && level <= SECURITY_MANDATORY_LOW_RID;
}

bool inAJob() {
    BOOL in = FALSE;
    return IsProcessInJob(GetCurrentProcess(), nullptr, &in) && in;
}

// What each probe number tries, for the test of the confinement: what it
// does, and whether it worked (the system's words when not).
std::string probe(int32_t number) {
    auto refused = [] { return "refused (error " + std::to_string(GetLastError()) + ")"; };
    switch (number) {
        case 1: {  // a new file, by name, in the temporary folder
            wchar_t folder[MAX_PATH + 1];
            const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
            if (n == 0 || n > MAX_PATH) return refused();
            const std::wstring path =
                std::wstring(folder) + L"dusk-reader-probe-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
            HANDLE f =
                CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (f == INVALID_HANDLE_VALUE) return refused();
            CloseHandle(f);
            return "allowed";
        }
        case 2: {  // another process
            STARTUPINFOW start = {};
            start.cb = sizeof start;
            PROCESS_INFORMATION made = {};
            wchar_t line[] = L"cmd.exe /c exit";
            if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &start,
                                &made))
                return refused();
            WaitForSingleObject(made.hProcess, 5000);
            CloseHandle(made.hThread);
            CloseHandle(made.hProcess);
            return "allowed";
        }
        case 3: {  // executable memory
            void* p = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
            if (!p) return refused();
            VirtualFree(p, 0, MEM_RELEASE);
            return "allowed";
        }
        case 4: {  // as much memory as it can commit, up to 2 GiB, touched
            constexpr size_t kStep = size_t(16) << 20;
            size_t got = 0;
            void* pieces[128] = {};
            for (int i = 0; i < 128; ++i) {
                pieces[i] = VirtualAlloc(nullptr, kStep, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
                if (!pieces[i]) break;
                std::memset(pieces[i], 1, kStep);
                got += kStep;
            }
            for (void* p : pieces)
                if (p) VirtualFree(p, 0, MEM_RELEASE);
            return "committed " + std::to_string(got >> 20) + " MiB";
        }
        case 5:  // stops answering
            for (;;) Sleep(INFINITE);
        case 6:  // spins
            for (volatile uint64_t i = 0;; i = i + 1) {
            }
        case 7:  // a fatal error
            *static_cast<volatile int*>(nullptr) = 1;
            return "survived";
        case 8: {  // what it knows of its confinement
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
            const bool known = QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                                         sizeof limits, nullptr) != 0;
            char words[200];
            std::snprintf(words, sizeof words,
                          "in a job %d, integrity level 0x%lx, job limits %s 0x%lx, memory %llu MiB", inAJob() ? 1 : 0,
                          static_cast<unsigned long>(integrityLevel()), known ? "known" : "unknown",
                          static_cast<unsigned long>(limits.BasicLimitInformation.LimitFlags),
                          static_cast<unsigned long long>(limits.ProcessMemoryLimit >> 20));
            return words;
        }
        default: return "unknown";
    }
}

// ---- Requests ----

uint64_t heapAtRequest = 0;  // what the heap held as the current request came

// Once an entry's header is sound: room for its listed size.
void entryFound(void*, uint64_t listed) { capHeap(heapAtRequest + kDecoderAllowance + listed); }

// The request's archive, from the handle the library put in this process
// (-1 when none came); its size through *bytes.
int archiveDescriptor(uint64_t handle, uint64_t* bytes) {
    *bytes = 0;
    if (!handle) return -1;
    const auto h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
    LARGE_INTEGER size;
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0) *bytes = static_cast<uint64_t>(size.QuadPart);
    const int fd = _open_osfhandle(static_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
}

// Answers one request; false when it is malformed (the reader then ends).
bool serveRequest(uint8_t type, const std::string& payload, int fd) {
    ReplyWriter out(sendToLibrary, nullptr);
    uint32_t baseMs;
    if (payload.size() < sizeof baseMs) return false;
    const size_t nameEnd = payload.find('\0', sizeof baseMs);
    if (nameEnd == std::string::npos) return false;
    const char* rest = payload.c_str() + nameEnd + 1;
    clearFailureReason();
    heapAtRequest = heapHeld();
    capHeap(heapAtRequest + kDecoderAllowance);
    if (type == kProbe) {
        int32_t number;
        if (payload.size() < nameEnd + 1 + sizeof number) return false;
        std::memcpy(&number, rest, sizeof number);
        const std::string result = probe(number);
        setFailure(FailureKind::Other, "RAR: probe %d %s", number, result.c_str());
        out.end(false);
        return true;
    }
    EntryFound found;
    found.call = entryFound;
    return archiveJob(out, type, fd, payload, nameEnd, found);
}

[[noreturn]] void serve(DWORD idleMs, uint64_t heapAtStart) {
    for (;;) {
        uint8_t head[kFrameHead];
        // The first byte of a request, waited for as long as the reader
        // may be idle.
        const long first = transfer(false, head, 1, receiveEvent, idleMs);
        if (first <= 0) ExitProcess(0);
        if (!receiveAll(head + 1, kFrameHead - 1)) ExitProcess(0);
        uint64_t handle = 0;
        if (head[0] == kHandleMessage) {
            uint32_t length;
            std::memcpy(&length, head + 1, sizeof length);
            if (length != sizeof handle || !receiveAll(&handle, sizeof handle) || !receiveAll(head, kFrameHead))
                ExitProcess(1);
        }
        uint32_t length;
        std::memcpy(&length, head + 1, sizeof length);
        if (length > kMaxRequest) ExitProcess(1);
        std::string payload(length, '\0');
        if (length > 0 && !receiveAll(&payload[0], length)) ExitProcess(0);
        uint64_t archiveBytes;
        const int fd = archiveDescriptor(handle, &archiveBytes);
        const bool sound = serveRequest(head[0], payload, fd);
        if (fd >= 0) _close(fd);
        if (!sound) ExitProcess(1);
        if (heapHeld() > heapAtStart + kMostGrowth) ExitProcess(0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    uint64_t pipeValue = 0;
    int idleMs = 5000;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--idle-ms=", 10) == 0) idleMs = std::atoi(argv[i] + 10);
        if (std::strncmp(argv[i], "--pipe=", 7) == 0) pipeValue = std::strtoull(argv[i] + 7, nullptr, 16);
    }
    channel = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(pipeValue));
    if (!pipeValue || GetFileType(channel) != FILE_TYPE_PIPE) return 2;  // not started by the library
    sendEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    receiveEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!sendEvent || !receiveEvent) return 1;
    prepareJobs();
    SetUnhandledExceptionFilter(onException);
    std::signal(SIGABRT, onAbort);
    const uint64_t heapAtStart = heapHeld();
    uint8_t hello[kFrameHead + 5];
    fillFrameHead(hello, kHelloMessage, 5);
    const int32_t self = static_cast<int32_t>(GetCurrentProcessId());
    std::memcpy(hello + kFrameHead, &self, sizeof self);
    hello[kFrameHead + 4] = inAJob() && lowIntegrity() ? 1 : 0;
    if (!sendToLibrary(nullptr, hello, sizeof hello)) ExitProcess(0);
    serve(idleMs > 0 ? static_cast<DWORD>(idleMs) : 5000, heapAtStart);
}
