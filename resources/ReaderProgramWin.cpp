// Reader programs on Windows. The image is written once per process to a
// file of its own in the user's temporary folder (Windows starts a process
// only from a file), held open for reading only and deleted when this
// process is done with it. Each reader is started suspended with CreateProcessW
// (or CreateProcessAsUserW with a restricted, low-integrity token), inherits
// only its end of a named pipe, and runs in a job object of its own: one
// process at most, a cap on its committed memory and its processor time,
// no access to the desktop's shared state, and killed when the job's handle
// closes, so that no reader outlives the process that started it. What a
// reader can still do is in docs/reference.md ("How a RAR archive is read").
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "resources/internal/ReaderProgram.h"

namespace dusk {

namespace {

std::string errorWords(DWORD error) {
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = text ? text : "";
    if (text) LocalFree(text);
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return words.empty() ? "error " + std::to_string(error) : words;
}

std::string lastErrorWords() { return errorWords(GetLastError()); }

std::wstring widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

// A name nobody else guesses: this process, a count, and the clock.
std::wstring uniqueName(const wchar_t* stem) {
    static std::atomic<unsigned> count{0};
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    wchar_t name[160];
    std::swprintf(name, sizeof name / sizeof name[0], L"%ls-%lu-%u-%llx", stem, GetCurrentProcessId(), count++,
                  static_cast<unsigned long long>(now.QuadPart));
    return name;
}

// ---- The image ----

struct ImageFile {
    const unsigned char* bytes;
    std::wstring path;
    HANDLE held;  // read-only, delete-on-close
};

std::mutex imageLock;
std::vector<ImageFile>& images() {
    static auto* all = new std::vector<ImageFile>;
    return *all;
}

// The image's file, written at the first start in this process: made new
// (never one that was there) and written through a handle that shares
// nothing, then held by a handle that reads only, lets nobody else write and
// deletes the file when it closes (at the end of this process). Only that
// one handle may carry the delete: once a handle with it closes, the file
// can no longer be opened, not even to start a reader.
bool imagePath(const ProgramImage& image, std::wstring* path, std::string* problem) {
    std::lock_guard<std::mutex> hold(imageLock);
    for (const ImageFile& f : images()) {
        if (f.bytes != image.bytes) continue;
        *path = f.path;
        return true;
    }
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) {
        *problem = "no temporary folder for its image (" + lastErrorWords() + ")";
        return false;
    }
    HANDLE writing = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 8 && writing == INVALID_HANDLE_VALUE; ++attempt) {
        *path = folder + uniqueName(widen(image.name).c_str()) + L".exe";
        writing = CreateFileW(path->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (writing == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (writing == INVALID_HANDLE_VALUE) {
        *problem = "no file for its image (" + lastErrorWords() + ")";
        return false;
    }
    for (size_t done = 0; done < image.size;) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(image.size - done, 1u << 20));
        DWORD wrote = 0;
        if (!WriteFile(writing, image.bytes + done, piece, &wrote, nullptr) || wrote == 0) {
            *problem = "its image cannot be written (" + lastErrorWords() + ")";
            CloseHandle(writing);
            DeleteFileW(path->c_str());
            return false;
        }
        done += wrote;
    }
    CloseHandle(writing);
    HANDLE held = CreateFileW(path->c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        *problem = "its image cannot be kept (" + lastErrorWords() + ")";
        DeleteFileW(path->c_str());
        return false;
    }
    images().push_back(ImageFile{image.bytes, *path, held});
    return true;
}

// ---- The live readers' jobs, for the end of the process ----

std::mutex jobsLock;
std::vector<std::pair<HANDLE, HANDLE>>& liveJobs() {  // job, process
    static auto* all = new std::vector<std::pair<HANDLE, HANDLE>>;
    return *all;
}

// At exit: the readers are ended and waited for before the image's handle
// closes, so that the file is no longer in use when its delete comes due.
void endReadersAtExit() {
    {
        std::lock_guard<std::mutex> hold(jobsLock);
        for (const auto& j : liveJobs()) TerminateJobObject(j.first, 1);
        for (const auto& j : liveJobs()) WaitForSingleObject(j.second, 2000);
    }
    std::lock_guard<std::mutex> hold(imageLock);
    for (ImageFile& f : images()) {
        CloseHandle(f.held);
        f.held = nullptr;
    }
}

void registerJob(HANDLE job, HANDLE process) {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(endReadersAtExit); });
    std::lock_guard<std::mutex> hold(jobsLock);
    liveJobs().emplace_back(job, process);
}

