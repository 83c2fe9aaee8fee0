// Lintel door kit: the public face.
//
// One global record, `ln_control`, through which a door program and the kit
// share everything about the call, and the `ln_` operations. A door sets
// `info_path` (and the start-up switches) before `ln_init`, the rest after
// it, since `ln_init` stores its defaults over them.
#pragma once

#include <cstdint>

// Kinds of drop file, as stored in ln_control.ln_info_type.
enum : int8_t {
    LN_DORINFO = 0,
    LN_EXITINFO = 1,
    LN_EXITINFO_EXT = 2,
    LN_CHAINTXT = 3,
    LN_SFDOORSDAT = 4,
    LN_CALLINFO = 5,
    LN_DOORSYS = 6,
    LN_DOORSYS_SHORT = 7,
    LN_EXITINFO_MENU = 8,
    LN_DOOR32 = 9,  // DOOR32.SYS: read only, never written back
    LN_NO_DROPFILE = -1,  // 255 stored in an 8-bit signed field
};

using ln_hook = void (*)();

struct ln_control_t {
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
};

extern ln_control_t ln_control;

// Start-up and shutdown
void ln_init();
// The node directory, or the drop file's own path, in full: info_path holds
// 59 characters, and a longer path is never cut. Stands for info_path while
// info_path holds its first 59 characters. Call before ln_init.
void ln_set_info_path(const char* path);
void ln_exit(int16_t errorlevel, int8_t term_call);

// Kernel
void ln_kernal();
int ln_carrier();

// Status line
void ln_set_statusline(uint8_t page);

// Output
void ln_disp(const char* buffer, int16_t size, int8_t local_echo);
void ln_putch(int16_t ch);
void ln_disp_str(const char* string);
void ln_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ln_repeat(char ch, uint8_t count);
void ln_clr_line();
void ln_clr_scr();

// Colours and cursor
void ln_set_attrib(int16_t attribute);
void ln_set_cursor(int16_t row, int16_t col);

// Input
int16_t ln_get_key(int16_t wait);
void ln_clear_keybuffer();
void ln_input_str(char* buffer, int16_t max_len, uint8_t min_char, uint8_t max_char);

// Page, chat and shell
void ln_page();
int ln_spawn(const char* command);

// Display files, emulation and boxes
int16_t ln_send_file(const char* filename);
void ln_emulate(int16_t ch);
int16_t ln_draw_box(int16_t left, int16_t top, int16_t right, int16_t bottom);

// A blocking millisecond delay that first lets the caller and the sysop see
// everything sent so far.
void ln_delay(int milliseconds);
// The wall clock in seconds since 1970, as the kit reads it for dates and the
// status line (usable before ln_init).
int64_t ln_unix_time(void);

// Tell the sysop of a failure that lost or refused data (syslog and the
// sysop's screen, never the caller): name the file, the error, what was done.
void ln_report(const char* format, ...) __attribute__((format(printf, 1, 2)));
