// SPDX-License-Identifier: MIT
// Score bulletins (see bulletin.h): the cells of the top-players screen and
// the hall of fame, their three encodings, reading the game directory, and
// writing the files whole.
//
// The web page shows the CP437 cells as their Unicode glyphs through the
// text screen unit's glyph table (cp437.h, from lintel_screen).
#include "bulletin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <vector>

#include "cp437.h"
#include "gamefiles.h"
#include "league_run.h"
#include "lintel.h"
#include "store.h"

namespace gorvex {

namespace {

// Indexed by tm_mon, which counts January as 0. Fixed English names keep the title the same
// whatever the process's locale.
constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

// Clips everything drawn to the bulletin, so the layouts can work in 1-based screen positions
// without checking lengths. It keeps a reference to the screen, which must outlive it. Later calls
// overwrite earlier ones, so a box is blanked first and its title put on top.
class Painter {
public:
    explicit Painter(BulletinScreen& screen) : screen_(screen) {}
    // Text from a 1-based row and column in one attribute, cut at the
    // bulletin's last column.
    void put(int row, int col, uint8_t attr, const char* text, std::size_t length) {
        if (row < 1 || row > kBulletinRows) return;
        // Text and column advance together, so text that starts left of column 1 loses its head
        // and not its place: from column -1, the third character lands in column 1.
        for (std::size_t i = 0; i < length && col <= kBulletinCols; ++i, ++col) {
            if (col < 1) continue;
            screen_.cells[row - 1][col - 1] = BulletinCell{shown_byte(static_cast<uint8_t>(text[i])), attr};
        }
    }
    void put(int row, int col, uint8_t attr, const char* text) { put(row, col, attr, text, std::strlen(text)); }
    void repeat(int row, int col, uint8_t attr, char ch, int count) {
        for (int i = 0; i < count; ++i) put(row, col + i, attr, &ch, 1);
    }

private:
    BulletinScreen& screen_;
};

// The rule under and over the headings: two blanks and 75 single lines.
void rule(Painter& paint, int row) {
    paint.put(row, 1, 9, "  ");
    paint.repeat(row, 3, 9, '\xC4', 75);
}

// ---- encodings ----

constexpr uint8_t kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The attribute is a PC text byte: bits 0-2 foreground, bit 3 bright, bits 4-6 background, bit 7
// blink. The PC and ANSI colour orders swap red and blue, hence the table. 27 (0x1B) has
// foreground 3, background 1 and the bright bit, and becomes ESC [0;1;36;44m. The leading 0 clears
// bright and blink left by the sequence before.
void append_sgr(std::string& out, uint8_t attr) {
    char seq[24];
    std::snprintf(seq, sizeof seq, "\x1b[0%s%s;%d;%dm", (attr & 0x08) ? ";1" : "", (attr & 0x80) ? ";5" : "",
                  30 + kPcToAnsi[attr & 0x07], 40 + kPcToAnsi[(attr >> 4) & 0x07]);
    out += seq;
}

// Columns of a row worth writing: up to the last glyph or coloured blank.
int used_columns(const BulletinCell (&row)[80]) {
    int used = 0;
    for (int col = 0; col < kBulletinCols; ++col) {
        // The mask 0x70 tests the background alone: a trailing blank that differs just in
        // foreground or blink is not written. A row without glyphs or coloured blanks gives 0.
        if (row[col].ch != ' ' || (row[col].attr & 0x70) != 0) used = col + 1;
    }
    return used;
}

constexpr uint8_t kDefaultAttr = 0x07;  // what ESC [0m leaves

std::string encode_ans(const BulletinScreen& screen) {
    // From a cleared screen in the default colours, row after row with
    // CR LF; colours go back to the default before each line end, so the
    // BBS's own text after the bulletin starts plain.
    std::string out = "\x1b[0m\x1b[2J\x1b[1;1H";
    // Tracks the attribute the terminal has at this point of the output. It has to match the ESC
    // [0m just written, or the first cells could come out without their colour sequence.
    uint8_t current = kDefaultAttr;
    for (const auto& row : screen.cells) {
        const int used = used_columns(row);
        for (int col = 0; col < used; ++col) {
            const BulletinCell cell = row[col];
            // A blank shows only its background.
            const bool same = cell.ch == ' ' ? ((cell.attr ^ current) & 0xF0) == 0 : cell.attr == current;
            // For blanks the mask 0xF0 compares background and blink. Going from 0x07 to a blank
            // in 0x0B, the XOR is 0x0C, masked to 0, so no sequence is written and the old colour
            // stays current until a glyph needs another.
            if (!same) {
                append_sgr(out, cell.attr);
                current = cell.attr;
            }
            out.push_back(static_cast<char>(cell.ch));
        }
        if (current != kDefaultAttr) {
            out += "\x1b[0m";
            current = kDefaultAttr;
        }
        out += "\r\n";
    }
    return out;
}

// Line-drawing characters become their nearest ASCII shapes, single and double lines alike, and
// corners and the cross become '+'. 0xFF is CP437's no-break space. Whatever has no entry here
// turns into one '?', so columns keep their places.
char ascii_of(uint8_t ch) {
    if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
    switch (ch) {
    case 0xC4: return '-';
    case 0xCD: return '=';
    case 0xB3:
    case 0xBA: return '|';
    case 0xDA:
    case 0xBF:
    case 0xC0:
    case 0xD9:
    case 0xC5: return '+';
    case 0xFF: return ' ';
    default: return '?';
    }
}

std::string encode_asc(const BulletinScreen& screen) {
    std::string out;
    for (const auto& row : screen.cells) {
        std::string line;
        for (int col = 0; col < kBulletinCols; ++col) line.push_back(ascii_of(row[col].ch));
        // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // line is erased and just its CR LF remains.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line;
        out += "\r\n";
    }
    return out;
}

// Escapes the characters that would read as markup. Quotes are left as they are, which is enough
// because the callers put glyphs in element text and not in attribute values.
void append_glyph(std::string& out, uint8_t ch) {
    switch (ch) {
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '&': out += "&amp;"; return;
    default: txt::append_utf8(out, txt::cp437_glyph(ch));
    }
}

// The PC text-mode palette.
constexpr const char* kPalette[16] = {"#000", "#00a", "#0a0", "#0aa", "#a00", "#a0a", "#a50", "#aaa",
                                      "#555", "#55f", "#5f5", "#5ff", "#f55", "#f5f", "#ff5", "#fff"};

// Builds one page with its styles inline and no outside resources, as its content policy demands:
// a script, image or web font added here would be blocked by the browser until the policy allows
// it.
std::string encode_html(const BulletinScreen& screen, const std::string& title) {
    std::string out =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
        "<title>";
    for (char c : title) append_glyph(out, static_cast<uint8_t>(shown_byte(static_cast<uint8_t>(c))));
    out +=
        "</title>\n"
        "<style>\n"
        "html,body{margin:0;background:#000;color:#aaa;-webkit-text-size-adjust:100%;text-size-adjust:100%}\n"
        // 80 columns fit the width of a phone held upright; wider screens
        // get the usual terminal size.
        "pre{margin:0 auto;padding:1vw 0;width:80ch;max-width:100%;overflow-x:auto;"
        "font:min(16px,1.9vw)/1.2 \"DejaVu Sans Mono\",\"Liberation Mono\",Menlo,Consolas,monospace}\n";
    char rule_text[48];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(rule_text, sizeof rule_text, ".f%d{color:%s}", i, kPalette[i]);
        out += rule_text;
    }
    out += "\n";
    // Starts at 1 because background 0 is the page's own black and gets no class. Backgrounds have
    // three bits, so there are 8 of them against 16 foregrounds; the blink bit has no counterpart
    // on the page.
    for (int i = 1; i < 8; ++i) {
        std::snprintf(rule_text, sizeof rule_text, ".b%d{background:%s}", i, kPalette[i]);
        out += rule_text;
    }
    out +=
        "\n</style>\n"
        "</head>\n"
        "<body>\n"
        // A line end right after <pre> is dropped by HTML parsers: this
        // one stands for none, so an empty first row stays a row.
        "<pre>\n";
    for (const auto& row : screen.cells) {
        const int used = used_columns(row);
        int col = 0;
        while (col < used) {
            // A blank's foreground does not show, so blanks join the run of
            // the glyphs around them: a run takes the colours of its first
            // glyph on the same background.
            auto fits = [&](const BulletinCell& cell, uint8_t attr) {
                return cell.ch == ' ' ? ((cell.attr ^ attr) & 0x70) == 0 : cell.attr == attr;
            };
            uint8_t attr = row[col].attr;
            // A run that begins with blanks looks ahead for its colour. In a row starting with
            // five blanks and " 1." in attribute 0x0B, attr is first 0x07, then the scan reaches
            // the '1' and takes 0x0B, so one f11 span covers both. If no glyph follows on that
            // background, the default foreground stays.
            if (row[col].ch == ' ') {
                attr = static_cast<uint8_t>((attr & 0x70) | kDefaultAttr);
                int c = col;
                while (c < used && row[c].ch == ' ' && fits(row[c], attr)) ++c;
                if (c < used && ((row[c].attr ^ attr) & 0x70) == 0) attr = row[c].attr;
            }
            int end = col;
            while (end < used && fits(row[end], attr)) ++end;
            // The default attribute needs no span: the page style already gives #aaa on #000,
            // which are palette entries 7 and 0. Change the one and the other must follow.
            const bool plain = attr == kDefaultAttr;
            if (!plain) {
                char open[40];
                if ((attr & 0x70) != 0)
                    std::snprintf(open, sizeof open, "<span class=\"f%d b%d\">", attr & 0x0F, (attr >> 4) & 0x07);
                else std::snprintf(open, sizeof open, "<span class=\"f%d\">", attr & 0x0F);
                out += open;
            }
            for (int c = col; c < end; ++c) append_glyph(out, row[c].ch);
            if (!plain) out += "</span>";
            // The cell at col fits the attribute chosen for it, being either that glyph's own or
            // one with the blank's background. So end is past col and the loop moves on.
            col = end;
        }
        out += "\n";
    }
    out +=
        "</pre>\n"
        "</body>\n"
        "</html>\n";
    return out;
}

// ---- reading the game directory ----

bool read_bytes(const char* name, uint8_t* out, std::size_t size, std::size_t& got) {
    // False means the file could not be opened, and got is then left untouched. A short or empty
    // file still returns true, so callers check got or clear the buffer beforehand.
    std::FILE* in = open_game_file(name);
    if (!in) return false;
    got = std::fread(out, 1, size, in);
    std::fclose(in);
    return true;
}

void add_fame_line(BulletinData& data, const char* line) {
    // When the list is full the oldest line drops off the top and the rest move up one, so reading
    // a file from start to end leaves its last kBulletinFameLines lines in file order.
    if (data.fame_count == kBulletinFameLines) {
        for (int i = 1; i < kBulletinFameLines; ++i) std::memcpy(data.fame[i - 1], data.fame[i], sizeof data.fame[i]);
        --data.fame_count;
    }
    std::snprintf(data.fame[data.fame_count++], sizeof data.fame[0], "%s", line);
}

// These names are shared by the command's default output and the automatic refresh, so both write
// to the same file names.
const char* default_output(BulletinFormat format, bool league = false) {
    switch (format) {
    case BulletinFormat::ans: return league ? "GXLEAGUE.ANS" : "GORVEX.ANS";
    case BulletinFormat::asc: return league ? "GXLEAGUE.ASC" : "GORVEX.ASC";
    case BulletinFormat::html: return league ? "gxleague.html" : "gorvex.html";
    }
    return "";
}

}  // namespace

