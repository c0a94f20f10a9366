// What the daemon's messages hold: one table naming, per request or answer code, the record its
// payload is (the program's and the simulator's own C++ type) and the secret field it carries.
// The fields of each record are not written down here: the build reads them from the compiler's
// debug description of these very types (record_layouts_gen.cpp) into a layout table, which
// record_layouts.h decodes payloads with. The mask of a secret comes from this table alone
// (offsetof), so it holds even in a build that could not read the layouts.
#pragma once
#include <cstddef>
#include <cstdint>

struct MessageSecret {
    const char *field; // its name in the decoded record ("addr.password"), null for none
    size_t offset;     // in each record
    size_t size;
};
constexpr int kMessageSecrets = 2;

struct MessageRecord {
    int32_t code;
    const char *type; // the C++ type; "text" for a payload that is one text
    size_t size;      // sizeof the type
    bool list;        // the payload is records one after another
    MessageSecret secrets[kMessageSecrets];
    const char *unit; // the source file whose debug description holds the type's layout
};

// The table, in two parts: the system module's header names some types and codes the other
// record headers name too, so its rows are compiled apart.
extern const MessageRecord kMessageRecords[];
extern const size_t kMessageRecordCount;
extern const MessageRecord kSystemMessageRecords[];
extern const size_t kSystemMessageRecordCount;

// The row of a code, or null.
const MessageRecord *message_record(int32_t code);

// Masks the secrets of a payload of `code` in place: every byte of a secret field that holds
// anything becomes '*' (an empty one stays as it is). A payload of a code whose record carries
// a secret but that is too short or long for whole records is masked from the first secret on.
void message_mask_secrets(int32_t code, uint8_t *payload, size_t size);

// The channel a request names (its record's channel field), or -1 when its record is unknown or
// names none. Needs the layouts (record_layouts.h).
int32_t message_channel(int32_t code, const uint8_t *payload, size_t size);
