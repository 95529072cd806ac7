#!/usr/bin/env bash
# Batch editing with KUV against the tools a user would pick instead, side
# by side in one run, on the same generated ~100 MB text file.
#
#   bench/run.sh [--runs N] [--dir DIR] [--only "W1 W3"] [--lines N] [--no-build]
#                [--before KUV] [--search-mb N]
#
#   W1  replace every "needle" by "pin" and write the file back
#   W2  search the whole file for a word that does not occur
#   W3  load the file and write it back unchanged
#   W4  start up and exit with no file
#   W5  type the whole file out (HT) into a file and into a pipe
#   W6  type every line holding "needle" (a grep) into a file
#   W7  copy the file through with a form feed every 60 lines, and every 19,420
#   W8  search the file for a letter then "quartzipan" (absent)
#   W9  search the file for any character then "quartzipan" (absent)
#   W10 10 MB of lines of dashes: 60 dashes then X (once, at the end)
#   W11 10 MB of indented code: 16 spaces then a word (once, at the end)
#       (--search-mb N makes these files N MB instead)
#   W12 the dash lines again: 100 dashes, longer than any line but the last
#   W13 edit at both ends in turn: J I then ZJ I, 10,000 times (and
#       100,000 times, where a step's cost stands out of the noise)
#   W14 for every "needle", note a hit at the end of the buffer (and back);
#       beside it the same hits gathered in a Q-register and put at the end
#       once. Both show their cost above loading the file (the "load only" row)
#
# --before KUV adds W1-W3 and W5-W12 rows (and the load-only rows of W10-W12)
# for another kuv binary (an older build), so that before and after are
# measured side by side in one run.
#
# Every command first runs once and its result is checked; then hyperfine
# takes the median wall time of N runs (each in-place edit on a fresh copy
# of the data, with the disk synced before it), and /usr/bin/time -v one
# more run's peak memory. The table goes to standard output and to
# DIR/results.md. DIR must be on a real disk: KUV syncs what it writes.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=5
DIR=${KUV_BENCH_DIR:-${TMPDIR:-/tmp}/kuv-bench}
ONLY="W1 W2 W3 W4 W5 W6 W7 W8 W9 W10 W11 W12 W13 W14"
BEFORE=""
SEARCH_MB=10
LINES=2000000
BUILD=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) RUNS=$2; shift 2 ;;
    --dir) DIR=$2; shift 2 ;;
    --only) ONLY=$2; shift 2 ;;
    --lines) LINES=$2; shift 2 ;;
    --no-build) BUILD=0; shift ;;
    --before) BEFORE=$2; shift 2 ;;
    --search-mb) SEARCH_MB=$2; shift 2 ;;
    -h|--help) sed -n '2,35p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed (apt-get install hyperfine time)" >&2; exit 1; }
done
AWK=""
for a in mawk gawk; do command -v $a >/dev/null && { AWK=$a; break; }; done

BIN=$ROOT/build-bench
if [[ $BUILD == 1 ]]; then
  cmake -S "$ROOT" -B "$BIN" -DCMAKE_BUILD_TYPE=Release -DKUV_BENCH=ON -DKUV_TESTS=OFF >/dev/null
  cmake --build "$BIN" -j4 --target kuv kuv_make_text kuv_overhead_bench >/dev/null
fi
KUV=$BIN/kuv
[[ -x $KUV ]] || { echo "run.sh: $KUV was not built" >&2; exit 1; }

mkdir -p "$DIR"
cd "$DIR"
"$BIN/kuv_make_text" data.txt "$LINES" >/dev/null
SIZE=$(stat -c %s data.txt)
NEEDLES=$(grep -o needle data.txt | wc -l)
ESC=$'\e'