void layout_bulletin(const BulletinData& data, BulletinScreen& screen) {
    screen = BulletinScreen{};
    Painter paint(screen);

    // The box, inside blanked, and the title over it (white on red).
    paint.put(2, 8, 27, "\xDA");
    paint.repeat(2, 9, 27, '\xC4', 63);
    paint.put(2, 72, 27, "\xBF");
    paint.put(3, 8, 27, "\xB3");
    paint.repeat(3, 9, 27, ' ', 63);
    paint.put(3, 72, 27, "\xB3");
    paint.put(4, 8, 27, "\xC0");
    paint.repeat(4, 9, 27, '\xC4', 63);
    paint.put(4, 72, 27, "\xD9");
    char text[160];
    // The lead-in is 25 characters and the month is padded to 31, 56 in all: columns 10 to 65,
    // inside the box whose inner columns are 9 to 71.
    std::snprintf(text, sizeof text, " GORVEX's Top Players On %-31s", data.month);
    paint.put(3, 10, 0x4F, text);

    rule(paint, 5);
    // The three headings join without a gap: columns 1-15, 16-49 and 50 on. That places Player at
    // 10, Score at 45, Wins at 54, Loss at 61 and Ties at 68, where the fields below start their
    // values. Change a width in one place and the other must change too.
    paint.put(6, 1, 15, "         Player");
    paint.put(6, 16, 14, "                             Score");
    paint.put(6, 50, 11, "    Wins   Loss   Ties");
    rule(paint, 7);

    // Always ten rows; a slot not in use shows an empty name and zeros.
    const ScoreTable& table = data.table;
    for (int i = 0; i < 10; ++i) {
        const bool used = i < table.num_users;
        const int row = 8 + i;
        int col = 1;
        // Prints one value and moves col on by the printed length, so the fields must be called
        // from left to right. A value wider than its format pushes the following ones right
        // instead of being overwritten. The format has to match the value's type, as the compiler
        // cannot check it here.
        auto field = [&](uint8_t attr, const char* format, auto value) {
            const int n = std::snprintf(text, sizeof text, format, value);
            if (n <= 0) return;
            paint.put(row, col, attr, text, static_cast<std::size_t>(n));
            col += n;
        };
        field(11, "     %2d.", i + 1);
        char name[kNameBytes] = "";
        // Copies one byte less than the buffer holds; the zeroed last byte ends the name even when
        // the stored field has no NUL.
        if (used) std::memcpy(name, table.user[i], kNameBytes - 1);
        field(15, " %-35s", name);
        field(14, "%-6" PRId32, used ? table.new_score[i] : int32_t{0});
        field(15, "   %-4i", used ? table.num_wins[i] : 0);
        field(14, "   %-4i", used ? table.num_loss[i] : 0);
        field(11, "   %-4i", used ? table.num_ties[i] : 0);
    }

    // The hall of fame in the door's own colours, its last lines.
    paint.put(18, 18, 11, " Hall Of Fame Players Of Gorvex");
    paint.put(19, 4, 14, "    Month               Player                            Score");
    paint.put(20, 4, 3, " ");
    paint.repeat(20, 5, 3, '\xCD', 70);
    if (data.fame_count == 0) paint.put(21, 1, 15, "                No Hall Of Fame Players Yet!");
    for (int i = 0; i < data.fame_count && i < kBulletinFameLines; ++i) paint.put(21 + i, 1, 15, data.fame[i]);
}

