// SPDX-License-Identifier: MIT
// The setup utility's screens and main loop, drawn with the local text
// screen operations alone: the menu with its function-key bars and title
// panel, the configuration dialog that writes GORVEX.CFG, the timed panel of
// advertising lines and the closing screen. Keys and waits come from the
// SetupHost, so nothing here knows about terminals or clocks.
#include "gxsetup.h"

#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "../game/dirfiles.h"
#include "textscreen.h"

namespace gxsetup {
namespace {

SetupHost* host_in_use = nullptr;

uint8_t buff[4000];        // the whole screen while a dialog is up
int16_t saved_x, saved_y;  // the cursor when it was saved

// Keys for txt::getch and cgets come from the host in use (Enter without
// one, so line input cannot wait forever).
uint16_t read_host_key() { return host_in_use ? host_in_use->next_key() : 0x1C0D; }

// Make the host the source of keys.
void use_host(SetupHost& host) {
    host_in_use = &host;
    txt::set_key_reader(read_host_key);
}

// The texts of the panels. Each credit must fit the title panel (columns
// 11-64) and the dimmed shadows below repeat the one they cover.
constexpr const char* kTitle = "Gorvex Configuration Utility";
constexpr const char* kMaker = "Kestrand Research And Development      ";  // six blanks, as the panel has them
constexpr const char* kToolCredit = "Compiled With The GNU C++ Compiler";
constexpr const char* kAuthorCredit = "Code By The Kestrand Crew";
constexpr const char* kProductsLabel = "Other Starlark Doorware Products";
constexpr const char* kClosingTitle = "Gorvex v1.0 - Copyright (C) 2026";
constexpr const char* kThanks = "Thank You For Trying Starlark Doorware";
// The dialog's labels (each ends at column 45) and its key line.
constexpr const char* kGamesLabel = "Games Per Session (1-99) : ";
constexpr const char* kSessionsLabel = "Sessions Per Day (1-99) : ";
constexpr const char* kDialogKeys = "Enter: next field    Esc: leave, nothing saved";
constexpr const char* kNotSaved = "Left without saving: nothing written";

// Five of the maker's doors, the second this game; padded to 55 columns.
constexpr const char* kAdverts[5] = {
    "Starlark Quest : sail, trade and duel across the stars", "Gorvex : noughts and crosses against a sly computer",
    "Tidewright : run a fishing fleet through the storms",    "Ember Hollow : a dungeon crawl the whole board shares",
    "Quillmark : a new word puzzle for your callers daily",
};
constexpr int kAdvertColours[5] = {10, 11, 12, 15, 13};
constexpr int kAdvertWidth = 55;

// A character repeated into a buffer that the caller has sized.
void repeat(char* out, uint8_t ch, int count) {
    std::memset(out, ch, static_cast<size_t>(count));
    out[count] = '\0';
}

// One row of a double-cornered box: left, the corner's ═, the run of ─,
// ═ again, right; `inner` is the run's length.
void box_edge(uint8_t left, int inner, uint8_t right) {
    char line[96];
    line[0] = static_cast<char>(left);
    line[1] = static_cast<char>(0xCD);
    repeat(line + 2, 0xC4, inner);
    line[2 + inner] = static_cast<char>(0xCD);
    line[3 + inner] = static_cast<char>(right);
    line[4 + inner] = '\0';
    txt::cputs(line);
}

// A box side row: │, `inner` blanks, │.
void box_side(int inner) {
    char line[96];
    line[0] = static_cast<char>(0xB3);
    repeat(line + 1, ' ', inner);
    line[1 + inner] = static_cast<char>(0xB3);
    line[2 + inner] = '\0';
    txt::cputs(line);
}

// A double-cornered box from (x, top) down to `bottom`: its top and bottom
// edges with a run of `inner`, the sides between two wider; `pad` puts a
// blank on each side of every row.
void double_frame(int x, int top, int bottom, int inner, bool pad) {
    for (int y = top; y <= bottom; ++y) {
        txt::gotoxy(x, y);
        if (pad) txt::putch(' ');
        if (y == top) {
            box_edge(0xC9, inner, 0xBB);
        } else if (y == bottom) {
            box_edge(0xC8, inner, 0xBC);
        } else {
            box_side(inner + 2);
        }
        if (pad) txt::putch(' ');
    }
}

// The dimmed copy of one title-panel row and the right-hand shadow column
// that dialogs draw before their box.
void shadow(int row, int from, int to, int text_col, const char* text, int side_top, int side_bottom) {
    txt::textbackground(0);
    txt::textcolor(8);
    char line[96];
    const int width = to - from + 1;
    repeat(line, ' ', width);
    std::memcpy(line + (text_col - from), text, std::strlen(text));
    txt::gotoxy(from, row);
    txt::cputs(line);
    for (int y = side_top; y <= side_bottom; ++y) {
        txt::gotoxy(63, y);
        // Row 12 carries on the title panel's lower border.
        txt::cputs(y == 12 ? "\xC4\xCD" : "  ");
    }
}

// One setting as the dialog edits it: up to two digits.
struct Field {
    char text[3] = "";
    int length() const { return static_cast<int>(std::strlen(text)); }
};

constexpr int kFieldCol = 46;
constexpr int kEsc = 0x1B;
constexpr int kLeftKey = 256 + 0x4B;

// The field as it stands: its digits black on grey, the rest of its two
// cells the grey ░ marker, the cursor after the digits.
void draw_field(int row, const Field& field) {
    txt::gotoxy(kFieldCol, row);
    txt::textbackground(7);
    for (int i = 0; i < 2; ++i) {
        txt::textcolor(i < field.length() ? 0 : 4);
        txt::putch(i < field.length() ? static_cast<uint8_t>(field.text[i]) : 0xB0);
    }
    txt::gotoxy(kFieldCol + field.length(), row);
    txt::textcolor(0);
}

// Edits one field: digits only (the first one typed replaces the value
// shown), Backspace or Left deletes, Enter takes a value of 1-99 (an empty
// field or 0 would leave the door without games or sessions), other keys
// do nothing. False when Esc leaves the dialog.
bool edit_field(int row, Field& field) {
    bool fresh = true;
    draw_field(row, field);
    for (;;) {
        const int key = getkey();
        if (key == kEsc) return false;
        if (key == '\r') {
            if (std::atoi(field.text) >= 1) return true;
            continue;
        }
        if (key == '\b' || key == kLeftKey) {
            if (field.length() > 0) field.text[field.length() - 1] = '\0';
        } else if (key >= '0' && key <= '9') {
            if (fresh) field.text[0] = '\0';
            const int n = field.length();
            if (n < 2) {
                field.text[n] = static_cast<char>(key);
                field.text[n + 1] = '\0';
            }
        } else {
            continue;
        }
        fresh = false;
        draw_field(row, field);
    }
}

// What the door would play with now: the settings file's two numbers (each
// shown only when it is one of 1-99), or the door's defaults without a file.
void current_settings(Field& games, Field& sessions) {
    std::snprintf(games.text, sizeof games.text, "5");
    std::snprintf(sessions.text, sizeof sessions.text, "2");
    const dirfiles::Name name = dirfiles::find(kSettingsFile);
    dirfiles::Failure why;
    std::FILE* in = dirfiles::open_for_reading(name.c_str(), why);
    if (!in) return;
    Field* fields[2] = {&games, &sessions};
    char line[80];
    for (Field* field : fields) {
        if (!std::fgets(line, sizeof line, in)) break;
        // A line longer than the buffer is read to its end, so the next
        // field is the next line; what lies past the buffer must be blanks.
        bool blank_tail = true;
        if (!std::strchr(line, '\n'))
            for (int c; (c = std::fgetc(in)) != EOF && c != '\n';)
                blank_tail = blank_tail && (c == ' ' || c == '\r' || c == '\t');
        char* end = nullptr;
        const long value = std::strtol(line, &end, 10);
        while (*end == ' ' || *end == '\r' || *end == '\n' || *end == '\t') ++end;
        if (end != line && *end == '\0' && blank_tail && value >= 1 && value <= 99)
            std::snprintf(field->text, sizeof field->text, "%ld", value);
        else field->text[0] = '\0';
    }
    std::fclose(in);
}

// Row 16 of the dialog's box, blank in its red, then a text at `col`.
void box_message(int col, int colour, const char* text) {
    txt::textbackground(4);
    txt::gotoxy(14, 16);
    txt::cputs("                                                ");  // the box's 48 inner columns
    txt::gotoxy(col, 16);
    txt::textcolor(colour);
    txt::cputs(text);
}

// The settings file replaced whole: until the dialog is done the old one
// stays, and a symlink planted under its name is not followed. A failure
// goes to syslog, where the sysop can find it.
void write_settings(const char* content) {
    const dirfiles::Name name = dirfiles::find(kSettingsFile);
    dirfiles::Failure why;
    if (dirfiles::replace(name.c_str(), content, std::strlen(content), false, why)) return;
    openlog(program_invocation_short_name, LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s %s (%s): the settings are not saved", name.c_str(), why.what,
           why.error ? std::strerror(why.error) : "no error code");
    closelog();
}

}  // namespace

int getkey() {
    int c = txt::getch();
    if (c == 0) return 256 + txt::getch();
    return c;
}

void draw_menu() {
    txt::window(1, 1, 80, 25);
    txt::textbackground(0);
    txt::textcolor(7);
    txt::clrscr();

    // Function-key bar.
    char bar[96];
    repeat(bar, ' ', 79);
    bar[2] = static_cast<char>(0xF0);
    std::memcpy(bar + 5, "F1", 2);
    std::memcpy(bar + 45, "F10", 3);
    txt::gotoxy(1, 1);
    txt::textbackground(7);
    txt::textcolor(4);
    txt::cputs(bar);
    txt::textcolor(0);
    txt::gotoxy(9, 1);
    txt::cputs("Game Configuration");
    txt::gotoxy(50, 1);
    txt::cputs("Exit To DOS");

    // The background pattern, one cell at a time.
    txt::textcolor(1);
    txt::textbackground(7);
    for (int16_t fill_y = 2; fill_y <= 24; ++fill_y)
        for (int16_t fill_x = 1; fill_x <= 79; ++fill_x) {
            txt::gotoxy(fill_x, fill_y);
            txt::putch(0xB0);
        }

    // Bottom bar.
    repeat(bar, ' ', 79);
    std::memcpy(bar + 1, "F3", 2);
    txt::gotoxy(1, 25);
    txt::textbackground(7);
    txt::textcolor(4);
    txt::cputs(bar);
    txt::gotoxy(5, 25);
    txt::textcolor(0);
    txt::cputs(kProductsLabel);

    // Title panel.
    txt::textbackground(1);
    txt::textcolor(11);
    double_frame(9, 5, 12, 52, true);
    txt::gotoxy(23, 6);
    txt::textcolor(14);
    txt::cputs(kTitle);
    txt::gotoxy(21, 7);
    txt::textcolor(15);
    txt::cputs(kMaker);
    txt::gotoxy(25, 9);
    txt::textcolor(14);
    txt::cputs(kToolCredit);
    txt::gotoxy(30, 11);
    txt::textcolor(15);
    txt::cputs(kAuthorCredit);
}

void save_screen() {
    txt::gotoxy(42, 11);
    txt::textbackground(1);
    txt::textcolor(15);
    txt::gettext(1, 1, 80, 25, buff);
    saved_x = static_cast<int16_t>(txt::wherex());
    saved_y = static_cast<int16_t>(txt::wherey());
}

void restore_screen() {
    txt::puttext(1, 1, 80, 25, buff);
    txt::gotoxy(saved_x - 2, saved_y);
}

void config_dialog(SetupHost& host) {
    use_host(host);
    // Written once both fields are in, so leaving early keeps the old file.
    Field games, sessions;
    current_settings(games, sessions);

    shadow(9, 15, 64, 25, kToolCredit, 10, 16);

    txt::textbackground(4);
    txt::textcolor(14);
    double_frame(13, 10, 17, 46, false);
    txt::gotoxy(18, 11);
    txt::textcolor(15);
    txt::cputs("Gorvex Game Configuration");

    // Both labels end at column 45, so both fields start at column 46.
    txt::gotoxy(19, 13);
    txt::textcolor(14);
    txt::cputs(kGamesLabel);
    txt::gotoxy(20, 15);
    txt::cputs(kSessionsLabel);
    draw_field(15, sessions);
    box_message(15, 11, kDialogKeys);

    const bool done = edit_field(13, games) && edit_field(15, sessions);
    if (!done) {
        box_message(20, 15, kNotSaved);
        host.delay_ms(2000);
        return;
    }
    char content[16];
    std::snprintf(content, sizeof content, "%s\n%s\n", games.text, sessions.text);
    write_settings(content);

    box_message(31, 143, "SAVING SETUP");
    host.delay_ms(2000);
}

void timed_display(SetupHost& host) {
    txt::window(9, 15, 68, 18);
    txt::textcolor(7);
    txt::textbackground(0);
    txt::clrscr();

    char line[96];
    txt::gotoxy(1, 1);
    line[0] = static_cast<char>(0xDB);
    repeat(line + 1, 0xDF, 56);
    line[57] = static_cast<char>(0xDB);
    line[58] = '\0';
    txt::cputs(line);
    txt::gotoxy(1, 2);
    txt::putch(0xDB);
    txt::gotoxy(58, 2);
    txt::putch(0xDB);
    txt::gotoxy(1, 3);
    repeat(line + 1, 0xDC, 56);
    line[57] = static_cast<char>(0xDB);
    txt::cputs(line);

    txt::gotoxy(23, 4);
    txt::textcolor(8);
    txt::cputs("TIMED DISPLAY");

    // Put the background pattern back where the panel's shadow corners were.
    txt::textbackground(7);
    txt::textcolor(1);
    txt::gotoxy(59, 1);
    txt::cputs("\xB0\xB0");
    txt::gotoxy(1, 4);
    txt::cputs("\xB0\xB0");

    txt::textbackground(0);
    for (int i = 0; i < 5; ++i) {
        txt::gotoxy(2, 2);
        txt::textcolor(kAdvertColours[i]);
        txt::cprintf("%-*.*s", kAdvertWidth, kAdvertWidth, kAdverts[i]);
        host.delay_ms(4000);
    }
    txt::window(1, 1, 80, 25);
}

void closing_screen(SetupHost& host) {
    shadow(7, 13, 64, 21, kMaker, 8, 13);

    txt::textbackground(1);
    txt::textcolor(15);
    double_frame(11, 8, 14, 48, false);
    txt::gotoxy(20, 10);
    txt::textcolor(14);
    txt::cputs(kClosingTitle);
    txt::gotoxy(19, 12);
    txt::textcolor(15);
    txt::cputs(kThanks);
    host.delay_ms(4000);
}

int run_setup(SetupHost& host) {
    use_host(host);
    draw_menu();
    for (;;) {
        int key = getkey();
        if (key == kKeyF10) break;
        if (key == kKeyF1) {
            save_screen();
            config_dialog(host);
            restore_screen();
        } else if (key == kKeyF3) {
            save_screen();
            timed_display(host);
            restore_screen();
        }
    }
    closing_screen(host);
    txt::textbackground(0);
    txt::textcolor(7);
    txt::clrscr();
    txt::set_key_reader(nullptr);
    host_in_use = nullptr;
    return 0;
}

}  // namespace gxsetup
