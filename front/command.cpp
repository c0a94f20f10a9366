// The checks a command's row asks for before its handler runs. The channel check: the row names
// the request members that carry channels and the channel right they need. Every channel is read
// the way the handlers read it (an absent member is channel 0, a value that is no integer is
// refused here), so that the handler can never act on a channel this check did not see. Ranges
// come first, then rights (the account's, through the access hook); nothing is sent to the
// daemon before.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "front/command.h"

#include "core/json.h"
#include "front/access.h"

namespace {

constexpr int kChannels = 64;

bool is_channel(int64_t c) { return c >= 0 && c < kChannels; }

// A decimal channel 0..63 of one or two digits, nothing else (the query-text form).
bool text_channel(const char *text, int *chn)
{
    if (!text)
        return false;
    size_t n = strnlen(text, 3);
    if (n == 0 || n > 2)
        return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    if (!is_channel(v))
        return false;
    *chn = v;
    return true;
}

// Adds the channels one entry names to *named; false when the entry makes the request invalid.
bool read_ref(const NvrChannelRef &ref, json_object *req, const char *request, uint64_t *named)
{
    switch (ref.form) {
    case ChannelForm::None:
        return true;
    case ChannelForm::Text: {
        int chn = 0;
        if (!text_channel(request, &chn))
            return false;
        *named |= uint64_t{1} << chn;
        return true;
    }
    case ChannelForm::Member: {
        json_object *v = json_member(req, ref.member);
        if (v && !json_is_int(v))
            return false;
        int chn = v ? json_object_get_int(v) : 0;
        if (!is_channel(chn))
            return false;
        *named |= uint64_t{1} << chn;
        return true;
    }
    case ChannelForm::List: {
        json_object *v = json_member(req, ref.member);
        if (json_is_int(v)) {
            int chn = json_object_get_int(v);
            if (is_channel(chn))
                *named |= uint64_t{1} << chn;
            return true;
        }
        size_t n = json_array_len(v);
        for (size_t i = 0; i < n && i < static_cast<size_t>(kChannels); ++i) {
            json_object *e = json_array_at(v, i);
            if (!json_is_int(e))
                continue;
            int chn = json_object_get_int(e);
            if (is_channel(chn))
                *named |= uint64_t{1} << chn;
        }
        return true;
    }
    case ChannelForm::MaskBits:
        for (int k = 0; k < 2; ++k) {
            char key[32];
            snprintf(key, sizeof key, "%s%d", ref.member, k);
            json_object *v = json_member(req, key);
            if (!v)
                continue;
            if (!json_is_int(v))
                return false;
            uint64_t bits = static_cast<uint32_t>(json_object_get_int(v));
            *named |= bits << (32 * k);
        }
        return true;
    case ChannelForm::MaskText: {
        // The text as the handler copies it into its 65-byte field.
        char text[kChannels + 1];
        json_copy_string(json_member(req, ref.member), text, sizeof text);
        for (int i = 0; text[i]; ++i)
            if (text[i] == '1')
                *named |= uint64_t{1} << i;
        return true;
    }
    }
    return false;
}

void answer_invalid(ChannelInvalid form)
{
    if (form == ChannelInvalid::TextError)
        cgi_error_to_webserver(0);
    else if (form == ChannelInvalid::JsonError)
        cgi_error_to_webserver(1);
}

} // namespace

int cgi_check_command_channels(const NvrCommand *row, const char *request)
{
    if (!row || row->channel_right == kChannelNone)
        return 0;
    bool json = false;
    for (const NvrChannelRef &ref : row->channel_refs)
        json = json || (ref.form != ChannelForm::None && ref.form != ChannelForm::Text);
    JsonPtr req = json ? json_parse_text(request) : nullptr;
    uint64_t named = 0;
    bool valid = !json || req != nullptr;
    for (const NvrChannelRef &ref : row->channel_refs)
        valid = valid && read_ref(ref, req.get(), request, &named);
    if (!valid) {
        answer_invalid(row->channel_invalid);
        return -1;
    }
    for (int chn = 0; chn < kChannels; ++chn)
        if (((named >> chn) & 1u) && cgi_check_channel_access(row->channel_right, chn) != 0)
            return -1;
    return 0;
}
