// The row macros of the message table: each names its code and C++ type and, for a record that
// carries secrets, their members; sizes and offsets come from the compiler. NVR_MSG_UNIT names the
// translation unit whose debug description has the type's layout.
#pragma once
#include <cstddef>

#define NVR_MSG_UNIT __FILE_NAME__
#define NVR_MSG_FIELD(T, member) {#member, offsetof(T, member), sizeof(((T *)nullptr)->member)}
#define NVR_MSG(code, T) {code, #T, sizeof(T), false, {}, NVR_MSG_UNIT}
#define NVR_MSG_LIST(code, T) {code, #T, sizeof(T), true, {}, NVR_MSG_UNIT}
#define NVR_MSG_SECRET(code, T, member) {code, #T, sizeof(T), false, {NVR_MSG_FIELD(T, member)}, NVR_MSG_UNIT}
#define NVR_MSG_LIST_SECRET(code, T, member) {code, #T, sizeof(T), true, {NVR_MSG_FIELD(T, member)}, NVR_MSG_UNIT}
#define NVR_MSG_LIST_SECRETS(code, T, m1, m2) \
    {code, #T, sizeof(T), true, {NVR_MSG_FIELD(T, m1), NVR_MSG_FIELD(T, m2)}, NVR_MSG_UNIT}
