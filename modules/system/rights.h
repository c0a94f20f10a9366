// What a command needs before it may run: no session, any session, one remote right of the
// account, or the administrator. The table in rights.cpp covers every command path.
#pragma once
#include <cstddef>
#include <cstdint>

enum class Right : int8_t {
    // The ten remote rights, in the order of UserRecord::remoteRights.
    LiveView = 0,
    Playback,
    Retrieve,
    SmartAnalysis,
    Event,
    Camera,
    Storage,
    Settings,
    Status,
    Shutdown,
    Session, // any live session
    Admin,   // an account of type 0
    Public,  // no session needed (login, the login page's own requests)
};

// The right that `path` needs. A path outside the table needs the administrator, so that a
// command added without an entry is closed rather than open.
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
