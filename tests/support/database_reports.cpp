/*
 * Captures error reports during a test. The constructor saves the main-loop state, sets it to 1,
 * clears the restart flag and deletes the error log. Take reads the log, deletes it and splits its
 * lines into reports. The destructor puts back the saved main-loop state and deletes the log
 * again.
 */
#include "support/database_reports.h"

#include "os/game_path.h"
#include "state/game_state.h"

namespace dunro_test {

namespace {

constexpr char kLog[] = "Game_ErrorLog.txt";

// Splits on CRLF only; a trailing CRLF adds no empty line, but an empty line between two breaks is
// kept as "".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace

DatabaseReports::DatabaseReports() : savedMainLoopState_(g_GameState.mainLoopState) {
    g_GameState.mainLoopState = 1;
    g_GameState.g_RestartPending = 0;
    DeleteGameFile(kLog);
}

DatabaseReports::~DatabaseReports() {
    g_GameState.mainLoopState = savedMainLoopState_;
    DeleteGameFile(kLog);
}

std::vector<ReportedError> DatabaseReports::Take() {
    std::string text;
    (void)ReadGameFile(kLog, text, 1 << 20);
    DeleteGameFile(kLog);
    // Each report is its title, message and hint, then a rule; a text's own line breaks are kept
    // as further lines, so the entries are cut at the rules.
    std::vector<ReportedError> reports;
    std::vector<std::string> entry;
    for (const std::string& line : Lines(text)) {
        if (line != "--------------------") {
            entry.push_back(line);
            continue;
        }
        ReportedError report;
        // The last two lines before a rule become the hint and the message, and every earlier line
        // joins the title with newlines. An entry of fewer than three lines still yields a report,
        // with all fields empty. Lines after the last rule are dropped.
        if (entry.size() >= 3) {
            report.hint = entry.back();
            entry.pop_back();
            report.message = entry.back();
            entry.pop_back();
            for (size_t i = 0; i < entry.size(); ++i) report.title += (i > 0 ? "\n" : "") + entry[i];
        }
        reports.push_back(report);
        entry.clear();
    }
    return reports;
}

}  // namespace dunro_test
