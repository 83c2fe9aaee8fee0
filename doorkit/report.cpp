// SPDX-License-Identifier: MIT
// Problem reports for the sysop: syslog, and the console's footer line (the
// row under the door's 25, shown on a tall terminal). Where there is no such
// row (and so on a monitor) the status line shows the last report on its
// row 24 for a while: it looks at problem_count on each pass.
//
// Owns the last report's text and the count of reports.
#include "report.h"

#include <syslog.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "lintel.h"
#include "platform.h"

namespace lintel {

namespace {

// Room for a start-up failure's reason with its command line.
char last_text[1024];
uint32_t reports;

}  // namespace

void reset_report_state() {
    last_text[0] = '\0';
    reports = 0;
}

const char* last_problem() { return last_text; }

uint32_t problem_count() { return reports; }

void report_problem(const char* format, ...) {
    const int saved_errno = errno;  // callers format strerror(errno) after us
    va_list args;
    va_start(args, format);
    std::vsnprintf(last_text, sizeof last_text, format, args);
    va_end(args);
    // Opened each time: cheap, rare, and the ident is the running program's.
    openlog(program_invocation_short_name, LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", last_text);
    closelog();
    if (SysopConsole* console = platform().console) console->set_footer(last_text);
    ++reports;
    errno = saved_errno;
}

}  // namespace lintel

void ln_report(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    lintel::report_problem("%s", text);
}
