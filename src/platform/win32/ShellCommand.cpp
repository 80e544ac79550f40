// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// clang-format on

#include "platform/ShellCommand.h"

#include <algorithm>
#include <cwctype>
#include <exception>
#include <memory>

#include "platform/NativeFile.h"

namespace qxr {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// cmd.exe's status for a command it could not find.
constexpr DWORD kShellNotFoundStatus = 9009;
// Anonymous pipes cannot be waited on with the process: the pipe is read this often.
constexpr milliseconds kOutputPollStep{20};

std::wstring Wide(const std::string& text) { return PathFromUtf8(text).wstring(); }

// Takes the system's text for `error` and strips trailing newlines, carriage returns and periods,
// so a message ending ".\r\n" loses all three. When the system has no text, "error N" is returned
// instead.
std::string WindowsErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text ? text : L"", length);
    if (text) ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : PathToUtf8(std::filesystem::path(message));
}

// Null and INVALID_HANDLE_VALUE are both skipped, because CreatePipe and CreateFileW report
// failure with different values.
struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Names of equal length are compared character by character after towupper, so "Path" and "PATH"
// match.
bool SameName(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

// The program's environment block with the request's variables put in; names are alike in any case.
std::wstring EnvironmentBlock(const ShellCommandRequest& request) {
    std::vector<std::pair<std::wstring, std::wstring>> ours;
    for (const auto& [name, value] : request.environment) ours.emplace_back(Wide(name), Wide(value));
    std::wstring block;
    wchar_t* own = ::GetEnvironmentStringsW();
    // The block from GetEnvironmentStringsW is a run of zero-ended entries closed by an empty one.
    // Each entry is copied unless a request variable has the same name.
    for (const wchar_t* entry = own; entry && *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // "=C:=C:\dir" entries begin with their "=".
        const size_t equals = text.find(L'=', 1);
        // When there is no '=' after the first character, equals is npos and the whole entry is
        // taken as the name.
        const std::wstring_view name = text.substr(0, equals);
        const bool replaced = std::any_of(
            ours.begin(), ours.end(), [&](const auto& variable) { return SameName(name, variable.first); });
        if (!replaced) block.append(text).push_back(L'\0');
    }
    if (own) ::FreeEnvironmentStringsW(own);
    // Request variables come after all the entries that were kept, and a final zero closes the
    // block.
    for (const auto& [name, value] : ours) block.append(name + L"=" + value).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

std::wstring ShellPath() {
    // The first call gives the size including the terminator, the second the length without it. An
    // unset or empty ComSpec leaves "cmd.exe" for CreateProcessW to look up.
    const DWORD size = ::GetEnvironmentVariableW(L"ComSpec", nullptr, 0);
    if (size > 1) {
        std::wstring path(size, L'\0');
        path.resize(::GetEnvironmentVariableW(L"ComSpec", path.data(), size));
        if (!path.empty()) return path;
    }
    return L"cmd.exe";
}

void KeepOutput(std::string& output, const char* bytes, size_t count) {
    output.append(bytes, count);
    // Only the newest kKeptShellOutputBytes are kept, and the oldest bytes are dropped first.
    if (output.size() > kKeptShellOutputBytes) output.erase(0, output.size() - kKeptShellOutputBytes);
}

// Reads what the pipe holds now, never waiting for more.
void ReadAvailable(HANDLE pipe, std::string& output) {
    char buffer[4096];
    DWORD available = 0;
    // PeekNamedPipe tells how much is waiting, so ReadFile never blocks. A failed peek, as on a
    // pipe whose writers are all closed, or an empty read ends the draining.
    while (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        DWORD count = 0;
        if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &count, nullptr) ||
            count == 0)
            return;
        KeepOutput(output, buffer, count);
    }
}

ShellCommandResult CannotStart(DWORD error) {
    return {ShellCommandEnd::CannotStart, 0, {}, WindowsErrorText(error)};
}

