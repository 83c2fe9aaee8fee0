// SPDX-License-Identifier: MIT
/* A small door in C: greets the caller, asks one question, answers it and
   hands the caller back to the BBS with an error level (10, or 11 for "no").
   Build: cc hello.c $(pkg-config --cflags --libs lintel) -o hello-c
   Run by the BBS as: hello-c NODE_DIRECTORY (where it wrote the drop file) */
#include <lintel.h>

/* The caller's name is the caller's own text: it goes out with ln_disp_str,
   never through ln_printf's %s, where an "@" in it would change the colour
   and swallow the character after it. */
static void greet(const char* before, const char* after) {
    ln_disp_str(before);
    ln_disp_str(ln_control.user_name);
    ln_disp_str(after);
}

int main(int argc, char** argv) {
    int16_t key;

    if (argc > 1) ln_set_info_path(argv[1]); /* the node directory, of any length */
    ln_init();                               /* drop file, caller's line, sysop's screen and status line */

    ln_clr_scr();
    ln_set_attrib(0x0E); /* yellow on black */
    greet("Hello, ", ", from a door in C.");
    ln_set_attrib(0x07); /* light grey on black */
    ln_disp_str("\r\nDo you like noughts and crosses? [Y/N] ");
    do {
        key = ln_get_key(1); /* waits; the kit watches carrier and time meanwhile */
        if (key >= 'a' && key <= 'z') key = (int16_t)(key - 'a' + 'A');
    } while (key != 'Y' && key != 'N');
    ln_printf("%c\r\n", key);

    if (key == 'N') {
        ln_disp_str("A pity. Goodbye!\r\n");
        ln_exit(11, 0);
    }
    greet("So do I, ", ". Goodbye!\r\n");
    ln_exit(10, 0); /* writes the drop file back and ends with level 10 */
    return 0;
}
