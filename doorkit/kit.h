// Kit-private state and helpers shared between the kit's files. Door
// programs use lintel.h only; tests may look in here.
#pragma once

#include <cstdint>
#include <cstdio>

#include "lintel.h"
#include "textscreen.h"

namespace lintel {

// ---- control record defaults (control.cpp) ----
extern const char kBanner[];
void set_defaults_before_dropfile();
void set_defaults_after_dropfile();

// ---- start-up (startup.cpp) ----
extern uint8_t inited;
extern char default_path[60];
// The node directory in full, however long (nodedir.h opens it).
extern char ipath[4096];
extern uint8_t _ln_dv;

// ---- drop files (dropfile*.cpp) ----
extern char storestr[15][81];
extern int16_t is_sysop;
extern int16_t is_cosys;
extern uint8_t exitinfo[644];
extern uint8_t ext_exitinfo[1017];

void toname(char* text);
char* pasc2c(char* destination, const uint8_t* source, int max);
uint8_t* c2pasc(uint8_t* destination, int max, const char* source);
int read_exitinfo_primitive(std::FILE* file, uint16_t size);
int write_exitinfo_primitive(std::FILE* file, uint16_t size);
// Read the newest drop file in ipath; returns 0 ok, 1 missing, 2 invalid.
int read_dropfile();
// Write back what was read (EXITINFO.BBS and the text file).
void write_dropfile();
// The names the files were found under in the node directory: the BBS's
// own spelling, any case.
extern char dropfile_path[80];
extern char exitinfo_path[80];
// "\r\n" or "\n": the text drop file's line ends, kept when written back.
extern char line_end[3];
// The caller's line named in DOOR32.SYS (-1: none), and telnet spoken on it.
extern int door32_fd;
extern bool door32_telnet;
// The text formats and EXITINFO.BBS apart, for tests and fuzzing: read the
// bytes as the format of kind (0 ok, 2 invalid); write by ln_info_type.
int read_text_dropfile(int8_t kind, const uint8_t* bytes, size_t size);
void write_text_dropfile(std::FILE* file);
void read_exitinfo();
void write_exitinfo();

// ---- kernel (kernel.cpp) ----
extern uint8_t kernal_active;
extern int32_t last_activity;
extern int32_t last_minute;
extern int32_t last_statup;
extern uint8_t warned;
extern uint8_t in_chat;
extern uint8_t sysop_key;
extern uint8_t last_status;
extern char _last_control_key;
void giveup_slice();
int32_t now_ticks();

// ---- status line (statusline.cpp) ----
extern uint8_t status_line;
extern txt::TextInfo user_text;
void refresh_statusline();
void display_time();
void display_flags(uint8_t flags);
void display_date(const char* date);
void store_cursor();
void restore_cursor();

// ---- output, colour, input (output.cpp, colour.cpp, input.cpp) ----
extern uint8_t cur_attrib;
extern uint8_t input_buffer[64];
extern uint16_t b_head;
extern uint16_t b_tail;
void add_to_buffer(uint8_t ch);
int16_t get_char();
// Hand one byte to the caller's line (nothing in local mode).
void send_byte(uint8_t byte);
// One of the kit's texts to both screens; a door may have nulled it.
void send_text(const char* text);

// ---- chat and shell (chat.cpp, spawn.cpp) ----
extern uint8_t chatted;
void chat();
// The sysop's shell key: texts, hooks and ln_spawn of the command processor.
void sysop_shell();

// ---- emulation (emulate.cpp) ----
extern uint8_t seq_level;
extern uint8_t avt_seq;
extern uint8_t avt_insert;
extern uint8_t def_attr;
void fill_area(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t ch);
void reset_emulation();
// The end-of-file mark of display files (followed by SAUCE metadata).
constexpr uint8_t kEndOfFileMark = 0x1A;
// One byte of a display file for ln_send_file; false when the byte was the
// end-of-file mark outside any sequence, which is neither shown nor sent
// (ln_emulate itself shows and sends 1Ah like any other byte).
bool emulate_byte(uint8_t ch);

// ---- tests: put every piece of kit state back to program start ----
// Each file with state of its own offers a reset; reset_kit_for_tests
// (platform/fake_platform.cpp) calls them all and zeroes ln_control.
void reset_startup_state();
void reset_dropfile_state();
void reset_kernel_state();
void reset_statusline_state();
void reset_output_state();
void reset_input_state();
void reset_chat_state();
void reset_emulation_state();
void reset_kit_for_tests();

}  // namespace lintel