// The three formats share one layout and differ just in encoding, so a change to the layout
// reaches them together.
std::string render_bulletin(BulletinFormat format, const BulletinData& data) {
    BulletinScreen screen;
    layout_bulletin(data, screen);
    switch (format) {
    case BulletinFormat::ans: return encode_ans(screen);
    case BulletinFormat::asc: return encode_asc(screen);
    case BulletinFormat::html: return encode_html(screen, std::string("GORVEX's Top Players On ") + data.month);
    }
    return {};
}

void layout_league_bulletin(const LeagueView& view, BulletinScreen& screen) {
    screen = BulletinScreen{};
    Painter paint(screen);
    const std::string title = league_bulletin_title(view);
    // Two border columns and a blank on either side of the title make the 4. A 30-character title
    // gives width 34 and left 23, so the box spans columns 23 to 56. For a title too long for the
    // screen, left stays at 1 and the Painter cuts the right side.
    const int width = static_cast<int>(title.size()) + 4;
    const int left = std::max(1, (80 - width) / 2);
    paint.put(2, left, 27, "\xDA");
    paint.repeat(2, left + 1, 27, '\xC4', width - 2);
    paint.put(2, left + width - 1, 27, "\xBF");
    paint.put(3, left, 27, "\xB3");
    paint.put(3, left + 1, 0x4F, (" " + title + " ").c_str());
    paint.put(3, left + width - 1, 27, "\xB3");
    paint.put(4, left, 27, "\xC0");
    paint.repeat(4, left + 1, 27, '\xC4', width - 2);
    paint.put(4, left + width - 1, 27, "\xD9");

    rule(paint, 5);
    paint.put(6, 1, 15, "  Rank  Player                   Board                 Points     W     L     T");
    rule(paint, 7);
    char text[96];
    if (view.count == 0) paint.put(9, 1, 15, "      No league results yet this month.");
    for (int i = 0; i < view.count && i < kLeagueBulletinRows; ++i) {
        const LeagueView::Entry& e = view.entries[i];
        const int row = 8 + i;
        // This board's players get yellow on blue across the row. The '*' beside the rank says the
        // same in the plain text format, which has no colours.
        auto attr = [&](uint8_t plain) { return e.ours ? uint8_t{0x1E} : plain; };
        int col = 1;
        auto field = [&](uint8_t a, const char* t) {
            const int n = static_cast<int>(std::strlen(t));
            paint.put(row, col, a, t, static_cast<std::size_t>(n));
            col += n;
        };
        // The fields take 8, 25, 20, 8 and 18 columns, 79 in all, and line up with the heading
        // above. The precisions in %-24.24s and %-20.20s cut long names as well as padding short
        // ones, so the numbers stay in their columns.
        std::snprintf(text, sizeof text, "  %2d. %c ", i + 1, e.ours ? '*' : ' ');
        field(attr(11), text);
        std::snprintf(text, sizeof text, "%-24.24s ", e.row.name);
        field(attr(15), text);
        std::snprintf(text, sizeof text, "%-20.20s", e.board);
        field(attr(3), text);
        std::snprintf(text, sizeof text, " %7" PRId32, e.row.points);
        field(attr(14), text);
        std::snprintf(text, sizeof text, " %5d %5d %5d", e.row.wins, e.row.loss, e.row.ties);
        field(attr(15), text);
    }
    // The closing rule stands at a fixed row however many entries there are, so a short table
    // leaves blank rows above it.
    rule(paint, 8 + kLeagueBulletinRows);
    paint.put(9 + kLeagueBulletinRows, 1, 3, "  * = players of this board");
}

