#!/usr/bin/env bash
# Builds the multipart fuzz target with clang and runs it.
# Usage: bench/fuzz_multipart.sh [seconds, default 300] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-300}
shift || true
build=build-fuzz
CXX=clang++-14 CC=clang-14 cmake -S . -B "$build" -DNVR_FUZZ=ON -DNVR_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_multipart -j2
corpus="$build/fuzz_multipart_corpus"
mkdir -p "$corpus"
# Seeds: boundary length, boundary, block size, body.
seed() { printf '%b' "$2" >"$corpus/$1"; }
seed plain '\x01b\x03--b\r\nContent-Disposition: form-data; name="a"\r\n\r\nvalue\r\n--b\r\nContent-Disposition: form-data; name="file"; filename="C:\\\\x\\\\f.bin"\r\nContent-Type: application/octet-stream\r\n\r\n\r\n--c\r\r\n--b\r\n\x00\r\n--b--\r\n'
seed lookalike '\x05XyZzy\x01pre--XyZzy\r\nContent-Disposition: form-data; name="file"; filename="f"\r\n\r\n\r\n--XyZzz\r\n--XyZz\r\n--XyZzy--'
seed cut '\x02ab\x07--ab\r\nContent-Disposition: form-data; name="f"\r\n\r\nno end'
exec "$build/bin/fuzz_multipart" -max_total_time="$secs" -max_len=4096 -print_final_stats=1 "$@" "$corpus"
