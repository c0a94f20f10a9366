#!/bin/sh
# Read-only view of the simulated daemon's message log for the demo console (scripts/demo serves
# it at /demo/coresim-log on 127.0.0.1 only; the product never does). Without a query it answers
# the log's size; with "after=N" the whole lines written after byte N, as one JSON document:
#   {"size":S,"skipped":false,"lines":[{"code":3433,"size":0,"payload":""},...]}
# S is the offset to ask from next time. Long payloads are cut, and at most 1 MiB is read.
log="${NVR_ROOT:-}/var/log/coresim.jsonl"
limit=1048576

# Payloads may hold what commands sent to the daemon, secrets included: answer only pages that
# name this loopback server, so that no other site can reach it through a name it rebinds.
case "${HTTP_HOST:-}" in
  "127.0.0.1:${SERVER_PORT:-}" | "localhost:${SERVER_PORT:-}" | "[::1]:${SERVER_PORT:-}") ;;
  *)
    printf 'Status: 403 Forbidden\r\nContent-Type: text/plain\r\n\r\nFORBIDDEN\n'
    exit 0
    ;;
esac

after=
case "${QUERY_STRING:-}" in
  after=*) after=${QUERY_STRING#after=} ;;
esac
case "$after" in
  '' | *[!0-9]*) after= ;;
esac
[ ${#after} -le 15 ] || after=

# The end of the last whole line: a line still being written is left for the next call.
size=0
if [ -f "$log" ]; then
  size=$(stat -c %s "$log")
  if [ "$size" -gt 0 ] && [ "$(tail -c "+$((size))" "$log" | head -c 1 | od -An -tx1 | tr -d ' \n')" != 0a ]; then
    size=$((size - $(head -c "$size" "$log" | tail -n 1 | wc -c)))
  fi
fi

printf 'Content-Type: application/json\r\nCache-Control: no-store\r\n\r\n'
if [ -z "$after" ]; then
  printf '{"size":%s,"skipped":false,"lines":[]}\n' "$size"
  exit 0
fi
after=$((after + 0))
# A smaller log was started anew: read it from the start.
[ "$after" -le "$size" ] || after=0
skipped=false
if [ $((size - after)) -gt $limit ]; then
  after=$((size - limit))
  skipped=true
fi

chunk() { tail -c +$((after + 1)) "$log" | head -c $((size - after)); }
printf '{"size":%s,"skipped":%s,"lines":[' "$size" "$skipped"
if [ "$size" -gt "$after" ]; then
  chunk | { if [ "$skipped" = true ]; then sed 1d; else cat; fi; } |
    sed -e 's/\("payload":"[0-9a-f]\{512\}\)[0-9a-f]*"/\1..."/' -e '$!s/$/,/'
fi
printf ']}\n'
