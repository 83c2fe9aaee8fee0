// SPDX-License-Identifier: MIT
#include "test_util.h"

#include "cp437.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testutil {

// Gives the tests their common tools: screen rows as text, files and temporary directories, shell
// commands, forked children and conversions between bytes, UTF-8 and code points. Most report
// failure by an empty string rather than by throwing. The directory class makes a place that other
// users can enter, sets modes by chmod on what it puts there, and removes it all when it is
// destroyed.
std::string row_text(int row, int from, int to) {
    std::string out;
    for (int x = from; x <= to; ++x) out.push_back(static_cast<char>(txt::cell_at(x, row).ch));
    return out;
}

std::string fixture(const std::string& relative) { return std::string(FIXTURES_DIR) + "/" + relative; }

std::string make_temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gorvex-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
    char* made = mkdtemp(tmpl.data());
    return made ? std::string(made) : std::string();
}

std::string in_child(const std::function<std::string()>& body, int& status) {
    status = -1;
    int report[2];
    if (::pipe(report) != 0) return "";
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return "";
    }
    if (child == 0) {
        ::close(report[0]);
        // The child leaves by _exit, so the test program's exit handlers and static destructors do
        // not run a second time in it.
        const std::string out = body();
        (void)!::write(report[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(report[1]);
    // Read to the end before waitpid: a child with more to report than the pipe holds would block
    // in write and not exit. The end comes only because the parent has closed its own write end.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(report[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    ::waitpid(child, &status, 0);
    return out;
}

bool others_can_reach(const std::string& dir) {
    // A relative path would run out of parents before it reached the root, where the walk ends.
    std::filesystem::path at = std::filesystem::absolute(dir);
    for (;;) {
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        if (at == at.root_path()) return true;
        at = at.parent_path();
    }
}

OpenDir::OpenDir() {
    // mkdtemp creates the directory with mode 0700, so the chmod after it is what lets others in.
    char tmpl[] = "/tmp/gorvex-open-XXXXXX";
    if (char* made = mkdtemp(tmpl)) {
        path_ = made;
        ::chmod(made, 0755);
    }
}

OpenDir::~OpenDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string OpenDir::program(const std::string& binary) const {
    const std::string copy = path_ + "/" + std::filesystem::path(binary).filename().string();
    std::error_code ignored;
    std::filesystem::copy_file(binary, copy, std::filesystem::copy_options::overwrite_existing, ignored);
    ::chmod(copy.c_str(), 0755);
    return copy;
}

std::string OpenDir::subdir(const std::string& name, unsigned mode) const {
    const std::string dir = path_ + "/" + name;
    std::error_code ignored;
    // The umask can take bits from a new directory's mode; the chmod below sets it exactly.
    std::filesystem::create_directories(dir, ignored);
    ::chmod(dir.c_str(), static_cast<mode_t>(mode));
    return dir;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string run_shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::u32string utf8_decode(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        // Keeps the lead byte's payload bits: for E2 94 80 extra is 2, the mask 0x0F leaves 2, and
        // the two following bytes make it 0x2500.
        char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        // The bound on the size stops a sequence cut off at the end of the text from being read
        // past it.
        for (int k = 1; k <= extra && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string as_vterm_input(const std::string& bytes, bool form_feed) {
    std::string out;
    for (unsigned char b : bytes) {
        // Bytes that neither act nor print as ASCII move to the private area: 0xC4 becomes U+E0C4,
        // and 0x0C becomes U+E00C unless form_feed is set.
        const bool acts = b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D || b == 0x1B || (form_feed && b == 0x0C);
        if ((b >= 0x20 && b < 0x7F) || acts) out.push_back(static_cast<char>(b));
        else txt::append_utf8(out, 0xE000 + b);
    }
    return out;
}

std::string utf8_encode(const std::u32string& text) {
    std::string out;
    for (char32_t cp : text) txt::append_utf8(out, cp);
    return out;
}

}  // namespace testutil
