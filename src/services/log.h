#pragma once
// The program's log lines, by level; everything outside the kit logs through these.
// - Errors and warnings always reach stderr, marked "error: " or "warning: ", so a terminal or a
//   test harness sees them whether or not the game runs in test play.
// - Info lines are the test-play trace: they go to the kit's log (stderr and Log.txt, which start-up
//   turns on in test play only) exactly as given.
// - Debug lines go to the kit's log too, marked "debug: ", but only when the threshold allows.
// Whatever reaches stderr draws from its one budget (os/error_output.h).
// Nothing here touches the error log file or the error box (services/error_report.h).

enum class LogLevel { Error, Warning, Info, Debug };

#if defined(__GNUC__)
#define DUNRO_LOG_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define DUNRO_LOG_FORMAT
#endif

void LogError(const char* format, ...) DUNRO_LOG_FORMAT;
void LogWarning(const char* format, ...) DUNRO_LOG_FORMAT;
void LogInfo(const char* format, ...) DUNRO_LOG_FORMAT;
void LogDebug(const char* format, ...) DUNRO_LOG_FORMAT;

#undef DUNRO_LOG_FORMAT

// The most detailed level written (Info at start); errors are always written.
void SetLogThreshold(LogLevel level);
LogLevel GetLogThreshold();