void unregisterJob(HANDLE job) {
    std::lock_guard<std::mutex> hold(jobsLock);
    auto& all = liveJobs();
    all.erase(std::remove_if(all.begin(), all.end(), [job](const auto& j) { return j.first == job; }), all.end());
}

// ---- Starting ----

// The memory a reader may commit until its hello (the caller caps every
// request after that).
constexpr uint64_t kStartAllowance = uint64_t(256) << 20;

// A primary token for the reader: this process's, with every privilege but
// change-notify removed and the integrity level set to low, so that the
// reader cannot write to what this user's ordinary processes own. Null when
// the system gives none (the reader then runs with this process's token).
HANDLE restrictedToken() {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(),
                          TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT | TOKEN_ASSIGN_PRIMARY, &own))
        return nullptr;
    HANDLE restricted = nullptr;
    const BOOL made =
        CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0, nullptr, 0, nullptr, &restricted);
    CloseHandle(own);
    if (!made) return nullptr;
    SID_IDENTIFIER_AUTHORITY label = SECURITY_MANDATORY_LABEL_AUTHORITY;
    PSID low = nullptr;
    bool lowered = false;
    if (AllocateAndInitializeSid(&label, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0, 0, &low)) {
        TOKEN_MANDATORY_LABEL level = {};
        level.Label.Sid = low;
        level.Label.Attributes = SE_GROUP_INTEGRITY;
        lowered = SetTokenInformation(restricted, TokenIntegrityLevel, &level, sizeof level + GetLengthSid(low)) != 0;
        FreeSid(low);
    }
    if (!lowered) {
        CloseHandle(restricted);
        return nullptr;
    }
    return restricted;
}

bool setLimits(HANDLE job, uint64_t memory, const LARGE_INTEGER* userTime) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    if (!QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr))
        return false;
    limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS |
                                               JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                               JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.BasicLimitInformation.ActiveProcessLimit = 1;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(memory);
    if (userTime) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_TIME;
        limits.BasicLimitInformation.PerProcessUserTimeLimit = *userTime;
    }
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) != 0;
}

// A job for one reader: the limits above, and the desktop's shared state
// (clipboard, global atoms, other processes' windows, system settings) out
// of its reach.
HANDLE makeJob(std::string* problem) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        *problem = "no job object (" + lastErrorWords() + ")";
        return nullptr;
    }
    if (!setLimits(job, kStartAllowance, nullptr)) {
        *problem = "its job object takes no limits (" + lastErrorWords() + ")";
        CloseHandle(job);
        return nullptr;
    }
    JOBOBJECT_BASIC_UI_RESTRICTIONS ui = {};
    ui.UIRestrictionsClass = JOB_OBJECT_UILIMIT_DESKTOP | JOB_OBJECT_UILIMIT_DISPLAYSETTINGS |
                             JOB_OBJECT_UILIMIT_EXITWINDOWS | JOB_OBJECT_UILIMIT_GLOBALATOMS |
                             JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_READCLIPBOARD |
                             JOB_OBJECT_UILIMIT_SYSTEMPARAMETERS | JOB_OBJECT_UILIMIT_WRITECLIPBOARD;
    SetInformationJobObject(job, JobObjectBasicUIRestrictions, &ui, sizeof ui);
    return job;
}

// The two ends of a new pipe: this process's (overlapped, not inherited)
// and the reader's (inheritable).
bool makePipe(HANDLE* mine, HANDLE* theirs, std::string* problem) {
    const std::wstring name = L"\\\\.\\pipe\\" + uniqueName(L"dusk-reader");
    *mine = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1 << 20,
                             1 << 20, 0, nullptr);
    if (*mine == INVALID_HANDLE_VALUE) {
        *problem = "no pipe (" + lastErrorWords() + ")";
        *mine = nullptr;
        return false;
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    *theirs = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inherited, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    // The pipe takes one client: a stranger who came first leaves this
    // open failing, never a pipe shared with someone else.
    if (*theirs == INVALID_HANDLE_VALUE) {
        *problem = "no pipe (" + lastErrorWords() + ")";
        CloseHandle(*mine);
        *mine = *theirs = nullptr;
        return false;
    }
    OVERLAPPED connect = {};
    if (!ConnectNamedPipe(*mine, &connect) && GetLastError() != ERROR_PIPE_CONNECTED) {
        DWORD ignored;
        if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(*mine, &connect, &ignored, TRUE)) {
            *problem = "no pipe (" + lastErrorWords() + ")";
            CloseHandle(*mine);
            CloseHandle(*theirs);
            *mine = *theirs = nullptr;
            return false;
        }
    }
    return true;
}