# The workloads as macro files. 1^X makes every search exact, as the
# peers' are; the variants without it fold case, KUV's default.
printf '1^XEBwork.txt%sY<:FSneedle%spin%s;>EX%s%s' "$ESC" "$ESC" "$ESC" "$ESC" "$ESC" >w1_exact.kuv
printf 'EBwork.txt%sY<:FSneedle%spin%s;>EX%s%s' "$ESC" "$ESC" "$ESC" "$ESC" "$ESC" >w1_fold.kuv
printf '1^XERdata.txt%sY:Squartzipan%s=EX%s%s' "$ESC" "$ESC" "$ESC" "$ESC" >w2_exact.kuv
printf 'ERdata.txt%sY:Squartzipan%s=EX%s%s' "$ESC" "$ESC" "$ESC" "$ESC" >w2_fold.kuv
printf 'EBwork.txt%sEX%s%s' "$ESC" "$ESC" "$ESC" >w3.kuv
printf 'ERdata.txt%sYHTEX%s%s' "$ESC" "$ESC" "$ESC" >w5.kuv
printf '1^XERdata.txt%sY<:Sneedle%s;0LT L>EX%s%s' "$ESC" "$ESC" "$ESC" "$ESC" >w6_exact.kuv
printf 'ERdata.txt%sY<:Sneedle%s;0LT L>EX%s%s' "$ESC" "$ESC" "$ESC" "$ESC" >w6_fold.kuv
printf 'ERpages60.txt%sEWcopy.txt%sEX%s%s' "$ESC" "$ESC" "$ESC" "$ESC" >w7_small.kuv
printf 'ERpages103.txt%sEWcopy.txt%sEX%s%s' "$ESC" "$ESC" "$ESC" "$ESC" >w7_large.kuv
# W13 and W14 type what their checks compare: Z, and the text at both ends.
STEPS13=10000
printf 'ERdata.txt%sYZ=EX%s%s' "$ESC" "$ESC" "$ESC" >load_only.kuv
for steps in "$STEPS13" "$((STEPS13 * 10))"; do
  printf 'ERdata.txt%sY%d<JIa%sZJIb%s>Z=0,3TZ-3,ZTEX%s%s' "$ESC" "$steps" "$ESC" "$ESC" "$ESC" "$ESC" >"w13_$steps.kuv"
done
printf 'ERdata.txt%sY<:Sneedle%s;.UAZJIhit,%sQAJ>Z=Z-8,ZTEX%s%s' "$ESC" "$ESC" "$ESC" "$ESC" "$ESC" >w14_end.kuv
printf 'ERdata.txt%sY<:Sneedle%s;:@^UA/hit,/>ZJGAZ=Z-8,ZTEX%s%s' "$ESC" "$ESC" "$ESC" "$ESC" >w14_register.kuv
# Not timed: counts the needles, to show that the searches really search.
printf 'ERdata.txt%sY0U1<:Sneedle%s;%%1%s>Q1=EX%s%s' "$ESC" "$ESC" "$ESC" "$ESC" "$ESC" >count.kuv

# The searches that begin with a class or repeat one character. Each file
# but data.txt holds its string once, in its last line; KUV types where the
# match ends, which must be grep's offset of it plus its length.
CE=$'\005' CX=$'\030'
DASHES60=$(printf -- '-%.0s' $(seq 60))
DASHES100=$(printf -- '-%.0s' $(seq 100))
SPACES16=$(printf ' %.0s' $(seq 16))
# Lines of 79 dashes, SEARCH_MB MB.
"${AWK:-awk}" -v line="${DASHES60}-------------------" -v n=$((SEARCH_MB * 13107)) \
  'BEGIN { for (i = 0; i < n; i++) print line }' >dashes.txt
printf '%sX\n' "$DASHES100" >>dashes.txt
# The words as statements indented by 0 to 24 spaces in blocks, SEARCH_MB MB.
"${AWK:-awk}" -v n=$((SEARCH_MB * 31000)) 'BEGIN { pad = "                        " }
  { d = int((NR % 42) / 6); printf "%s%s(%s, %s);\n", substr(pad, 1, 4 * d), $1, $2, $3
    if (NR >= n) exit }' data.txt data.txt data.txt data.txt >code.txt
printf '%squartzipan();\n' "$SPACES16" >>code.txt
search_macro() {  # file, search mode (1 exact, 0 folding), string: types the pointer after it, or 0
  printf '%s^XER%s%sY:S%s%s"S.=|0='"'"'EX%s%s' "$2" "$1" "$ESC" "$3" "$ESC" "$ESC" "$ESC"
}
for mode in 1 0; do
  name=$([[ $mode == 1 ]] && echo exact || echo fold)
  search_macro data.txt $mode "${CE}Aquartzipan" >w8_$name.kuv
  search_macro data.txt $mode "${CX}quartzipan" >w9_$name.kuv
  search_macro dashes.txt $mode "${DASHES60}X" >w10_$name.kuv
  search_macro code.txt $mode "${SPACES16}quartzipan" >w11_$name.kuv
  search_macro dashes.txt $mode "$DASHES100" >w12_$name.kuv
