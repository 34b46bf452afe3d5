/*
 * Converts UTF-8 names to UTF-16 for the Windows wide API and turns Windows error codes into
 * words. Codes with an errno counterpart go through strerror, with isNotFoundError choosing those
 * that become ENOENT; the rest are looked up in the system's message table and converted back to
 * UTF-8.
 */
#include "core/internal/WideNames.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

namespace dusk {

bool wideName(const char* name, std::wstring* wide) {
    wide->clear();
    if (name == nullptr) return false;
    if (*name == '\0') return true;
    // A length of -1 makes the call count the terminator too: "a.png" gives 6.
    // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail here instead of turning into replacement
    // characters.
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (n <= 0) return false;
    wide->resize(static_cast<size_t>(n));
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, &(*wide)[0], n) != n) {
        wide->clear();
        return false;
    }
    // Drops the terminator the conversion wrote, so that size() counts the name alone: 6 becomes
    // 5.
    wide->resize(static_cast<size_t>(n - 1));
    return true;
}

bool isNotFoundError(unsigned long code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_BAD_NETPATH || code == ERROR_INVALID_DRIVE || code == ERROR_DIRECTORY;
}

std::string systemErrorText(unsigned long code) {
    int errnoValue = 0;
    if (isNotFoundError(code)) {
        errnoValue = ENOENT;
    } else if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
        errnoValue = EACCES;
    } else if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY) {
        errnoValue = ENOMEM;
    } else if (code == ERROR_TOO_MANY_OPEN_FILES) {
        errnoValue = EMFILE;
    }
    if (errnoValue != 0) return std::strerror(errnoValue);

    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, hence the
    // cast; LocalFree must release it. IGNORE_INSERTS is needed because no arguments are passed
    // for placeholders in the message.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                     nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string words;
    if (n > 0 && text != nullptr) {
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            words.resize(static_cast<size_t>(bytes));
            ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), &words[0], bytes, nullptr, nullptr);
        }
    }
    if (text != nullptr) ::LocalFree(text);
    // The message ends in a full stop and blanks; the reason adds its own.
    while (!words.empty() &&
           (words.back() == ' ' || words.back() == '.' || words.back() == '\r' || words.back() == '\n'))
        words.pop_back();
    // Reached when no message was found, its conversion failed or trimming left nothing, so the
    // result is never empty.
    if (words.empty()) words = "system error " + std::to_string(code);
    return words;
}

}  // namespace dusk