// Starts the image suspended, with only `inherit` inherited; false with
// *problem set when it cannot be.
bool createSuspended(const std::wstring& path, std::wstring commandLine, HANDLE inherit, PROCESS_INFORMATION* made,
                     std::string* problem) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> space(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(space.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        *problem = "no process (" + lastErrorWords() + ")";
        return false;
    }
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherit, sizeof inherit, nullptr,
                                   nullptr)) {
        *problem = "no process (" + lastErrorWords() + ")";
        DeleteProcThreadAttributeList(attributes);
        return false;
    }
    STARTUPINFOEXW start = {};
    start.StartupInfo.cb = sizeof start;
    start.lpAttributeList = attributes;
    const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
    HANDLE token = restrictedToken();
    BOOL started = FALSE;
    DWORD error = 0;
    if (token) {
        started = CreateProcessAsUserW(token, path.c_str(), &commandLine[0], nullptr, nullptr, TRUE, flags, nullptr,
                                       nullptr, &start.StartupInfo, made);
        error = GetLastError();
        CloseHandle(token);
    }
    if (!started) {
        started = CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                 &start.StartupInfo, made);
        error = GetLastError();
    }
    DeleteProcThreadAttributeList(attributes);
    if (!started) {
        *problem = "its image cannot be run (" + errorWords(error) + ")";
        return false;
    }
    return true;
}

// What the process has committed, in bytes; 0 when the system does not say.
uint64_t committed(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
        return 0;
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

// Waits for an overlapped transfer on h, at most ms milliseconds (INFINITE
// for no bound) and never past the end of process; cancelled when it does
// not finish. The bytes moved, or -1 when the pipe failed, -2 when the wait
// ran out first.
long finish(HANDLE h, OVERLAPPED* o, BOOL began, DWORD ms, HANDLE process) {
    DWORD moved = 0;
    if (!began && GetLastError() != ERROR_IO_PENDING) return -1;
    if (!began) {
        HANDLE waits[2] = {o->hEvent, process};
        const DWORD r = WaitForMultipleObjects(process ? 2 : 1, waits, FALSE, ms);
        if (r != WAIT_OBJECT_0) CancelIoEx(h, o);
        if (!GetOverlappedResult(h, o, &moved, TRUE))
            return GetLastError() == ERROR_OPERATION_ABORTED && r == WAIT_TIMEOUT ? -2 : -1;
        return static_cast<long>(moved);
    }
    if (!GetOverlappedResult(h, o, &moved, FALSE)) return -1;
    return static_cast<long>(moved);
}

}  // namespace