std::string league_bulletin_title(const LeagueView& view) {
    return "GORVEX League " + view.tag + " - " + league::month_title(view.month);
}

std::string render_league_bulletin(BulletinFormat format, const LeagueView& view) {
    BulletinScreen screen;
    layout_league_bulletin(view, screen);
    switch (format) {
    case BulletinFormat::ans: return encode_ans(screen);
    case BulletinFormat::asc: return encode_asc(screen);
    case BulletinFormat::html: return encode_html(screen, league_bulletin_title(view));
    }
    return {};
}

void gather_bulletin(BulletinData& data) {
    data = BulletinData{};
    const std::time_t now = static_cast<std::time_t>(ln_unix_time());
    std::tm local{};
    localtime_r(&now, &local);
    if (local.tm_mon >= 0 && local.tm_mon < 12)
        std::snprintf(data.month, sizeof data.month, "%s", kMonthNames[local.tm_mon]);

    // The day test's view: a stored day later than today means a new month
    // has begun and no session has started it yet.
    uint8_t day_bytes[2] = {0, 0};
    std::size_t got = 0;
    // The day is a signed 16-bit number, low byte first. Bytes 31 and 0 read on the 1st give 31 >
    // 1, a new month; a stored 12 on the 15th does not. A missing or one-byte file counts as no
    // new month.
    const bool new_month = read_bytes("GORDATE2.DAT", day_bytes, 2, got) && got == 2 &&
                           static_cast<int16_t>(day_bytes[0] | (day_bytes[1] << 8)) > local.tm_mday;

    // In a new month the table stays empty, so the bulletin shows ten blank places and not last
    // month's scores under the new month's name.
    if (!new_month) {
        static uint8_t image[kTableBytes];
        // The buffer is static and keeps its bytes between calls. Clearing it makes a short file
        // end in zeros instead of what an earlier read left there.
        std::memset(image, 0, sizeof image);
        if (read_bytes("GORVEX2.DAT", image, kTableBytes, got)) decode_table(image, kTableBytes, data.table);
        rank_table(data.table);
    }

    char line[80];
    if (std::FILE* in = open_game_file("HALLFAME.DAT")) {
        while (read_text_line(in, line)) add_fame_line(data, line);
        std::fclose(in);
    }
    // Added after HALLFAME.DAT, the first line of TOPUSER.DAT comes out as the newest entry and
    // stays on the bulletin even when the list is already full.
    if (new_month) {
        if (std::FILE* in = open_game_file("TOPUSER.DAT")) {
            if (read_text_line(in, line)) add_fame_line(data, line);
            std::fclose(in);
        }
    }
}

