// SPDX-License-Identifier: MIT
// Headless console: the screen is kept but shown nowhere; no local keys.
#include "console.h"

namespace lintel {
namespace {
class HeadlessConsole final : public SysopConsole {
public:
    bool key_waiting() override { return false; }
    uint16_t read_key() override { return 0; }
    void present(const txt::Screen&) override {}
    bool headless() const override { return true; }
};
}  // namespace

std::unique_ptr<SysopConsole> make_headless_console() { return std::make_unique<HeadlessConsole>(); }

}  // namespace lintel
