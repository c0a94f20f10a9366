// The translation layer: display texts of the device log's types and parameters, by numeric id,
// in the interface's languages. The tables are compiled in; nothing is read from disk, so
// preparing a language costs a lookup and nothing else.
//
// Ids: main types by their translation id (1 all, 2 event, 3 operation, 4 information,
// 5 exception, 6 debug); sub types by their own number (10 "all", 11..44 events, 101..143 and
// 200..225 operations, 400..413 exceptions, 500..519 information, 600..603 debug); parameters by
// their own number (900..925, 930).
#pragma once
#include <cstddef>

// Prepares the texts of a language code ("en", "en-US", "de-DE"...; the part before '-' or '_'
// decides, case-insensitively). An unknown, empty or null code prepares English. Always 0.
int trans_init(const char *lang);

// Writes the text of an id into buf (at most size - 1 bytes, always terminated; a text is cut
// only at a character boundary). A text the prepared language lacks comes from English.
// 0, or -1 (buf "") for an id without a text, a null buffer or size <= 0. Without trans_init
// the texts are English.
int trans_get_value(int id, char *buf, int size);

// Releases the prepared language (English again).
void trans_deinit(void);

// The language prepared now, as its two-letter code ("en", "de", "fr").
const char *trans_current_language(void);
