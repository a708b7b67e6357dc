/*
 * Formats and routes log lines by level. Each public function hands its arguments to LogV, which
 * formats them only after Wanted has passed the level against the shared atomic threshold, so a
 * filtered-out line costs no formatting. Write then sends errors and warnings, with their prefix
 * and a line break, to the error output, and info and debug lines to the kit's log.
 * SetLogThreshold may change the threshold at any time, from any thread.
 */
#include "services/log.h"

#include <atomic>
#include <cstdarg>
#include <string>

#include "kit/kit.h"
#include "os/error_output.h"
#include "os/format.h"

namespace {

// Constant-initialised: a line logged during static construction already sees it.
std::atomic<LogLevel> g_Threshold{LogLevel::Info};

// Levels rank Error < Warning < Info < Debug, so at the Info threshold a Debug line fails and
// every other level passes. An Error passes whatever the threshold is.
bool Wanted(LogLevel level) { return level == LogLevel::Error || level <= g_Threshold.load(); }

void Write(LogLevel level, const std::string& text) {
    switch (level) {
        case LogLevel::Error: WriteErrorOutput("error: " + text + "\n"); break;
        case LogLevel::Warning: WriteErrorOutput("warning: " + text + "\n"); break;
        case LogLevel::Info: DxLogWrite(text.c_str()); break;
        case LogLevel::Debug: DxLogWrite(("debug: " + text).c_str()); break;
    }
}

void LogV(LogLevel level, const char* format, va_list ap) {
    if (Wanted(level)) Write(level, FormatStringV(format, ap));
}

}  // namespace

void LogError(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    LogV(LogLevel::Error, format, ap);
    va_end(ap);
}

void LogWarning(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    LogV(LogLevel::Warning, format, ap);
    va_end(ap);
}

void LogInfo(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    LogV(LogLevel::Info, format, ap);
    va_end(ap);
}

void LogDebug(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    LogV(LogLevel::Debug, format, ap);
    va_end(ap);
}

void SetLogThreshold(LogLevel level) { g_Threshold.store(level); }
LogLevel GetLogThreshold() { return g_Threshold.load(); }
