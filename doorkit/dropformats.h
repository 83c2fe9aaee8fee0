// SPDX-License-Identifier: MIT
// The drop-file formats the kit knows, one row each: what the file is
// called, its table of lines (read and written back through the same
// rows), whether it is written back, and which caller details the sysop's
// status pages may show from it. Adding a text kind is its LN_ value, its
// table of lines and one row of kDropFormats (dropfile.cpp); nothing else
// names the kinds one by one.
#pragma once

#include <cstdint>

namespace lintel {

// What a kind of drop file supplies to the status pages, one bit each.
enum StatusField : uint16_t {
    kHomePhone = 1u << 0,          // page 2
    kDataPhone = 1u << 1,          // page 2
    kLastCallDate = 1u << 2,       // page 2
    kTimesCalled = 1u << 3,        // page 2
    kFirstCallBirthday = 1u << 4,  // page 2: date of first call and birthday
    kTransfers = 1u << 5,          // page 3, row 24: uploads and downloads
    kTransferKilobytes = 1u << 6,  // page 3: kilobytes beside the counts
    kFlagSets = 1u << 7,           // page 3, row 25: flag sets A to D
    kSystemRecord = 1u << 8,       // page 4: last caller, calls, next event
    kMessages = 1u << 9,           // page 5, row 24: messages and last read
    kNetmailRow = 1u << 10,        // page 5, row 25: its labels
    kNetCredit = 1u << 11,         // page 5, row 25
    kHandle = 1u << 12,            // page 5, row 25
    kSysopComment = 1u << 13,      // page 6
};

enum class DropKind : uint8_t {
    Text,    // a text file chosen by its stamp among the others
    Form,    // a second form of the text file above it (DOOR.SYS short)
    Binary,  // EXITINFO.BBS, read after the text file
};

struct DropRow;  // one line of a text file and its field (dropfile.cpp)

struct DropFormat {
    int8_t kind;  // the value in ln_info_type
    // The file as the BBS's DOS names it; DORINFO's shows where its node
    // goes, and which DORINFOn.DEF is read is dorinfo_file_name's choice.
    const char* name;
    DropKind file;
    const DropRow* rows;  // the text file's lines in order (nullptr: the binary file)
    uint16_t row_count;
    uint16_t required;  // lines a file must have; the rows after them may be missing
    bool written_back;
    uint16_t fields;  // StatusField bits
};

// Every kind, the text candidates first in their order of preference on
// equal stamps.
extern const DropFormat kDropFormats[];
extern const int kDropFormatCount;

// The row of a kind; nullptr for none (no drop file read).
const DropFormat* drop_format(int8_t kind);

// Whether the drop file of this call supplies a status field.
bool call_supplies(uint16_t fields);

}  // namespace lintel
