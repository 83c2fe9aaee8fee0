// SPDX-License-Identifier: MIT
// The screens for the caller's mode: the kit's calls for ANSI and AVATAR
// callers, plain lines for the rest (see view.h).
#include "view.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace gorvex::view {

namespace {

// The plain line being put together, sent when it ends.
constexpr std::size_t kWidth = 79;
char pending[kWidth + 1];
std::size_t length = 0;
int16_t row_now = 0;
// A prompt went out without a line end: the next text starts a line.
bool prompt_open = false;

void close_prompt() {
    if (!prompt_open) return;
    prompt_open = false;
    ln_disp_ascii("\r\n");
}

void send_line(const char* line, std::size_t size) {
    while (size > 0 && line[size - 1] == ' ') --size;
    if (size == 0) return;  // a blank line says nothing to a listener
    close_prompt();
    char text[kWidth + 1];
    if (size > kWidth) size = kWidth;
    std::memcpy(text, line, size);
    text[size] = '\0';
    ln_disp_line(text);
}

void end_line() {
    send_line(pending, length);
    length = 0;
}

void append(char ch) {
    if (ch == '\n') {
        end_line();
        ++row_now;
        return;
    }
    if (static_cast<uint8_t>(ch) < 0x20) return;
    if (ch == ' ' && length == 0) return;
    if (length < kWidth) pending[length++] = ch;
}

void append_text(const char* string) {
    for (; *string; ++string) append(*string);
}

// A text of ln_printf without its colour escapes.
void append_without_escapes(const char* string) {
    const char escape = ln_control.ln_colour_char;
    for (; *string; ++string) {
        if (escape && *string == escape) {
            if (!*++string) return;
            continue;
        }
        append(*string);
    }
}

}  // namespace

bool plain() { return !ln_control.user_ansi && !ln_control.user_avatar; }

void at(int16_t row, int16_t col) {
    if (!plain()) {
        ln_set_cursor(row, col);
        return;
    }
    if (row != row_now) {
        end_line();
        row_now = row;
    } else if (length > 0 && static_cast<std::size_t>(col) > length + 1) {
        append(' ');  // texts placed apart on one row stay apart
    }
}

void colour(int16_t attribute) {
    if (!plain()) ln_set_attrib(attribute);
}

void text(const char* string) {
    if (plain()) append_text(string);
    else ln_disp_str(string);
}

void printf(const char* format, ...) {
    // ln_printf's own limit: 254 characters and a terminator.
    char formatted[255];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(formatted, sizeof formatted, format, args);
    va_end(args);
    if (n < 0) return;
    if (plain()) append_without_escapes(formatted);
    else ln_printf("%s", formatted);
}

void decoration(const char* string) {
    if (!plain()) ln_disp_str(string);
}

void placed_or_plain(const char* placed, const char* words) {
    if (plain()) append_text(words);
    else ln_disp_str(placed);
}

void plain_line(const char* line) {
    if (!plain()) return;
    end_line();
    send_line(line, std::strlen(line));
}

void clear() {
    end_line();
    close_prompt();  // the form feed starts a line of its own
    ln_clr_scr();
}

void delay(int milliseconds) {
    end_line();
    ln_delay(milliseconds);
}

int16_t key() {
    if (plain() && length > 0) {
        while (length > 0 && pending[length - 1] == ' ') --length;
        close_prompt();
        pending[length] = '\0';
        ln_disp_ascii(pending);
        length = 0;
        prompt_open = true;
    }
    return ln_get_key(1);
}

void flush() { end_line(); }

namespace {

// One column's cell, padded to its width (cut when longer), into line.
void put_cell(char* line, std::size_t& used, std::size_t size, const char* cell, const Column& column) {
    const std::size_t width = column.width;
    std::size_t n = strnlen(cell, width);
    const std::size_t pad = width - n;
    char field[256];
    std::memset(field, ' ', width);
    std::memcpy(field + (column.right ? pad : 0), cell, n);
    for (std::size_t i = 0; i < width && used + 1 < size; ++i) line[used++] = field[i];
}

void put_row(std::span<const Column> columns, const char* const* cells, char mark) {
    char line[kWidth + 1];
    std::size_t used = 0;
    line[used++] = mark;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        for (int gap = 0; gap < (i == 0 ? 1 : 2) && used + 1 < sizeof line; ++gap) line[used++] = ' ';
        put_cell(line, used, sizeof line, cells ? cells[i] : columns[i].heading, columns[i]);
    }
    line[used] = '\0';
    plain_line(line);
}

}  // namespace

void table_heading(std::span<const Column> columns) { put_row(columns, nullptr, ' '); }

void table_row(std::span<const Column> columns, std::span<const char* const> cells, bool own) {
    if (cells.size() < columns.size()) return;
    put_row(columns, cells.data(), own ? '*' : ' ');
}

void reset() {
    length = 0;
    row_now = 0;
    prompt_open = false;
}

}  // namespace gorvex::view
