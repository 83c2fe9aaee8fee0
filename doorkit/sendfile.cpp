// SPDX-License-Identifier: MIT
// Display files: ln_send_file shows a prepared screen (NAME.AVT, NAME.ANS or
// NAME.ASC, whichever suits the caller) through the terminal emulation, so
// the caller gets the bytes and the sysop sees them interpreted. It pauses
// at each screenful when the caller wants that, and the pause and stop keys
// from either keyboard (noted by the kernel in _last_control_key) pause or
// end the listing. A 1Ah end-of-file mark outside any sequence ends the
// file, so the SAUCE record after it is never shown.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "emulate.h"
#include "kernel.h"
#include "lintel.h"
#include "platform.h"
#include "startup.h"
#include "textscreen.h"

using namespace lintel;

namespace {

constexpr char kPrompt[] = "Continue? [Y/n/=]";
constexpr char backstr[] = "\b \b";
constexpr int kPromptLength = sizeof kPrompt - 1;
constexpr size_t kMaxLine = 255;

// Open name + "." + extension: as written (upper case), with the extension
// in lower case, then with the file's own name in lower case too.
std::FILE* open_with_extension(const char* name, const char* extension) {
    char path[4096];
    const size_t length = std::strlen(name);
    const size_t extension_length = std::strlen(extension);
    if (length + 1 + extension_length + 1 > sizeof path) return nullptr;
    std::memcpy(path, name, length);
    path[length] = '.';
    std::memcpy(path + length + 1, extension, extension_length + 1);
    if (std::FILE* file = std::fopen(path, "rb")) return file;

    char* dot = path + length;
    for (char* p = dot + 1; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (std::FILE* file = std::fopen(path, "rb")) return file;

    const char* slash = std::strrchr(path, '/');
    bool changed = false;
    for (char* p = path + (slash ? slash - path + 1 : 0); p < dot; ++p) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        changed |= lower != *p;
        *p = lower;
    }
    return changed ? std::fopen(path, "rb") : nullptr;
}

// The variant of the file that suits the caller's terminal; a name with a
// dot anywhere (also in its directory part) is opened just as given.
std::FILE* open_display_file(const char* name) {
    if (std::strchr(name, '.')) return std::fopen(name, "rb");
    static const char* const avatar[] = {"AVT", "ANS", "ASC", nullptr};
    static const char* const ansi[] = {"ANS", "ASC", nullptr};
    static const char* const ascii[] = {"ASC", nullptr};
    const char* const* extensions = ln_control.user_avatar ? avatar : ln_control.user_ansi ? ansi : ascii;
    for (; *extensions; ++extensions)
        if (std::FILE* file = open_with_extension(name, *extensions)) return file;
    return nullptr;
}

// Up to kMaxLine bytes, ending after a line feed; 0 at the end of the file.
size_t read_line(std::FILE* file, uint8_t* line) {
    size_t length = 0;
    while (length < kMaxLine) {
        const int ch = std::getc(file);
        if (ch == EOF) break;  // a read error ends the listing like the end of the file
        line[length++] = static_cast<uint8_t>(ch);
        if (ch == '\n') break;
    }
    return length;
}

// Output the driver has not sent yet is dropped, so a stop is prompt.
void purge_unsent_output() {
    if (ln_control.baud == 0) return;
    if (SerialLine* serial = platform().serial) serial->purge_output();
}

enum class Answer { go_on, no_more_pauses, stop };

// The screen-full prompt: waits for one of the keys it knows.
Answer ask_to_continue() {
    ln_disp_str(kPrompt);
    for (;;) {
        switch (ln_get_key(1) & 0xFF) {
        case '\r':
        case 'Y':
        case 'y': return Answer::go_on;
        case '=': return Answer::no_more_pauses;
        case 'N':
        case 'n':
        case 'S':
        case 's': return Answer::stop;
        default: break;
        }
    }
}

// Shows the open file; returns when it has ended or the caller stopped it.
void show_file(std::FILE* file) {
    uint8_t line[kMaxLine + 2];
    bool pausing = true;
    uint8_t line_count = 1;
    for (;;) {
        ln_kernal();
        if (_last_control_key == 'p' && ln_control.ln_list_pause) {
            ln_clear_keybuffer();
            ln_get_key(1);
        } else if (_last_control_key == 's' && ln_control.ln_list_stop) {
            ln_clear_keybuffer();
            purge_unsent_output();
            return;
        }
        _last_control_key = 0;

        const size_t length = read_line(file, line);
        if (length == 0) return;
        if (ln_control.ln_extended_info) pausing = (ln_control.user_attribute & 0x04) != 0;
        ++line_count;
        if (line_count >= ln_control.user_screen_length && pausing) {
            const Answer answer = ask_to_continue();
            if (answer == Answer::stop) {
                purge_unsent_output();
                return;
            }
            if (answer == Answer::no_more_pauses) pausing = false;
            for (int i = 0; i < kPromptLength; ++i) ln_disp_str(backstr);
            line_count = 1;
        }
        for (size_t i = 0; i < length; ++i)
            if (!emulate_byte(line[i])) return;  // end-of-file mark
    }
}

}  // namespace

// Show a display file; 1 when a file was opened, 0 when none could be.
int16_t ln_send_file(const char* filename) {
    if (!inited) ln_init();
    if (!filename || !*filename) return 0;
    // Closed on every way out, also when the kernel ends the call meanwhile.
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    };
    std::FILE* file = open_display_file(filename);
    if (!file) return 0;
    Closer closer{file};
    reset_emulation();
    _last_control_key = 0;
    show_file(file);
    return 1;
}
