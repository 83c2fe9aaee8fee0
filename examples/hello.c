// SPDX-License-Identifier: MIT
/* A small door in C: greets the caller, asks one question, answers it and
   hands the caller back to the BBS with an error level (10, or 11 for "no").
   Build: cc hello.c $(pkg-config --cflags --libs lintel) -o hello-c
   Run by the BBS as: hello-c NODE_DIRECTORY (where it wrote the drop file) */
#include <lintel.h>
#include <string.h>

int main(int argc, char** argv) {
    int16_t key;

    if (argc > 1) strncpy(ln_control.info_path, argv[1], sizeof ln_control.info_path - 1);
    ln_init(); /* drop file, caller's line, sysop's screen and status line */

    ln_clr_scr();
    ln_printf("@\x0EHello, %s, from a door in C.@\x07\r\n", ln_control.user_name);
    ln_disp_str("Do you like noughts and crosses? [Y/N] ");
    do {
        key = ln_get_key(1); /* waits; the kit watches carrier and time meanwhile */
        if (key >= 'a' && key <= 'z') key = (int16_t)(key - 'a' + 'A');
    } while (key != 'Y' && key != 'N');
    ln_printf("%c\r\n", key);

    if (key == 'N') {
        ln_disp_str("A pity. Goodbye!\r\n");
        ln_exit(11, 0);
    }
    ln_printf("So do I, %s. Goodbye!\r\n", ln_control.user_name);
    ln_exit(10, 0); /* writes the drop file back and ends with level 10 */
    return 0;
}
