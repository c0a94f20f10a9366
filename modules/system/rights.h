// The rights table: by path ranges, the right (front/command.h) every command needs, as the audit
// view the catalogue prints (its build stops where a command's row says otherwise); and the
// stored fields whose right is above that of a command that writes their record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "front/command.h"

// The right the table gives `path`; the administrator for a path outside it.
Right right_for_path(const char *path);

// Index into UserRecord::remoteRights, or -1 for Session, Admin and Public.
int right_index(Right r);

// A stored field whose right is above that of a command that also writes its record: the field
// keeps its right whichever command writes it (cgi_check_field_rights).
struct FieldRight {
    const char *kind; // the record's stored kind
    uint32_t offset;
    uint32_t size;
    Right right;
    const char *what;
};

// The table of such fields; *count rows.
const FieldRight *field_rights(size_t *count);
