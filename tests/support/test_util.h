// SPDX-License-Identifier: MIT
// Small helpers shared by the tests.
#pragma once

#include <functional>
#include <string>

#include "textscreen.h"

namespace testutil {

// The characters of one screen row (1-based), columns from..to inclusive.
std::string row_text(int row, int from = 1, int to = 80);
// Path of a fixture file under tests/fixtures.
std::string fixture(const std::string& relative);
// A fresh empty directory under the system's temporary directory.
std::string make_temp_dir();
// Whole file as bytes ("" when missing).
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// Standard output of a shell command line.
std::string run_shell(const std::string& command);
// UTF-8 text (as a terminal captures it) to code points and back.
std::u32string utf8_decode(const std::string& text);
std::string utf8_encode(const std::u32string& text);
// The caller's bytes as libvterm should see them: glyph bytes become
// private-use code points (U+E000 + byte) in UTF-8, so each shows as one
// cell holding its byte; controls and sequences stay. With form_feed, 0x0C
// acts too, as a plain VT terminal takes it (a line feed).
std::string as_vterm_input(const std::string& bytes, bool form_feed = false);

// Runs `body` in a forked child, which then ends with _exit(0) (or sooner
// with an _exit of its own); what the body returned, sent back on a pipe,
// and the child's wait status in `status` (-1 when there was no child).
std::string in_child(const std::function<std::string()>& body, int& status);

// True when every directory from the root down to `dir` lets others pass
// (o+x): a user other than the owner can then reach what is in it.
bool others_can_reach(const std::string& dir);

// A directory that another user (a door run as nobody) can reach whatever
// folder the tests run from, a clone under a directory of mode 0700 among
// them: a fresh one in /tmp, mode 0755, removed with everything in it at
// the end. The build's programs are copied in for that user to run.
class OpenDir {
public:
    OpenDir();
    ~OpenDir();
    OpenDir(const OpenDir&) = delete;
    OpenDir& operator=(const OpenDir&) = delete;
    const std::string& path() const { return path_; }
    // A copy of the program in the directory, mode 0755; its path.
    std::string program(const std::string& binary) const;
    // A new subdirectory of the given mode; its path.
    std::string subdir(const std::string& name, unsigned mode = 0755) const;

private:
    std::string path_;
};

}  // namespace testutil