bool ReaderProgram::start(const ProgramImage& image, const std::vector<std::string>& arguments,
                          ReaderClock::time_point deadline, std::string* problem) {
    end(true);
    std::wstring path;
    if (!imagePath(image, &path, problem)) return false;
    HANDLE theirs = nullptr;
    if (!makePipe(&pipe, &theirs, problem)) return false;
    starter = static_cast<pid_t>(GetCurrentProcessId());
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    job = event ? makeJob(problem) : nullptr;
    if (!event && problem->empty()) *problem = "no event (" + lastErrorWords() + ")";
    if (!job) {
        CloseHandle(theirs);
        end(false);
        return false;
    }
    // The reader finds its pipe by the handle's value, which it inherits.
    wchar_t pipeArgument[64];
    std::swprintf(pipeArgument, sizeof pipeArgument / sizeof pipeArgument[0], L" --pipe=%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(theirs)));
    std::wstring commandLine = L"\"" + widen(image.name) + L"\"" + pipeArgument;
    for (const std::string& a : arguments) commandLine += L" \"" + widen(a) + L"\"";
    PROCESS_INFORMATION made = {};
    const bool created = createSuspended(path, commandLine, theirs, &made, problem);
    CloseHandle(theirs);
    if (!created) {
        end(false);
        return false;
    }
    // Into its job before it runs a single instruction of its own.
    if (!AssignProcessToJobObject(job, made.hProcess)) {
        *problem = "it cannot be put in its job object (" + lastErrorWords() + ")";
        TerminateProcess(made.hProcess, 1);
        CloseHandle(made.hThread);
        CloseHandle(made.hProcess);
        end(false);
        return false;
    }
    process = made.hProcess;
    pid = static_cast<pid_t>(made.dwProcessId);
    registerJob(job, process);
    ResumeThread(made.hThread);
    CloseHandle(made.hThread);
    if (!takeHello(deadline, problem)) return false;
    memoryBase = committed(process);
    return true;
}

namespace {

bool writeAll(HANDLE pipe, HANDLE event, HANDLE process, const void* bytes, size_t length) {
    auto* p = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        OVERLAPPED o = {};
        o.hEvent = event;
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(length, 1u << 20));
        const BOOL began = WriteFile(pipe, p, piece, nullptr, &o);
        const long n = finish(pipe, &o, began, INFINITE, process);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool ReaderProgram::send(const void* bytes, size_t length, FileHandle passed) {
    if (!pipe || static_cast<pid_t>(GetCurrentProcessId()) != starter) return false;
    HANDLE remote = nullptr;
    if (passed != kNoFile) {
        const auto local = reinterpret_cast<HANDLE>(passed);
        // The reader gets the file to read, and nothing more of it.
        if (!DuplicateHandle(GetCurrentProcess(), local, process, &remote, FILE_GENERIC_READ, FALSE, 0)) return false;
        uint8_t message[kFrameHead + sizeof(uint64_t)];
        fillFrameHead(message, kHandleMessage, sizeof(uint64_t));
        const uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(remote));
        std::memcpy(message + kFrameHead, &value, sizeof value);
        if (!writeAll(pipe, event, process, message, sizeof message)) {
            DuplicateHandle(process, remote, nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
            return false;
        }
    }
    return writeAll(pipe, event, process, bytes, length);
}

ReaderProgram::Got ReaderProgram::receive(void* dest, size_t length, ReaderClock::time_point deadline) {
    if (!pipe || static_cast<pid_t>(GetCurrentProcessId()) != starter) return Got::kClosed;
    auto* p = static_cast<uint8_t*>(dest);
    while (length > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ReaderClock::now()).count();
        if (left < 0) return Got::kLate;
        OVERLAPPED o = {};
        o.hEvent = event;
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(length, 1u << 20));
        const BOOL began = ReadFile(pipe, p, piece, nullptr, &o);
        // Not bounded by the process: what it wrote before it ended is still
        // to be read.
        const long n = finish(pipe, &o, began, static_cast<DWORD>(std::min<int64_t>(left + 1, 1 << 30)), nullptr);
        if (n == -2) continue;
        if (n < 0) return Got::kClosed;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return Got::kOk;
}

void ReaderProgram::capMemory(uint64_t beyondStart) {
    if (job) setLimits(job, memoryBase + beyondStart, nullptr);
}

void ReaderProgram::capProcessorTime(int64_t milliseconds) {
    FILETIME created, exited, kernel, user;
    if (!job || !GetProcessTimes(process, &created, &exited, &kernel, &user)) return;
    LARGE_INTEGER limit;
    limit.QuadPart = static_cast<LONGLONG>((uint64_t(user.dwHighDateTime) << 32) | user.dwLowDateTime) +
                     static_cast<LONGLONG>(milliseconds) * 10000;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION now = {};
    if (!QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &now, sizeof now, nullptr)) return;
    setLimits(job, now.ProcessMemoryLimit, &limit);
}

bool ReaderProgram::ready() const {
    if (!pipe || static_cast<pid_t>(GetCurrentProcessId()) != starter) return false;
    if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) return false;
    DWORD waiting = 0;
    return PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting == 0;
}

bool ReaderProgram::peerOpen() const { return process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

void ReaderProgram::end(bool stop) {
    if (job) {
        unregisterJob(job);
        if (stop) TerminateJobObject(job, 1);
    }
    forget();
}

// Closing the job's last handle ends the reader too (kill-on-close): on
// Windows a reader never outlives the handles on it.
void ReaderProgram::forget() {
    if (job) unregisterJob(job);
    for (void** h : {&pipe, &process, &job, &event}) {
        if (*h) CloseHandle(*h);
        *h = nullptr;
    }
    pid = 0;
    memoryBase = 0;
}

void readerImagesBeforeFork() {}

void readerImagesAfterFork() {}

}  // namespace dusk
