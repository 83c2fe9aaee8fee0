// SPDX-License-Identifier: MIT
// Lintel door kit: the public face.
//
// One global record, `ln_control`, through which a door program and the kit
// share everything about the call, and the `ln_` operations. A door sets
// `info_path` (and the start-up switches) before `ln_init`, the rest after
// it, since `ln_init` stores its defaults over them.
//
// The face is plain C (C99 and later) as well as C++: C types only, and C
// linkage for the record and every operation, so doors in C and other
// languages' C bridges link the same library.
#ifndef LINTEL_H
#define LINTEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define LN_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define LN_PRINTF_FORMAT
#endif

// Kinds of drop file, as stored in ln_control.ln_info_type.
#ifdef __cplusplus
enum : int8_t {
#else
enum {
#endif
    LN_DORINFO = 0,
    LN_EXITINFO = 1,
    LN_EXITINFO_EXT = 2,
    LN_CHAINTXT = 3,
    LN_SFDOORSDAT = 4,
    LN_CALLINFO = 5,
    LN_DOORSYS = 6,
    LN_DOORSYS_SHORT = 7,
    LN_EXITINFO_MENU = 8,
    LN_DOOR32 = 9,        // DOOR32.SYS: read only, never written back
    LN_NO_DROPFILE = -1,  // 255 stored in an 8-bit signed field
};

typedef void (*ln_hook)(void);

typedef struct ln_control_t {
    // Connection and BBS
    char info_path[60];
    int8_t port;
    uint32_t baud;  // wider than a 16-bit modem speed: 115200 must survive
    char system_name[40];
    char sysop_name[40];
    int32_t system_calls;
    char system_last_caller[36];
    char timelog_start_date[9];
    int16_t timelog_busyperhour[24];
    int16_t timelog_busyperday[7];

    // Caller, first part (in the order of the EXITINFO caller record)
    char user_name[36];
    char user_location[26];
    char user_password[16];
    char user_dataphone[13];
    char user_homephone[13];
    char user_lasttime[6];
    char user_lastdate[9];
    int8_t user_attribute;
    int8_t user_flags[4];
    uint16_t user_net_credit;
    uint16_t user_pending;
    uint16_t user_messages;
    uint16_t user_lastread;
    uint16_t user_security;
    uint16_t user_numcalls;
    uint16_t user_uploads;
    uint16_t user_downloads;
    uint16_t user_upk;
    uint16_t user_downk;
    uint16_t user_todayk;
    uint16_t user_time_used;
    uint16_t user_screen_length;
    int8_t user_last_pwdchange;
    int8_t user_attrib2;
    uint8_t user_group;
    uint16_t user_xi_record;

    // BBS event
    int8_t event_status;
    char event_starttime[6];
    int8_t event_errorlevel;
    int8_t event_days;
    int8_t event_force;
    char event_last_run[9];

    // Caller, second part
    int8_t user_netmailentered;
    int8_t user_echomailentered;
    char user_logintime[6];
    char user_logindate[9];
    int16_t user_timelimit;
    int32_t user_loginsec;
    int32_t user_credit;
    uint16_t user_num;
    int16_t user_readthru;
    int16_t user_numpages;
    int16_t user_downlimit;
    char user_timeofcreation[6];
    char user_logonpassword[16];
    int8_t user_wantchat;
    int8_t user_ansi;
    int16_t user_deducted_time;
    char user_menustack[50][9];
    int8_t user_menustackpointer;
    char user_handle[36];
    char user_comment[81];
    char user_firstcall[9];
    uint8_t user_combinedrecord[25];
    char user_birthday[9];
    char user_subdate[9];
    uint8_t user_screenwidth;
    uint8_t user_msg_area;
    uint8_t user_file_area;
    uint8_t user_language;
    uint8_t user_date_format;
    char user_forward_to[36];
    int8_t user_error_free;
    int8_t sysop_next;
    int8_t user_emsi_session;
    char user_emsi_crtdef[41];
    char user_emsi_protocols[41];
    char user_emsi_capabilities[41];
    char user_emsi_requests[41];
    char user_emsi_software[41];
    uint8_t user_hold_attr1;
    uint8_t user_hold_attr2;
    uint8_t user_hold_len;
    char user_reasonforchat[78];
    char user_callsign[12];
    int8_t user_sex;
    int8_t user_avatar;

    // Kit state and settings
    int8_t ln_info_type;
    int8_t ln_extended_info;
    int8_t ln_ra_info;
    int8_t ln_rbbs_node;
    int8_t ln_okaytopage;
    int16_t ln_pagestartmin;
    int16_t ln_pageendmin;
    int8_t ln_user_keyboard_on;
    char ln_box_chars[6];
    char ln_colour_char;
    int8_t ln_clear_on_exit;
    uint8_t ln_disable;
    int16_t ln_inactivity;
    int16_t ln_last_hot;
    int8_t ln_list_pause;
    int8_t ln_list_stop;
    int8_t ln_nocopyright;
    int8_t ln_noexit;
    int8_t ln_page_len;
    int8_t ln_status_on;

    // Hooks
    ln_hook ln_before_exit;
    ln_hook ln_cbefore_chat;
    ln_hook ln_cafter_chat;
    ln_hook ln_cbefore_shell;
    ln_hook ln_cafter_shell;

    // Sysop keys and hot keys (BIOS codes: scan code high, character low)
    uint16_t key_chat;
    uint16_t key_dosshell;
    uint16_t key_drop2bbs;
    uint16_t key_hangup;
    uint16_t key_keyboardoff;
    uint16_t key_lesstime;
    uint16_t key_lockout;
    uint16_t key_moretime;
    uint16_t key_status[8];
    uint16_t key_sysopnext;
    int8_t ln_num_keys;
    int16_t ln_hot_key[16];

    // Texts
    const char* ln_after_chat;
    const char* ln_after_shell;
    const char* ln_before_chat;
    const char* ln_before_shell;
    const char* ln_chat_reason;
    const char* ln_continue;
    const char* ln_help_text;
    const char* ln_help_text2;
    const char* ln_inactivity_timeout;
    const char* ln_inactivity_warning;
    const char* ln_month[12];
    const char* ln_no_keyboard;
    const char* ln_no_sysop;
    const char* ln_no_response;
    const char* ln_no_time;
    const char* ln_offline;
    const char* ln_paging;
    const char* ln_press_key;
    const char* ln_status_line[15];
    const char* ln_sysop_next;
    const char* ln_time_left;
    const char* ln_time_warning;
    const char* ln_want_chat;

    // Colours
    uint8_t ln_chat_colour1;
    uint8_t ln_chat_colour2;
    uint8_t ln_list_comment_col;
    uint8_t ln_list_name_col;
    uint8_t ln_list_offline_col;
    uint8_t ln_list_size_col;
    uint8_t ln_list_title_col;
} ln_control_t;

// The one record shared by the door and the kit.
extern ln_control_t ln_control;

// Start-up and shutdown
// Reads the drop file in info_path, opens the caller's line and the sysop's
// screen, stores the defaults; ends the program with error level 0 and a
// "Critical Error [Lintel]" line when it cannot. Other operations call it
// first when the door has not.
void ln_init(void);
// Gives the node directory, or the drop file's own path, in full: info_path
// holds 59 characters, and a longer path is never cut. Stands for info_path
// while info_path holds its first 59 characters. Call before ln_init.
void ln_set_info_path(const char* path);
// Runs ln_before_exit, writes the drop file back, releases the line (hangs
// up when term_call is set) and ends the program with errorlevel; returns
// only when ln_noexit is set.
void ln_exit(int16_t errorlevel, int8_t term_call);

// Kernel
// One pass of the heartbeat: carrier, inactivity, time limit, sysop keys,
// status line; may end the call with error level 1-5. Nested calls return.
void ln_kernal(void);
// 80h while a remote caller's carrier is present, 0 when lost or local.
int ln_carrier(void);

// Status line
// Shows status page 1-6, 9 or 10 on the sysop's screen; other pages, or the
// status line off, change nothing.
void ln_set_statusline(uint8_t page);

// Output
// Sends size bytes to the caller unchanged; also to the sysop's screen when
// local_echo is set.
void ln_disp(const char* buffer, int16_t size, int8_t local_echo);
// Sends one byte (the low 8 bits of ch) to the caller and the sysop's screen.
void ln_putch(int16_t ch);
// Sends a NUL-terminated string to both screens, bytes unchanged.
void ln_disp_str(const char* string);
// printf to both screens; "@" followed by an attribute byte changes colour.
void ln_printf(const char* format, ...) LN_PRINTF_FORMAT;
// Sends a NUL-terminated string to both screens as 7-bit ASCII, whatever
// the caller's code page: each CP437 character above 127 as one plain
// character (box lines + - |, accented letters without the accent, blocks
// and shades as blanks, others '?'); control bytes but CR and LF left out.
void ln_disp_ascii(const char* text);
// Sends text as one line for a plain-text caller: as ln_disp_ascii sends
// it, with every control byte left out, at most 79 characters, then CR LF.
void ln_disp_line(const char* text);
// Sends ch count times, compressed for AVATAR callers.
void ln_repeat(char ch, uint8_t count);
// Clears from the cursor to the end of the line on both screens.
void ln_clr_line(void);
// Clears both screens and puts the cursor home.
void ln_clr_scr(void);

// Colours and cursor
// Sets the PC attribute (colour) on both screens, sending only what the
// caller's mode needs and what changed; nothing to ASCII callers.
void ln_set_attrib(int16_t attribute);
// Moves the cursor to row, col (1-based) on both screens; ANSI and AVATAR.
void ln_set_cursor(int16_t row, int16_t col);

// Input
// The next key from either keyboard; with wait 0 returns 0 at once when
// there is none, otherwise waits while the kernel runs.
int16_t ln_get_key(int16_t wait);
// Drops every key waiting from either keyboard and on the caller's line.
void ln_clear_keybuffer(void);
// Reads a line of at most max_len characters within min_char..max_char into
// buffer (max_len + 1 bytes), with simple editing, echoing; NUL-terminated.
void ln_input_str(char* buffer, int16_t max_len, uint8_t min_char, uint8_t max_char);

// Page, chat and shell
// Asks the caller for a reason and rings the sysop ln_page_len times; the
// sysop may answer with chat.
void ln_page(void);
// Runs a command line (up to 123 characters, /bin/sh -c) with the door's
// screen and directory restored after; 1 when it ran and exited 0.
int ln_spawn(const char* command);

// Display files, emulation and boxes
// Shows the display file best for the caller (.AVT, .ANS, .ASC, or the name
// as given when it has a dot) with pauses; 1 when a file was shown, else 0.
int16_t ln_send_file(const char* filename);
// One byte of a prepared ANSI or AVATAR screen: interpreted on the sysop's
// screen, sent to the caller as it is.
void ln_emulate(int16_t ch);
// Frames (with ln_box_chars) and blanks a rectangle on both screens, for
// ANSI and AVATAR callers inside 80x25; 1 when drawn, 0 (nothing) otherwise.
int16_t ln_draw_box(int16_t left, int16_t top, int16_t right, int16_t bottom);

// Waits milliseconds, blocking, after first letting the caller and the
// sysop see everything sent so far.
void ln_delay(int milliseconds);
// The wall clock in seconds since 1970, as the kit reads it for dates and the
// status line (usable before ln_init).
int64_t ln_unix_time(void);

// Tells the sysop of a failure that lost or refused data (syslog and the
// sysop's screen, never the caller): name the file, the error, what was done.
void ln_report(const char* format, ...) LN_PRINTF_FORMAT;

// Catches the hang-up and termination signals now, a door's very first step:
// one that comes before ln_init then ends the door with error level 1 (the
// kit's start-up ends it at once, before the drop file is read) in place
// of killing it.
void ln_catch_signals(void);
// 1 once a hang-up or termination signal has come (the door should end
// with error level 1), else 0.
int ln_hangup_signalled(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // LINTEL_H
