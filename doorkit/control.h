// SPDX-License-Identifier: MIT
// The control record's defaults (control.cpp): what ln_init stores around
// reading the drop file, and the kit's banner.
#pragma once

namespace lintel {

extern const char kBanner[];
// Defaults a drop file may replace, stored before it is read.
void set_defaults_before_dropfile();
// Plain defaults that always hold when ln_init returns.
void set_defaults_after_dropfile();

}  // namespace lintel
