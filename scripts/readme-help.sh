#!/usr/bin/env bash
# Keeps the README's command reference equal to the programs' own --help texts.
#
#   scripts/readme-help.sh [--check] [BIN_DIR]
#
# Every block of README.md that begins with a line "<!-- help: PROGRAM ARGS... -->" and ends
# with "<!-- end help -->" is replaced by the output of BIN_DIR/PROGRAM ARGS... in a text
# fence (BIN_DIR defaults to build/release). With --check nothing is written: the script
# shows the difference and exits 1 when a block differs from what the programs print now.
set -euo pipefail

check=0
if [[ "${1:-}" == "--check" ]]; then
    check=1
    shift
fi
if [[ "${1:-}" == "-h" || "${1:-}" == "--help" ]]; then
    sed -n '2,8s/^# \{0,1\}//p' "$0"
    exit 0
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/release}"
readme="$root/README.md"
for program in moxhost bundletool; do
    if [[ ! -x "$bin/$program" ]]; then
        echo "readme-help.sh: $bin/$program not found (build first, or name the folder)" >&2
        exit 2
    fi
done

generated="$(mktemp)"
trap 'rm -f "$generated"' EXIT
# Only moxhost and bundletool of the named folder run, with plain words as arguments.
awk -v bin="$bin" '
    /^<!-- help: .* -->$/ {
        print
        command = $0
        sub(/^<!-- help: /, "", command)
        sub(/ -->$/, "", command)
        if (command !~ /^(moxhost|bundletool)( [-a-z ]+)?$/) {
            print "readme-help.sh: not a help command: " command > "/dev/stderr"
            failed = 1
            next
        }
        print "```text"
        pipe = "\"" bin "/\"" command " 2>&1"
        while ((pipe | getline line) > 0) print line
        if (close(pipe) != 0) { print "readme-help.sh: failed: " command > "/dev/stderr"; failed = 1 }
        print "```"
        skipping = 1
        next
    }
    /^<!-- end help -->$/ { skipping = 0 }
    !skipping { print }
    END { exit failed }
' "$readme" >"$generated"

if ((check)); then
    if ! diff -u "$readme" "$generated"; then
        echo "README.md's command reference differs from the programs' --help:" \
             "run scripts/readme-help.sh $bin" >&2
        exit 1
    fi
else
    cp "$generated" "$readme"
fi
