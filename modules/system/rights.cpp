// The rights table: which right every command path needs, by number range, one line per range (the
// audit view: each command's row names its right, and the catalogue build stops where the two
// differ), and the field rights table: stored fields that need more than a command writing their
// record.
// Audit here: a range names the module and topic it serves. Live-view, playback and PTZ commands
// that name a channel also need the account's channel texts (their rows name the members).
#include "modules/system/rights.h"

#include <cstdlib>
#include <cstring>

namespace {

struct RangeRight {
    int first;
    int last;
    Right right;
};

// Numeric paths "/NNNN".
const RangeRight kRanges[] = {
    // Login and session
    {1000, 1000, Right::Public},   // login
    {1001, 1001, Right::Settings}, // language list of the interface
    {1002, 1003, Right::Status},   // log search and export
    {1004, 1004, Right::Shutdown}, // restart
    {1005, 1005, Right::Public},   // restart state, polled while the device restarts
    {1006, 1008, Right::Admin},    // restore defaults, export and import configuration (accounts)
    {1009, 1009, Right::Status},   // system information
    {1010, 1011, Right::Admin},    // firmware upgrade
    {1012, 1012, Right::Settings}, // system information settings
    {1013, 1013, Right::Admin},    // configuration download (holds the accounts)
    {1014, 1014, Right::Session},  // logout
    {1015, 1015, Right::Status},   // log types
    {1016, 1017, Right::Settings}, // automatic maintenance
    {1018, 1018, Right::Public},   // login from a mail link (validated by the daemon)
    {1019, 1019, Right::Admin},    // factory upload
    {1020, 1020, Right::Status},   // system information
    {1021, 1022, Right::Status},   // log details, export state
    {1023, 1024, Right::Settings}, // update flags
    {1030, 1033, Right::Settings}, // UPnP, automatic reboot
    {1034, 1034, Right::Admin},    // firmware upgrade start
    // Camera pass-through
    {2000, 2001, Right::Camera},
    {2003, 2065, Right::Camera},
    {2066, 2067, Right::SmartAnalysis}, // people counting
    {2068, 2068, Right::Camera},
    {2069, 2077, Right::SmartAnalysis}, // people counting, point of sale, face detection
    {2078, 2082, Right::Camera},        // camera batch upgrade
    // Live view picture, batch playback step, busy state
    {3000, 3002, Right::Camera},   // picture settings of a channel
    {3003, 3003, Right::Playback}, // playback step
    {3004, 3004, Right::LiveView}, // busy state
    // Access and wizard settings
    {3300, 3301, Right::Admin},    // SSH, automatic local login
    {3302, 3303, Right::Settings}, // record mode, wizard
    {3304, 3304, Right::Camera},   // camera address
    // Playback, export, live view
    {4000, 4009, Right::Playback},
    {4010, 4012, Right::LiveView},
    {4013, 4013, Right::Retrieve}, // recording export
    {4014, 4018, Right::LiveView},
    {4019, 4019, Right::Retrieve}, // export state
    {4020, 4020, Right::Playback},
    {4021, 4021, Right::LiveView},
    {4022, 4023, Right::Playback},
    {4024, 4026, Right::LiveView},
    {4027, 4027, Right::Retrieve}, // stop export
    // Pan-tilt-zoom: control from live view, port and speed settings
    {5000, 5007, Right::LiveView},
    {5008, 5008, Right::Camera},
    {5009, 5012, Right::LiveView},
    // Video and event settings
    {6000, 6002, Right::Camera}, // on-screen display
    {6010, 6017, Right::Event},  // motion, video loss, exceptions
    {6018, 6019, Right::Camera}, // privacy masks
    // Alarm inputs and outputs
    {6020, 6029, Right::Event},
    // Holidays, alarm output schedules, record schedules
    {6030, 6031, Right::Settings},
    {6032, 6034, Right::Event},
    {6040, 6047, Right::Settings},
    // Pan-tilt-zoom settings and tours
    {6050, 6054, Right::Camera},
    {6055, 6057, Right::LiveView},
    // Alarm inputs
    {6060, 6064, Right::Event},
    // Accounts
    {6070, 6077, Right::Admin},
    // General settings, upgrades
    {6080, 6081, Right::Settings},
    {6082, 6084, Right::Camera}, // camera upgrade
    {6085, 6088, Right::Admin},  // online upgrade of the recorder
    {6089, 6089, Right::Camera}, // online upgrade check of the cameras
    // Event settings and analytics
    {6090, 6095, Right::Event},
    {6096, 6097, Right::SmartAnalysis},
    {6098, 6098, Right::Event},
    // Storage
    {6100, 6109, Right::Storage},
    {6112, 6114, Right::Event},
    {6115, 6116, Right::Camera}, // privacy masks
    {6117, 6129, Right::Event},
    {6130, 6151, Right::SmartAnalysis},
    {6152, 6153, Right::Event},
    {6154, 6154, Right::SmartAnalysis},
    {6157, 6157, Right::SmartAnalysis},
    {6158, 6170, Right::Event},
    {6171, 6172, Right::SmartAnalysis},
    {6173, 6173, Right::Camera}, // privacy masks
    {6174, 6178, Right::Event},  // snapshots
    {6179, 6186, Right::SmartAnalysis},
    {6189, 6197, Right::SmartAnalysis},
    {6198, 6198, Right::Camera}, // privacy masks
    {6200, 6210, Right::Storage},
    {6220, 6227, Right::Storage},
    // Access filter, diagnosis, alarm audio files
    {6300, 6301, Right::Settings},
    {6310, 6311, Right::Admin},    // diagnosis package: holds account data (first match wins)
    {6310, 6311, Right::Settings},
    {6320, 6325, Right::Settings},
    // On-screen display, exceptions
    {6996, 6997, Right::Camera},
    {6998, 6999, Right::Event},
    // Network
    {7000, 7001, Right::Settings}, // time
    {7010, 7011, Right::Settings}, // PPPoE
    {7020, 7021, Right::Settings}, // DDNS
    {7030, 7034, Right::Settings}, // e-mail, SNMP
    {7040, 7044, Right::Settings}, // interfaces
    {7050, 7051, Right::Settings}, // ports
    {7060, 7062, Right::Settings}, // P2P
    {7070, 7071, Right::Settings}, // multicast
    {7080, 7087, Right::Settings}, // certificates
    {7089, 7096, Right::Settings},
    // Device status, packet capture
    {8000, 8004, Right::Status},
    {8005, 8007, Right::Settings}, // packet capture runs a capture program
    {8008, 8011, Right::Status},
};

struct NamedRight {
    const char *path;
    Right right;
};

const NamedRight kNamed[] = {
    {"/json", Right::Public},  // language texts of the login page
    {"/dw.cgi", Right::Public}, // fixed answer
    {"/vb.htm", Right::Admin},  // factory options
    {"/oem", Right::Admin},     // OEM package upload
    {"/ipc", Right::Admin},     // camera address range
};

// Checked against every write of their record, whatever right the writing command needs. Only
// the port record is written by commands of different rights ("/3300" and "/7051", besides
// "/7031" for the mail host name); the other records that several commands write are written
// under one right, or each command writes fields of its own.
const FieldRight kFieldRights[] = {
    {"port", 0, 4, Right::Admin, "SSH switch"}, // "/3300" needs the administrator
    {"port", 4, 4, Right::Admin, "SSH port"},
};

// The number of a path "/NNNN" (exactly four digits), or -1.
int path_number(const char *path)
{
    if (!path || path[0] != '/' || strlen(path) != 5)
        return -1;
    int n = 0;
    for (int i = 1; i < 5; ++i) {
        if (path[i] < '0' || path[i] > '9')
            return -1;
        n = n * 10 + (path[i] - '0');
    }
    return n;
}

} // namespace

Right right_for_path(const char *path)
{
    int n = path_number(path);
    if (n >= 0) {
        for (const RangeRight &r : kRanges)
            if (n >= r.first && n <= r.last)
                return r.right;
        return Right::Admin;
    }
    if (path)
        for (const NamedRight &r : kNamed)
            if (strcmp(path, r.path) == 0)
                return r.right;
    return Right::Admin;
}

const FieldRight *field_rights(size_t *count)
{
    *count = sizeof kFieldRights / sizeof kFieldRights[0];
    return kFieldRights;
}

int right_index(Right r)
{
    int i = static_cast<int>(r);
    return i >= 0 && i < 10 ? i : -1;
}
