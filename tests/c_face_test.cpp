// SPDX-License-Identifier: MIT
// lintel.h read by a C compiler gives the same record as read by C++: a
// C door and the C++ kit share ln_control byte for byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "lintel.h"

extern "C" {
extern const size_t lintel_c_layout[];
extern const size_t lintel_c_layout_count;
extern const int lintel_c_kinds[];
}

#define AT(field) offsetof(ln_control_t, field)

TEST(CFace, RecordLayoutIsTheSameInCAndCxx) {
    const std::vector<size_t> cxx = {
        sizeof(ln_control_t),  AT(port),           AT(baud),           AT(timelog_busyperday),  AT(user_name),
        AT(user_xi_record),    AT(event_last_run), AT(user_menustack), AT(user_combinedrecord), AT(user_avatar),
        AT(ln_info_type),      AT(ln_status_on),   AT(ln_before_exit), AT(ln_cafter_shell),     AT(key_status),
        AT(ln_hot_key),        AT(ln_after_chat),  AT(ln_status_line), AT(ln_want_chat),        AT(ln_chat_colour1),
        AT(ln_list_title_col),
    };
    ASSERT_EQ(lintel_c_layout_count, cxx.size());
    EXPECT_EQ(std::vector<size_t>(lintel_c_layout, lintel_c_layout + lintel_c_layout_count), cxx);
    EXPECT_EQ(lintel_c_kinds[0], LN_DORINFO);
    EXPECT_EQ(lintel_c_kinds[1], LN_DOOR32);
    EXPECT_EQ(lintel_c_kinds[2], LN_NO_DROPFILE);
}
