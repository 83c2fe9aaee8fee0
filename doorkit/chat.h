// SPDX-License-Identifier: MIT
// Chat (chat.cpp): the conversation the kernel starts on the chat key.
#pragma once

#include <cstdint>

namespace lintel {

// Runs until the kernel clears in_chat (the chat key again, or Esc).
void chat();

// For tests.
extern uint8_t chatted;
void reset_chat_state();

}  // namespace lintel
