// The record kinds the product stores, for the tools that must tell the product's records from
// anything else a database file may hold (the configuration import). A kind is listed where it is
// defined: the family macros list theirs, a file with a kind of its own lists it with
// ZUDB_LIST_KIND. The list is a linker section of pointers, so a request pays nothing for it:
// nothing runs before main and no page of it is touched unless a tool reads it. A header's kinds
// are listed once for every file that includes it; the readers below see each kind once.
#pragma once
#include <cstddef>
#include <vector>

#include "platform/zudb.h"

// A kind that is part of the device's configuration: exported and imported. `var` names the
// ZudbKind variable.
#define ZUDB_LIST_KIND(var)                                                                       \
    [[gnu::used, gnu::section("nvr_zudb_kinds")]] static const ZudbKind *const zudb_listed_##var = &var;

// Device-local state kept in the configuration database (sessions, upload marks): never part of
// a configuration, so never exported, never taken from an archive, and kept by an import.
#define ZUDB_LIST_LOCAL_KIND(var)                                                                 \
    [[gnu::used, gnu::section("nvr_zudb_local_kinds")]] static const ZudbKind *const              \
        zudb_local_##var = &var;

// The listed kinds of one sort, each (name and size) once, in no particular order.
std::vector<ZudbKind> zudb_listed_kinds(bool local);

// True when a configuration kind of exactly this name and record size is listed.
bool zudb_kind_listed(const char *name, size_t size);
