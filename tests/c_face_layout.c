// SPDX-License-Identifier: MIT
/* The public header as a C door sees it, compiled as strict C99: the record's
   size and the place of fields around every kind of member, for the C++
   side to compare with its own. */
#include <stddef.h>

#include "lintel.h"

#define AT(field) offsetof(ln_control_t, field)

const size_t lintel_c_layout[] = {
    sizeof(ln_control_t),  AT(port),           AT(baud),           AT(timelog_busyperday),  AT(user_name),
    AT(user_xi_record),    AT(event_last_run), AT(user_menustack), AT(user_combinedrecord), AT(user_avatar),
    AT(ln_info_type),      AT(ln_status_on),   AT(ln_before_exit), AT(ln_cafter_shell),     AT(key_status),
    AT(ln_hot_key),        AT(ln_after_chat),  AT(ln_status_line), AT(ln_want_chat),        AT(ln_chat_colour1),
    AT(ln_list_title_col),
};
const size_t lintel_c_layout_count = sizeof lintel_c_layout / sizeof lintel_c_layout[0];
const int lintel_c_kinds[] = {LN_DORINFO, LN_DOOR32, LN_NO_DROPFILE};