ShellCommandResult Run(const ShellCommandRequest& request) {
    // The deadline is set before the pipe and the process are made, so setup counts against
    // timeLimit.
    const auto deadline = steady_clock::now() + request.timeLimit;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readRaw = nullptr, writeRaw = nullptr;
    if (!::CreatePipe(&readRaw, &writeRaw, &inherited, 0)) return CannotStart(::GetLastError());
    Handle readEnd(readRaw), writeEnd(writeRaw);
    ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    // NUL as standard input means a command that reads input sees its end at once instead of
    // waiting.
    Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                               OPEN_EXISTING, 0, nullptr));
    if (input.get() == INVALID_HANDLE_VALUE) return CannotStart(::GetLastError());

    // Only these two handles go to the child: another port may be starting its command right now
    // with inheritable handles of its own.
    HANDLE inheritedHandles[] = {input.get(), writeEnd.get()};
    // This first call only reports the size that a one-attribute list needs.
    SIZE_T listSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBytes(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &listSize)) return CannotStart(::GetLastError());
    // Deletes the attribute list on every return from here on.
    std::unique_ptr<void, void (*)(void*)> listGuard(
        list, [](void* l) { ::DeleteProcThreadAttributeList(static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(l)); });
    ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inheritedHandles,
                                sizeof inheritedHandles, nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = writeEnd.get();
    // Standard output and standard error share the pipe, so both land, interleaved, in the one
    // output string.
    startup.StartupInfo.hStdError = writeEnd.get();
    startup.lpAttributeList = list;

    // /d: no AutoRun commands of the registry; /s /c "...": the text between the outer quotes as
    // the user wrote it.
    std::wstring commandLine = L"\"" + ShellPath() + L"\" /d /s /c \"" + Wide(request.commandLine) + L"\"";
    std::wstring environment = EnvironmentBlock(request);
    // If CreateJobObjectW fails, job is empty and the command still runs; a timeout then ends only
    // the shell's own process.
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    PROCESS_INFORMATION process{};
    // Suspended until it is in its job, so nothing it starts escapes the job. No console: Ctrl-C at
    // the station's console stays the station's.
    if (!::CreateProcessW(
            nullptr, commandLine.data(), nullptr, nullptr, TRUE,
            CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
            environment.data(), nullptr, &startup.StartupInfo, &process))
        return CannotStart(::GetLastError());
    Handle processHandle(process.hProcess), thread(process.hThread);
    const bool inJob = job && ::AssignProcessToJobObject(job.get(), processHandle.get());
    ::ResumeThread(thread.get());
    // This process's copies of the pipe's write end and of NUL are closed once the child has its
    // own.
    writeEnd.reset();
    input.reset();

    std::string output;
    // Each round first drains the pipe, so a child that writes a lot is not stalled on a full
    // pipe. It then waits on the process for at most 20 ms or the time left, whichever is less.
    for (;;) {
        ReadAvailable(readEnd.get(), output);
        // Rounding up turns a remaining 0.3 ms into 1 ms, so only a deadline that has passed
        // reaches the timeout branch.
        const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds(0)) {
            // The job ends the shell and everything it started; without a job, TerminateProcess
            // ends the shell alone. The wait and a last drain then collect what was written before
            // it ended.
            if (!inJob || !::TerminateJobObject(job.get(), 1)) ::TerminateProcess(processHandle.get(), 1);
            ::WaitForSingleObject(processHandle.get(), INFINITE);
            ReadAvailable(readEnd.get(), output);
            return {ShellCommandEnd::TimedOut, 0, std::move(output), {}};
        }
        const DWORD wait = static_cast<DWORD>(std::min(left, kOutputPollStep).count());
        if (::WaitForSingleObject(processHandle.get(), wait) == WAIT_OBJECT_0) break;
    }
    // A last drain takes the output written between the previous round and the exit.
    ReadAvailable(readEnd.get(), output);
    DWORD status = 0;
    ::GetExitCodeProcess(processHandle.get(), &status);
    ShellCommandResult result;
    // Any exit status of 9009 is reported as NotFound; the status is kept in code either way.
    result.end = status == kShellNotFoundStatus ? ShellCommandEnd::NotFound : ShellCommandEnd::Exited;
    result.code = static_cast<int>(status);
    result.output = std::move(output);
    return result;
}

}  // namespace

// Any exception from Run, such as a failed allocation, becomes a CannotStart result carrying its
// text, so noexcept holds.
ShellCommandResult RunShellCommand(const ShellCommandRequest& request) noexcept {
    try {
        return Run(request);
    } catch (const std::exception& error) {
        return {ShellCommandEnd::CannotStart, 0, {}, error.what()};
    } catch (...) {
        return {ShellCommandEnd::CannotStart, 0, {}, "unknown failure"};
    }
}

}  // namespace qxr
