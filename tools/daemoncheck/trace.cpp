// Message framing of the relayed streams: the header decoder is the message library's own.
#include "tools/daemoncheck/trace.h"

#include <algorithm>

#include "platform/zusocket.h"

bool WireParser::feed(const uint8_t *data, size_t len, bool to_daemon, double now_ms, std::vector<TraceMsg> *out)
{
    size_t at = 0;
    while (!broken_) {
        if (!in_payload_) {
            // Only the header stage stops when the input runs out. A message with an empty payload
            // whose header ends exactly at len must still go on below to be appended.
            if (at == len)
                break;
            size_t take = std::min(len - at, sizeof header_ - have_);
            std::copy(data + at, data + at + take, header_ + have_);
            have_ += take;
            at += take;
            if (have_ < sizeof header_)
                break;
            ZuMsgHeader head;
            if (zu_wire_decode_header(header_, &head) != 0) {
                broken_ = true;
                why_ = "a header with a wrong magic, length or size";
                break;
            }
            msg_ = TraceMsg();
            msg_.to_daemon = to_daemon;
            msg_.code = head.code;
            msg_.seq = head.seq;
            msg_.size = head.size;
            got_ = 0;
            // Cleared now so that the next header starts at byte 0 and pending() does not count
            // this header along with the payload.
            have_ = 0;
            in_payload_ = true;
        }
        size_t want = static_cast<size_t>(msg_.size) - got_;
        size_t take = std::min(len - at, want);
        // Keeps only what still fits in kTraceHeadBytes: with 10 bytes seen and 20 arriving, 6 are
        // kept; from 16 on, none. The rest is counted but not stored.
        size_t keep = std::min(take, kTraceHeadBytes - std::min(kTraceHeadBytes, got_));
        msg_.head.insert(msg_.head.end(), data + at, data + at + keep);
        got_ += take;
        at += take;
        if (got_ == static_cast<size_t>(msg_.size)) {
            msg_.at_ms = now_ms;
            out->push_back(msg_);
            in_payload_ = false;
        } else {
            break; // the rest of the payload is still to come
        }
    }
    return !broken_;
}