// Writes a temporary file beside the target and renames it over the old one, so a reader sees
// either the old bulletin or the complete new one. On failure the old file stays, the temporary
// one is removed and errno tells the caller why.
bool write_bulletin_file(const std::string& path, const std::string& bytes) {
    // The BBS and the web server read these files: a replaced file keeps its
    // permission bits (never setuid, setgid or sticky), a new one gets the
    // usual ones. A symlink under the name is someone else's: left alone.
    struct stat old {};
    mode_t mode;
    if (::lstat(path.c_str(), &old) == 0) {
        if (S_ISLNK(old.st_mode)) {
            errno = ELOOP;
            return false;
        }
        mode = old.st_mode & 0777;
    } else {
        // The umask can only be read by setting it, so it is put back at once. With a umask of 022
        // a new file gets 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    std::vector<char> temp(path.begin(), path.end());
    for (char c : std::string(".XXXXXX")) temp.push_back(c);
    temp.push_back('\0');
    // The template lies in the target's own directory because rename cannot cross file systems.
    // mkostemp creates the file with mode 0600, so without the fchmod below other accounts could
    // not read the bulletin.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0 && dirfiles::write_all(fd, bytes.data(), bytes.size());
    // The data is synced before the rename, so that a crash is less likely to leave the new name
    // on an incomplete file. The three accepted errors stand for file systems that cannot sync,
    // which is no reason to give up the bulletin.
    if (ok && ::fsync(fd) != 0) ok = errno == EINVAL || errno == ENOTSUP || errno == EROFS;
    // close comes first in the expression so that the descriptor is closed even when an earlier
    // step failed.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.data(), path.c_str()) == 0;
    if (!ok) {
        const int saved = errno;
        ::unlink(temp.data());
        errno = saved;
        return false;
    }
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // Syncing the directory makes the rename itself last through a crash. It is a best effort: the
    // new file is already in place, so a failure here does not change the result.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

// Expects argv[0] to be the first word after the bulletin switch. Returns 0 when written, 1 when
// the bulletin could not be made or written, and 2 for wrong usage. --league counts only in first
// place.
int bulletin_main(int argc, char** argv) {
    const bool league = argc > 0 && std::strcmp(argv[0], "--league") == 0;
    if (league) {
        --argc;
        ++argv;
    }
    if (argc < 1 || argc > 2) {
        std::fprintf(stderr, "Usage: gorvex --bulletin [--league] ans|asc|html [OUTPUT]\n");
        return 2;
    }
    BulletinFormat format;
    if (strcasecmp(argv[0], "ans") == 0) {
        format = BulletinFormat::ans;
    } else if (strcasecmp(argv[0], "asc") == 0) {
        format = BulletinFormat::asc;
    } else if (strcasecmp(argv[0], "html") == 0) {
        format = BulletinFormat::html;
    } else {
        std::fprintf(stderr, "gorvex: unknown bulletin format '%s' (ans, asc or html)\n", argv[0]);
        return 2;
    }
    const std::string output = argc == 2 ? argv[1] : default_output(format, league);

    // Read under the lock, so no session's half-done update is seen; a file
    // is also written under it, so an older bulletin never replaces a newer.
    DirLock lock;
    std::string bytes;
    if (league) {
        static LeagueView view;
        if (!gather_league_view(view, nullptr)) {
            std::fprintf(stderr, "gorvex: no usable LEAGUE.CFG here: this board is in no league\n");
            return 1;
        }
        bytes = render_league_bulletin(format, view);
    } else {
        static BulletinData data;
        gather_bulletin(data);
        bytes = render_bulletin(format, data);
    }
    if (output == "-") {
        lock.release();  // a slow reader must not hold up the nodes
        // Output to stdout is buffered, so a full disk or closed pipe may not show until the
        // flush; its result decides the exit status as well.
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
        return ok ? 0 : 1;
    }
    if (!write_bulletin_file(output, bytes)) {
        // errno is copied first because ln_report may change it before the second message is made.
        const int error = errno;
        ln_report("bulletin %s not written: %s; the old file stays", output.c_str(), std::strerror(error));
        std::fprintf(stderr, "gorvex: cannot write %s: %s\n", output.c_str(), std::strerror(error));
        return 1;
    }
    return 0;
}

// Does nothing unless GORVEX_BULLETINS names a directory. The data is gathered once under a lock
// held to the end, so the three formats agree with each other. A file that cannot be written is
// reported and the next one is still tried.
void refresh_bulletins() {
    const char* dir = std::getenv("GORVEX_BULLETINS");
    if (!dir || !*dir) return;
    DirLock lock;
    static BulletinData data;
    gather_bulletin(data);
    for (BulletinFormat format : {BulletinFormat::ans, BulletinFormat::asc, BulletinFormat::html}) {
        const std::string path = std::string(dir) + "/" + default_output(format);
        if (!write_bulletin_file(path, render_bulletin(format, data)))
            ln_report("GORVEX_BULLETINS: %s not written: %s; the old bulletin stays", path.c_str(),
                      std::strerror(errno));
    }
    static LeagueView view;
    // A board in no league ends here quietly, with its own bulletins already written.
    if (!league_configured() || !gather_league_view(view, nullptr)) return;
    for (BulletinFormat format : {BulletinFormat::ans, BulletinFormat::asc, BulletinFormat::html}) {
        const std::string path = std::string(dir) + "/" + default_output(format, true);
        if (!write_bulletin_file(path, render_league_bulletin(format, view)))
            ln_report("GORVEX_BULLETINS: %s not written: %s; the old bulletin stays", path.c_str(),
                      std::strerror(errno));
    }
}

}  // namespace gorvex
