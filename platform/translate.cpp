// Our translation layer: every text lives in a static table per language, so a request that
// prepares a language allocates and reads nothing. English is complete; the other languages
// carry the texts translated so far and fall back to English per id.
#include "platform/translate.h"

#include <cctype>
#include <cstring>

namespace {

// One id and its UTF-8 text. The texts are string literals, so pointers to them stay valid for the
// whole run and are never freed.
struct TransText {
    int id;
    const char *text;
};

// The fallback for the other tables: an id missing here has no text at all unless the current
// language supplies one. Ids must be unique within a table because find stops at the first match,
// but texts may repeat, as "Motion Detection" does for 11 and 909. The order of the rows does not
// matter to the lookup.
const TransText kEnglish[] = {
    // Main types (translation ids)
    {1, "All"}, {2, "Event"}, {3, "Operation"}, {4, "Information"}, {5, "Exception"}, {6, "Debug"},
    // Sub type shared by every main type
    {10, "All"},
    // Events
    {11, "Motion Detection"}, {12, "Alarm Input"}, {13, "Video Loss"}, {14, "Video Tampering"},
    {15, "Thermal Alarm"}, {16, "Temperature Alarm"}, {17, "Line Crossing"}, {18, "Intrusion"},
    {19, "Region Entrance"}, {20, "Region Exiting"}, {21, "Object Left"}, {22, "Object Removed"},
    {23, "Loitering"}, {24, "Crowd Gathering"}, {25, "Fast Moving"}, {26, "Parking Detection"},
    {27, "Face Detection"}, {28, "People Counting"}, {29, "Plate Recognition"}, {30, "Audio Alarm"},
    {31, "Scene Change"}, {32, "Defocus"}, {33, "Point of Sale"}, {34, "Camera Alarm Input"},
    {35, "Camera Alarm Output"}, {36, "Sound Detection"}, {37, "Human Detection"},
    {38, "Vehicle Detection"}, {39, "Plate Allow List"}, {40, "Plate Block List"}, {41, "Face Match"},
    {42, "Heat Map"}, {43, "Queue Length"}, {44, "Regional People Counting"},
    // Operations on the device itself
    {101, "Local Login"}, {102, "Local Logout"}, {103, "Local Configuration"}, {104, "Local Playback"},
    {105, "Local Backup"}, {106, "Local PTZ Control"}, {107, "Local Record Start"},
    {108, "Local Record Stop"}, {109, "Local Disk Format"}, {110, "Local Disk Initialisation"},
    {111, "Local Camera Add"}, {112, "Local Camera Delete"}, {113, "Local Upgrade"},
    {114, "Local Restart"}, {115, "Local Shutdown"}, {116, "Local Restore Defaults"},
    {117, "Local Import Configuration"}, {118, "Local Export Configuration"}, {119, "Local Time Change"},
    {120, "Local User Add"}, {121, "Local User Delete"}, {122, "Local User Change"},
    {123, "Local Snapshot"}, {124, "Local Manual Alarm"}, {125, "Local Alarm Clear"},
    {126, "Local Network Change"}, {127, "Local Record Schedule Change"}, {128, "Local Disk Change"},
    {129, "Local Channel Change"}, {130, "Local Event Change"}, {131, "Scheduled Restart"},
    {132, "Automatic Maintenance"}, {133, "Camera Online"}, {134, "Camera Offline"},
    {135, "Camera Upgrade"}, {136, "Camera Password Change"}, {137, "Cloud Access Change"},
    {138, "Test Mail"}, {139, "Packet Capture"}, {140, "Diagnosis Export"}, {141, "Wizard Change"},
    {142, "Account Locked"}, {143, "Local Audio Change"},
    // Operations through the web interface
    {200, "Remote Restart"}, {201, "Remote Login"}, {202, "Remote Logout"}, {203, "Remote Upgrade"},
    {204, "Remote Configuration"}, {205, "Remote Live View"}, {206, "Remote PTZ Control"},
    {207, "Remote Disk Format"}, {208, "Remote Stream Stop"}, {209, "Remote Playback"},
    {210, "Remote Camera Add"}, {211, "Remote Camera Delete"}, {212, "Remote Camera Change"},
    {213, "Remote Export Configuration"}, {214, "Remote Import Configuration"},
    {215, "Remote Restore Defaults"}, {216, "Remote Shutdown"}, {217, "Remote Picture Change"},
    {218, "Remote Talk"}, {219, "Remote Network Disk Add"}, {220, "Remote Network Disk Delete"},
    {221, "Remote Network Disk Change"}, {222, "Remote Record Start"}, {223, "Remote Record Stop"},
    {224, "Remote Disk Remove"}, {225, "Remote Time Change"},
    // Exceptions
    {400, "Disk Full"}, {401, "Disk Error"}, {402, "No Disk"}, {403, "Network Disconnected"},
    {404, "IP Conflict"}, {405, "Illegal Access"}, {406, "Record Failed"}, {407, "Disk Offline"},
    {408, "Video Standard Mismatch"}, {409, "RAID Degraded"}, {410, "Camera Offline"},
    {411, "Disk Temperature"}, {412, "Fan Failure"}, {413, "Power Failure"},
    // Information
    {500, "System Start"}, {501, "System Shutdown"}, {502, "Disk Information"},
    {503, "Network Information"}, {504, "Record Start"}, {505, "Record Stop"}, {506, "Alarm Output"},
    {507, "Disk S.M.A.R.T."}, {508, "Disk Sleep"}, {509, "Disk Wake-up"}, {510, "Reserved"},
    {511, "Camera Connected"}, {512, "Camera Disconnected"}, {513, "Backup Start"},
    {514, "Backup End"}, {515, "Upgrade Start"}, {516, "Upgrade End"}, {517, "Time Synchronised"},
    {518, "Cloud Connected"}, {519, "Cloud Disconnected"},
    // Debug
    {600, "Daemon Debug"}, {601, "Storage Debug"}, {602, "Network Debug"}, {603, "Stream Debug"},
    // Parameters
    {900, "All"}, {901, "Camera Add"}, {902, "Camera Delete"}, {903, "Camera Settings"},
    {904, "PTZ Settings"}, {905, "Record Schedule"}, {906, "Record Settings"},
    {907, "Record Parameters"}, {908, "Video Loss"}, {909, "Motion Detection"},
    {910, "Alarm Output"}, {911, "Alarm Input"}, {912, "Exception"}, {913, "General Settings"},
    {914, "Network"}, {915, "PPPoE"}, {916, "DDNS"}, {917, "E-mail"}, {918, "Ports"}, {919, "Disk"},
    {920, "Holidays"}, {921, "User Add"}, {922, "User Delete"}, {923, "Privacy Mask"},
    {924, "Snapshot"}, {925, "Audio File"}, {930, "Login Lock"},
};

// Partial on purpose: an id left out here, such as 14, is answered with the English text by
// trans_get_value.
const TransText kGerman[] = {
    {1, "Alle"}, {2, "Ereignis"}, {3, "Bedienung"}, {4, "Information"}, {5, "Ausnahme"}, {6, "Fehlersuche"},
    {10, "Alle"}, {11, "Bewegungserkennung"}, {12, "Alarmeingang"}, {13, "Videoverlust"},
    {200, "Fernneustart"}, {201, "Fernanmeldung"}, {202, "Fernabmeldung"}, {203, "Fernaktualisierung"},
    {204, "Fernkonfiguration"}, {213, "Konfiguration exportiert"}, {214, "Konfiguration importiert"},
    {215, "Werkseinstellungen"}, {400, "Festplatte voll"}, {401, "Festplattenfehler"},
    {402, "Keine Festplatte"}, {403, "Netzwerk getrennt"},
    {900, "Alle"}, {909, "Bewegungserkennung"}, {913, "Allgemeine Einstellungen"}, {914, "Netzwerk"},
    {917, "E-Mail"}, {919, "Festplatte"}, {920, "Feiertage"},
};

// Accented letters are written as UTF-8 byte escapes. A hex escape takes in every hex digit that
// follows, so a literal is split where the next letter is a to f: "D\xC3\xA9" "bogage" keeps the b
// out of the escape. New texts need the same split.
const TransText kFrench[] = {
    {1, "Tous"}, {2, "\xC3\x89v\xC3\xA9nement"}, {3, "Op\xC3\xA9ration"}, {4, "Information"},
    {5, "Exception"}, {6, "D\xC3\xA9" "bogage"},
    {10, "Tous"}, {11, "D\xC3\xA9tection de mouvement"}, {12, "Entr\xC3\xA9" "e d'alarme"},
    {13, "Perte vid\xC3\xA9o"},
    {200, "Red\xC3\xA9marrage \xC3\xA0 distance"}, {201, "Connexion \xC3\xA0 distance"},
    {202, "D\xC3\xA9" "connexion \xC3\xA0 distance"}, {203, "Mise \xC3\xA0 jour \xC3\xA0 distance"},
    {204, "Configuration \xC3\xA0 distance"}, {400, "Disque plein"}, {401, "Erreur de disque"},
    {402, "Aucun disque"}, {403, "R\xC3\xA9seau d\xC3\xA9" "connect\xC3\xA9"},
    {900, "Tous"}, {909, "D\xC3\xA9tection de mouvement"}, {914, "R\xC3\xA9seau"}, {919, "Disque"},
};

// Ties a two-letter code to its table. The code must be lower case, because trans_init lowers the
// request before comparing the two exactly.
struct Language {
    const char *code;
    const TransText *texts;
    size_t count;
};

// The row count comes from sizeof, so it follows the table when rows are added. This works only
// with a real array, not with a pointer.
#define LANG(code, table) {code, table, sizeof(table) / sizeof((table)[0])}
// English must stay first: trans_init, trans_get_value and trans_deinit all take element 0 as the
// default and the fallback. A further language needs only its table and a row here, provided its
// code has two letters.
const Language kLanguages[] = {
    LANG("en", kEnglish),
    LANG("de", kGerman),
    LANG("fr", kFrench),
};
#undef LANG

// The one piece of changing state in the translation code, shared by the whole process. It points
// into kLanguages at all times and is never null, so it is used without a check.
const Language *g_current = &kLanguages[0];

// Gives null for an id the table lacks, which trans_get_value takes as the signal to try English.
const char *find(const Language &lang, int id)
{
    // A plain scan from the start, so the cost grows with the table; there is no sorting rule to
    // keep when editing the rows.
    for (size_t i = 0; i < lang.count; ++i)
        if (lang.texts[i].id == id)
            return lang.texts[i].text;
    return nullptr;
}

// Length of at most `room` bytes of text that ends on a UTF-8 character boundary.
size_t cut_at_boundary(const char *text, size_t room)
{
    size_t n = strlen(text);
    if (n <= room)
        return n;
    // text[n] is the first byte that would be dropped. While it is a continuation byte (10xxxxxx)
    // the cut would fall inside a character, so n moves back to that character's first byte. With
    // "\xC3\x89v\xC3\xA9nement" and room 4, text[4] is 0xA9, so n becomes 3 and the whole two-byte
    // letter is left out.
    n = room;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace

int trans_init(const char *lang)
{
    // The reset comes first, so every early return and every unmatched code leaves English
    // current, whatever was prepared before.
    g_current = &kLanguages[0];
    if (!lang)
        return 0;
    // Two letters and a NUL. A shorter input leaves zeros behind it, so "d" or "" is still a valid
    // string and simply matches no language.
    char code[3] = {0, 0, 0};
    // tolower is defined only for unsigned char values and EOF, hence the cast for bytes above
    // 127.
    for (int i = 0; i < 2 && lang[i]; ++i)
        code[i] = static_cast<char>(tolower(static_cast<unsigned char>(lang[i])));
    // Tested left to right, so no byte past the terminator is read. "de-DE" and "de_AT" pass on to
    // the search as "de", while "deu" stops here and stays English.
    if (lang[0] && lang[1] && lang[2] && lang[2] != '-' && lang[2] != '_')
        return 0; // a longer word is not a code we know
    for (const Language &l : kLanguages)
        if (strcmp(l.code, code) == 0)
            g_current = &l;
    return 0;
}

// Looks the id up in the current language, then in English, and copies as much as fits. A cut text
// still returns 0, so the caller cannot tell it from a complete one.
int trans_get_value(int id, char *buf, int size)
{
    // The size must be positive before 1 is taken from it below; as a size_t, 0 - 1 would become a
    // huge room.
    if (!buf || size <= 0)
        return -1;
    // Emptied before the lookup, so an unknown id leaves "" and not the buffer's earlier content.
    buf[0] = '\0';
    const char *text = find(*g_current, id);
    // With English current the second search would only scan the same table again.
    if (!text && g_current != &kLanguages[0])
        text = find(kLanguages[0], id);
    if (!text)
        return -1;
    // One byte is kept back for the NUL. With size 1 the room is 0, and the result is "" with a
    // return of 0.
    size_t n = cut_at_boundary(text, static_cast<size_t>(size) - 1);
    memcpy(buf, text, n);
    buf[n] = '\0';
    return 0;
}

void trans_deinit(void)
{
    g_current = &kLanguages[0];
}

// The pointer refers to a string literal: it stays valid after a later trans_init but keeps naming
// the old language, and it must not be freed.
const char *trans_current_language(void)
{
    return g_current->code;
}