done
# What the searches of the 10 MB files cannot go below: start, read, exit.
printf 'ERdashes.txt%sYEX%s%s' "$ESC" "$ESC" "$ESC" >load_dashes.kuv
printf 'ERcode.txt%sYEX%s%s' "$ESC" "$ESC" "$ESC" >load_code.kuv
match_end() {  # file, fixed string: the offset after its first occurrence
  echo $(( $(grep -b -o -F -m1 -- "$2" "$1" | head -1 | cut -d: -f1) + ${#2} ))
}
declare -A EXPECT WSIZE
EXPECT[W8]=0 EXPECT[W9]=0
EXPECT[W10]=$(match_end dashes.txt "${DASHES60}X")
EXPECT[W11]=$(match_end code.txt "${SPACES16}quartzipan")
EXPECT[W12]=$(match_end dashes.txt "$DASHES100")
WSIZE[W10]=$(stat -c %s dashes.txt) WSIZE[W11]=$(stat -c %s code.txt) WSIZE[W12]=${WSIZE[W10]}

# kuv @ FILE runs a macro file; a build without the command-line macro
# gets the same commands on standard input.
printf 'EWprobe.out%sIok%sEX%s%s' "$ESC" "$ESC" "$ESC" "$ESC" >probe.kuv
rm -f probe.out
"$KUV" @ probe.kuv </dev/null >/dev/null 2>&1 || true
if [[ -f probe.out && $(cat probe.out) == ok ]]; then
  DRIVE="kuv @ FILE.kuv"
  kuv_macro() { echo "${2:-$KUV} @ $1"; }
else
  DRIVE="kuv < FILE.kuv (no command-line macro in this build)"
  kuv_macro() { echo "${2:-$KUV} < $1"; }
fi
rm -f probe.out probe.kuv

FRESH='cp data.txt work.txt && rm -f work.txt.bak && sync'
sed 's/needle/pin/g' data.txt >expect_w1.txt
grep needle data.txt >expect_w6.txt
# The same lines as pages of 60 lines (33,334 pages) and of 19,420 (103).
if [[ " $ONLY " == *" W7 "* ]]; then
  "${AWK:-awk}" 'NR % 60 == 0 { printf "%s\n\f", $0; next } { print }' data.txt >pages60.txt
  "${AWK:-awk}" 'NR % 19420 == 0 { printf "%s\n\f", $0; next } { print }' data.txt >pages103.txt
fi

# Entries: workload|name|prepare|command. KUV's entries come first.
ENTRIES=()
add() { ENTRIES+=("$1|$2|$3|$4"); }
add W1 "kuv (exact)" "$FRESH" "$(kuv_macro w1_exact.kuv)"
add W1 "kuv (folding)" "$FRESH" "$(kuv_macro w1_fold.kuv)"
add W1 "sed -i" "$FRESH" "sed -i 's/needle/pin/g' work.txt"
add W1 "perl -pi" "$FRESH" "perl -pi -e 's/needle/pin/g' work.txt"
add W1 "perl -0777 -pi" "$FRESH" "perl -0777 -pi -e 's/needle/pin/g' work.txt"
add W1 "ed" "$FRESH" "printf ',s/needle/pin/g\\nw\\nq\\n' | ed -s work.txt"
add W1 "vim -es" "$FRESH" "vim -es -u NONE -i NONE -N '+%s/needle/pin/g' '+wq' work.txt"
add W2 "kuv (exact)" "" "$(kuv_macro w2_exact.kuv)"
add W2 "kuv (folding)" "" "$(kuv_macro w2_fold.kuv)"
add W2 "grep -c" "" "grep -c quartzipan data.txt"
add W2 "sed -n" "" "sed -n '/quartzipan/p' data.txt"
add W2 "perl" "" "perl -ne 'print if /quartzipan/' data.txt"
[[ -n $AWK ]] && add W2 "$AWK" "" "$AWK '/quartzipan/' data.txt"
add W3 "kuv" "$FRESH" "$(kuv_macro w3.kuv)"
[[ -n $BEFORE ]] && add W3 "before: kuv" "$FRESH" "$(kuv_macro w3.kuv "$BEFORE")"
add W3 "cp + sync (floor)" "$FRESH" "cp data.txt copy.txt && sync copy.txt"
add W3 "cp (floor)" "$FRESH" "cp data.txt copy.txt"
add W3 "cat (floor)" "$FRESH" "cat data.txt >copy.txt"
add W3 "perl -pi -e ''" "$FRESH" "perl -pi -e '' work.txt"
add W4 "kuv" "" "printf 'EX\\033\\033' | $KUV"
add W13 "kuv load only" "" "$(kuv_macro load_only.kuv)"
add W13 "kuv J I ZJ I" "" "$(kuv_macro "w13_$STEPS13.kuv")"
add W13 "kuv J I ZJ I x10" "" "$(kuv_macro "w13_$((STEPS13 * 10)).kuv")"
add W14 "kuv load only" "" "$(kuv_macro load_only.kuv)"
add W14 "kuv hits at the end" "" "$(kuv_macro w14_end.kuv)"
add W14 "kuv hits in a register" "" "$(kuv_macro w14_register.kuv)"
add W4 "ed -s" "" "printf 'q\\n' | ed -s"
# W5-W7 also for the build named by --before, as "before: kuv ...".
for bin in "$KUV" ${BEFORE:+"$BEFORE"}; do
  tag=""
  [[ $bin == "$KUV" ]] || tag="before: "
  add W5 "${tag}kuv HT >file" "" "$(kuv_macro w5.kuv "$bin") >typed.txt"
  add W5 "${tag}kuv HT into a pipe (wc -c)" "" "$(kuv_macro w5.kuv "$bin") | wc -c >typed.count"
  add W6 "${tag}kuv (exact)" "" "$(kuv_macro w6_exact.kuv "$bin") >found.txt"
  add W6 "${tag}kuv (folding)" "" "$(kuv_macro w6_fold.kuv "$bin") >found.txt"
  add W7 "${tag}kuv 33334 pages" "rm -f copy.txt" "$(kuv_macro w7_small.kuv "$bin")"
  add W7 "${tag}kuv 103 pages" "rm -f copy.txt" "$(kuv_macro w7_large.kuv "$bin")"
done
add W5 "cat >file (copy_file_range)" "" "cat data.txt >typed.txt"
add W5 "dd bs=64K >file" "" "dd if=data.txt bs=64K status=none >typed.txt"
add W5 "cat into a pipe (wc -c)" "" "cat data.txt | wc -c >typed.count"
add W6 "grep" "" "grep needle data.txt >found.txt"
add W6 "sed -n" "" "sed -n '/needle/p' data.txt >found.txt"
add W7 "cat 33334 pages (floor)" "rm -f copy.txt" "cat pages60.txt >copy.txt"
add W7 "cp 33334 pages (floor)" "rm -f copy.txt" "cp pages60.txt copy.txt"
# W1, W2 and W8-W12 also for the build named by --before.
for bin in "$KUV" ${BEFORE:+"$BEFORE"}; do
  tag=""
  [[ $bin == "$KUV" ]] || tag="before: "
  for w in W8 W9 W10 W11 W12; do
    add $w "${tag}kuv (exact)" "" "$(kuv_macro ${w,,}_exact.kuv "$bin")"
    add $w "${tag}kuv (folding)" "" "$(kuv_macro ${w,,}_fold.kuv "$bin")"
  done
  if [[ -n $tag ]]; then
    add W1 "${tag}kuv (exact)" "$FRESH" "$(kuv_macro w1_exact.kuv "$bin")"
    add W1 "${tag}kuv (folding)" "$FRESH" "$(kuv_macro w1_fold.kuv "$bin")"
    add W2 "${tag}kuv (exact)" "" "$(kuv_macro w2_exact.kuv "$bin")"
    add W2 "${tag}kuv (folding)" "" "$(kuv_macro w2_fold.kuv "$bin")"
  fi
done
add W8 "grep -c" "" "grep -c '[[:alpha:]]quartzipan' data.txt"
add W9 "grep -c" "" "grep -c '.quartzipan' data.txt"
add W10 "grep -c -F" "" "grep -c -F -- '${DASHES60}X' dashes.txt"
add W11 "grep -c -F" "" "grep -c -F -- '${SPACES16}quartzipan' code.txt"
add W12 "grep -c -F" "" "grep -c -F -- '$DASHES100' dashes.txt"
add W10 "load only (kuv's floor)" "" "$(kuv_macro load_dashes.kuv)"
add W11 "load only (kuv's floor)" "" "$(kuv_macro load_code.kuv)"
add W12 "load only (kuv's floor)" "" "$(kuv_macro load_dashes.kuv)"
if [[ -n $BEFORE ]]; then
  add W10 "before: load only" "" "$(kuv_macro load_dashes.kuv "$BEFORE")"
  add W11 "before: load only" "" "$(kuv_macro load_code.kuv "$BEFORE")"
  add W12 "before: load only" "" "$(kuv_macro load_dashes.kuv "$BEFORE")"
fi

selected() { [[ " $ONLY " == *" $1 "* ]]; }

# Runs every command once and checks what it did; a wrong result stops the run.
check() {
  local w=$1 name=$2 prepare=$3 cmd=$4 out
  [[ -n $prepare ]] && bash -c "$prepare"
  out=$(bash -c "$cmd" </dev/null 2>&1) || { [[ $w == W2 || $w == W[89] || $w == W1[012] ]] || { echo "check: $name ($w) failed: $out" >&2; exit 1; }; }
  case $w in
    W1) cmp -s work.txt expect_w1.txt || { echo "check: $name (W1) wrote a wrong file" >&2; exit 1; } ;;
    W2) [[ $name != kuv* ]] || printf '%s\n' "$out" | tr -d '\r' | grep -qx 0 ||
          { echo "check: $name (W2) typed \"$out\"" >&2; exit 1; } ;;
    W8|W9|W10|W11|W12) [[ $name != *"kuv ("* ]] || printf '%s\n' "$out" | tr -d '\r' | grep -qx "${EXPECT[$w]}" ||
          { echo "check: $name ($w) typed \"$out\", not ${EXPECT[$w]}" >&2; exit 1; } ;;
    W13|W14)
      out=$(printf '%s' "$out" | tr -d '\r')
      case $name in
        *"load only") want="$SIZE" ;;
        *"J I ZJ I") want="$((SIZE + 2 * STEPS13))"$'\n'"aaabbb" ;;
        *"J I ZJ I x10") want="$((SIZE + 20 * STEPS13))"$'\n'"aaabbb" ;;
        *) want="$((SIZE + 4 * NEEDLES))"$'\n'"hit,hit," ;;
      esac
      [[ $out == "$want" ]] || { echo "check: $name ($w) typed \"$out\", not \"$want\"" >&2; exit 1; } ;;
    W3) if [[ $cmd == *copy.txt* ]]; then cmp -s copy.txt data.txt; else cmp -s work.txt data.txt; fi ||
          { echo "check: $name (W3) changed the file" >&2; exit 1; } ;;
    # KUV's exit ends the terminal line: its typed output has "\r\n" more.
    W5) local tail=""
        [[ $name == *kuv* ]] && tail=$'\r\n'
        if [[ $cmd == *"wc -c"* ]]; then
          [[ $(cat typed.count) == $((SIZE + ${#tail})) ]]
        else
          cmp -s typed.txt <(cat data.txt; printf '%s' "$tail")
        fi || { echo "check: $name (W5) typed something else" >&2; exit 1; } ;;
    W6) local tail=""
        [[ $name == *kuv* ]] && tail=$'\r\n'
        cmp -s found.txt <(cat expect_w6.txt; printf '%s' "$tail") ||
          { echo "check: $name (W6) found other lines" >&2; exit 1; } ;;
    W7) local from=pages60.txt
        [[ $name == *103* ]] && from=pages103.txt
        cmp -s copy.txt "$from" || { echo "check: $name (W7) changed the file" >&2; exit 1; } ;;
  esac
}

if selected W2; then
  counted=$(bash -c "$(kuv_macro count.kuv)" </dev/null 2>&1 | tr -d '\r' | grep -E '^[0-9]+$' | tail -1)
  [[ $counted == "$NEEDLES" ]] || { echo "check: kuv counted $counted needles, grep $NEEDLES" >&2; exit 1; }
fi

for e in "${ENTRIES[@]}"; do
  IFS='|' read -r w name prepare cmd <<<"$e"
  selected "$w" && check "$w" "$name" "$prepare" "$cmd"
done

rm -f ./*.csv ./*.mem
for w in $ONLY; do
  selected $w || continue
  args=()
  for e in "${ENTRIES[@]}"; do
    IFS='|' read -r ew name prepare cmd <<<"$e"
    [[ $ew == "$w" ]] || continue
    args+=(-n "$name" --prepare "${prepare:-true}" "$cmd")
    # Peak memory of one more run.
    [[ -n $prepare ]] && bash -c "$prepare"
    /usr/bin/time -f '%M' -o mem.tmp bash -c "exec $cmd" </dev/null >/dev/null 2>&1 || true
    printf '%s|%s|%s\n' "$w" "$name" "$(tail -1 mem.tmp)" >>peak.mem
  done
  # A start-up takes a millisecond or two: many more runs steady its median.
  warm=1 runs=$RUNS
  [[ $w == W4 ]] && warm=20 runs=$((RUNS * 40))
  # W13 and W14 are differences of short runs: more runs steady them too.
  [[ $w == W13 || $w == W14 ]] && warm=3 runs=$((RUNS * 4))
  hyperfine -i --style basic --warmup "$warm" --runs "$runs" --export-csv "$w.csv" "${args[@]}" >/dev/null 2>>hyperfine.log
done
rm -f mem.tmp

{
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -sr)"
  echo
  echo "data: $SIZE bytes, $LINES lines, \"needle\" $NEEDLES times; median of $RUNS runs; KUV driven as $DRIVE"
  echo
  for w in W1 W2 W3 W4 W5 W6 W7 W8 W9 W10 W11 W12 W13 W14; do
    [[ -f $w.csv ]] || continue
    "${AWK:-awk}" -F, -v w="$w" -v size="${WSIZE[$w]:-$SIZE}" -f "$ROOT/bench/table.awk" peak.mem "$w.csv"
  done
  # The cost above loading the file, from the medians of one run.
  median() { "${AWK:-awk}" -F, -v n="$2" '$1 == n { print $4 }' "$1.csv"; }
  if [[ -f W13.csv || -f W14.csv ]]; then
    echo "### Edits at two distant places: the cost above loading the file"
    echo
    echo "| what | figure | goal |"
    echo "|---|--:|--:|"
    if [[ -f W13.csv ]]; then
      "${AWK:-awk}" -v load="$(median W13 'kuv load only')" -v loop="$(median W13 'kuv J I ZJ I')" \
        -v loop10="$(median W13 'kuv J I ZJ I x10')" -v steps="$STEPS13" \
        'BEGIN { printf "| W13: J I ZJ I, one step of %d | %.2f µs | ≤ 100 µs |\n", steps, (loop - load) / steps * 1e6
                 printf "| W13: J I ZJ I, one step of %d | %.2f µs | ≤ 100 µs |\n", steps * 10, (loop10 - load) / steps / 10 * 1e6 }'
    fi
    if [[ -f W14.csv ]]; then
      "${AWK:-awk}" -v load="$(median W14 'kuv load only')" -v end="$(median W14 'kuv hits at the end')" \
        -v reg="$(median W14 'kuv hits in a register')" -v hits="$NEEDLES" \
        'BEGIN { printf "| W14: %d hits at the end, above loading | %.3f s | |\n", hits, end - load
                 printf "| W14: %d hits in a register, above loading | %.3f s | |\n", hits, reg - load
                 printf "| W14: at the end ÷ in a register | %.2f | ≤ 2 |\n", (end - load) / (reg - load) }'
    fi
    echo
  fi
  if selected W1; then
    echo "### The interpreter's own cost (in one process, best of 5)"
    echo
    echo "| what | s |"
    echo "|---|--:|"
    "$BIN/kuv_overhead_bench" data.txt
    echo
  fi
} | tee results.md
