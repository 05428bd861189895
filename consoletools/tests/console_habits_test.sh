#!/bin/bash
# The console programs as a shell user meets them, one item per run:
#   console_habits_test.sh ITEM BIN_FOLDER [WORKBENCHES]
# ITEM: help | missing | names | lists | streams | nothing-written | small
# WORKBENCHES: yes (default) when the build holds the windowed programs (telk95, telk-fits, Lumisift, Orbalin), no
# for a build without windows.
# Each item works in a scratch folder of its own and fails with a line naming what went wrong.
set -u
item=$1
bin=$(cd "$2" && pwd)
workbenches=${3:-yes}
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
# The programs run in work/; their standard streams go to io/, outside the folder that is watched for changes.
io=$scratch/io
mkdir "$io" "$scratch/work" && cd "$scratch/work" || exit 1
export LC_ALL=C
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A FITS image of 2x2 16-bit pixels; extra cards as arguments ("KEY     = value"). Made by the shell itself: a program
# start per file would cost more than the runs under test.
fits() {
  local out=$1 card header="" pad
  shift
  for card in "SIMPLE  =                    T" "BITPIX  =                   16" "NAXIS   =                    2" \
              "NAXIS1  =                    2" "NAXIS2  =                    2" "$@" END; do
    printf -v card '%-80s' "$card"
    header+=$card
  done
  printf -v pad '%*s' $(((${#header} + 2879) / 2880 * 2880 - ${#header})) ''
  { printf '%s' "$header$pad"; printf '\0\1\0\2\0\3\0\4'; printf '\0%.0s' {1..2872}; } >"$out"
}

# The folder as a listing with every file's bytes, to see that nothing was written. The shell lists the folder
# itself (in a subshell, so the glob options stay here); one sha256sum reads all files.
snapshot() (
  shopt -s dotglob globstar nullglob
  local entry files=()
  for entry in **; do
    if [ -f "$entry" ]; then files+=("$entry"); else echo "dir $entry"; fi
  done
  [ ${#files[@]} = 0 ] || sha256sum -- "${files[@]}"
)

# run NAME ARGS...: runs a program with stdin from /dev/null; sets $rc, $out, $err.
run() {
  local program=$1
  shift
  "$bin/$program" "$@" </dev/null >"$io/out.txt" 2>"$io/err.txt"
  rc=$?
  out=$(<"$io/out.txt")
  err=$(<"$io/err.txt")
}

# apart FUNCTION ITEM...: runs "FUNCTION ITEM" for all items at once, each in a copy of the current folder with
# streams of its own, then prints their lines in the items' order and counts their failures. $before stays the
# current folder's snapshot, which each copy must keep.
apart() {
  local function=$1 n=0 k item line finished
  shift
  for item in "$@"; do
    n=$((n + 1))
    cp -a . "$scratch/$function.$n" && mkdir "$io/$function.$n" || exit 1
    (cd "$scratch/$function.$n" && io=$io/$function.$n && { "$function" "$item"; echo "apart: done"; }) \
      >"$io/$function.$n.txt" 2>&1 &
  done
  wait
  for ((k = 1; k <= n; k++)); do
    finished=no
    while IFS= read -r line; do
      case $line in
        "apart: done") finished=yes ;;
        FAIL:*) echo "$line"; failures=$((failures + 1)) ;;
        *) echo "$line" ;;
      esac
    done <"$io/$function.$k.txt"
    [ $finished = yes ] || fail "${*:k:1}: the run stopped before its end"
  done
}

programs=(Nullav Pixcalc Inskeys Realfy Hdrmend Formup Hdrpeek Renamo Plusk baryfix Dividra Foldrun Nimblet Stashup
          telk)
[ "$workbenches" = yes ] && programs+=(telk95 telk-fits Lumisift Orbalin)

case $item in
help)
  # --help and -h print the usage, end with 0 and touch nothing, whatever else the command line holds.
  fits a.fits "OBJECT  = 'Vega'" "DATE-OBS= '2020-02-10T10:00:00'"
  fits "b c.fits" "HIERARCH ESO OBS NAME = 'x'"
  printf 'a.fits\n' >list
  help_of() {
    local program=$1 flag rest
    for flag in --help -h; do
      for rest in "" "*.fits" "a.fits 3"; do
        # shellcheck disable=SC2086
        "$bin/$program" $flag $rest >"$io/out.txt" 2>"$io/err.txt" <<<"y"
        rc=$?
        [ "$rc" = 0 ] || fail "$program $flag $rest: exit status $rc"
        [ -s "$io/out.txt" ] || fail "$program $flag $rest: no usage on standard output"
        [ "$(snapshot)" = "$before" ] || fail "$program $flag $rest: the folder changed"
      done
    done
  }
  before=$(snapshot)
  apart help_of "${programs[@]}"
  # Hdrmend's usage does not ask to go on.
  run Hdrmend --help
  [[ $out == *"Continue?"* ]] && fail "Hdrmend --help asks to continue"
  [[ $out == *"Process all *.FITS"* ]] || fail "Hdrmend --help shows no usage: $out"
  # telk's usage is its explanation, on standard output.
  run telk --help
  [[ $out == *"TELK runs either TELK-FITS or TELK95"* ]] || fail "telk --help: $out"
  [[ $out == *$'\r'* ]] && fail "telk --help: CR on standard output"
  # The workbenches print their command-line usage and open no window (no display is needed for it).
  if [ "$workbenches" = yes ]; then
    DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM= run telk-fits --help
    [ "$rc" = 0 ] && [[ $out == *"/FORCE - start new session of the program"* ]] ||
      fail "telk-fits --help: $rc $out $err"
    DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM= run telk95 -h
    [ "$rc" = 0 ] && [ -n "$out" ] && [[ $out != *$'\r'* ]] || fail "telk95 -h: $rc $out $err"
  fi
  ;;

missing)
  # Only missing inputs: a line on standard error and a failing exit status.
  fits a.fits
  cases=(
    "telk missing.fits"
    "Pixcalc missing.fits + 1 out.fits"
    "Pixcalc nothing*.fits + 1 out.fits"
    "Nullav nothing*.fits 3"
    "Realfy missing.fits"
    "Hdrpeek OBJECT missing.fits"
    "Inskeys missing.fits"
    "Formup missing.100"
    "Renamo missing.fits"
    "Plusk 1 missing.fits"
    "baryfix missing.fits SUN"
    "Dividra missing.fits"
    "Foldrun OBJECT missing.fits"
    "Nimblet missing.fits"
    "Nimblet missing.fits x"
    "Stashup missing.fits"
  )
  missing_of() {
    local c=$1
    # shellcheck disable=SC2086
    run $c
    [ "$rc" != 0 ] || fail "$c: exit status 0"
    [ -n "$err" ] || fail "$c: nothing on standard error (stdout: $out)"
    [ "$(snapshot)" = "$before" ] || fail "$c: the folder changed"
  }
  before=$(snapshot)
  apart missing_of "${cases[@]}"
  run telk missing.fits
  [ "$err" = "telk: cannot find missing.fits" ] || fail "telk missing.fits: $err"
  run Pixcalc 'nothing*.fits' + 1 out.fits
  [ "$err" = " 0 files found for input" ] || fail "Pixcalc with no input: $err"
  run Nimblet missing.fits
  [ "$err" = " missing.fits: no such file" ] || fail "Nimblet missing.fits: $err"
  [[ $out == *Usage* ]] && fail "Nimblet missing.fits prints the usage"
  ;;

names)
  # An output pattern with "*" takes each input's stem; an output over an input is refused before anything is written.
  fits star01.fits
  fits star02.fits
  fits Zero.fits
  for pattern in 'star*_z.fits' '*_z.fits'; do
    run Pixcalc 'star*.fits' - Zero.fits "$pattern"
    [ "$rc" = 0 ] || fail "Pixcalc star*.fits - Zero.fits $pattern: exit $rc: $err"
    for s in star01 star02; do
      [ -f ${s}_z.fits ] || fail "Pixcalc ... $pattern wrote no ${s}_z.fits: $(ls)"
    done
    ls | grep -q 'fitsn.fits\|starstar' && fail "Pixcalc ... $pattern: $(ls)"
    rm -f star0?_z.fits
  done
  run Pixcalc star01.fits star02.fits - Zero.fits 'z_*.fits'
  [ -f z_star01.fits ] && [ -f z_star02.fits ] || fail "Pixcalc with z_*.fits: $(ls)"
  rm -f z_star0?.fits
  before=$(snapshot)
  for c in "star01.fits + 1 star01.fits" "star01.fits + 1 ./star01.fits" "star*.fits + 1 star*.fits" \
           "star*.fits / Zero.fits star*.fits"; do
    # shellcheck disable=SC2086
    set -f; run Pixcalc $c; set +f
    [ "$rc" != 0 ] || fail "Pixcalc $c: exit status 0"
    [[ $err == *"would replace the input"*"Nothing written"* ]] || fail "Pixcalc $c: $err"
    [ "$(snapshot)" = "$before" ] || fail "Pixcalc $c: the folder changed"
  done
  printf 'star01.fits\nstar02.fits\n' >in.lst
  printf 'out.fits\nstar01.fits\n' >out.lst
  before=$(snapshot)
  run Pixcalc @in.lst + 1 @out.lst
  [ "$rc" != 0 ] && [[ $err == *"would replace the input star01.fits"* ]] || fail "Pixcalc @in.lst + 1 @out.lst: $err"
  [ "$(snapshot)" = "$before" ] || fail "Pixcalc with an output list naming an input: the folder changed"
  ;;

lists)
  # Blank lines and "#" comments anywhere; a missing entry is named on standard error and fails the run.
  fits a.fits "OBJECT  = 'A'"
  fits b.fits "OBJECT  = 'B'"
  printf '# the night\r\n\r\na.fits\r\n   \r\n  # not this one\r\nb.fits\r\n\r\n' >good.lst
  run Hdrpeek OBJECT @good.lst
  [ "$rc" = 0 ] || fail "Hdrpeek @good.lst: exit $rc: $err"
  [ "$out" = $'\tOBJECT\t@good.lst\n\tA\ta.fits\n\tB\tb.fits' ] || fail "Hdrpeek @good.lst: $(printf %q "$out")"
  run Pixcalc @good.lst + 1 '*_p.fits'
  [ "$rc" = 0 ] && [ -f a_p.fits ] && [ -f b_p.fits ] || fail "Pixcalc @good.lst: exit $rc: $(ls)"
  rm -f ./*_p.fits
  printf 'a.fits\n\n# comment\nmissing.fits\nb.fits\n' >gap.lst
  run Hdrpeek OBJECT @gap.lst
  [ "$rc" != 0 ] || fail "Hdrpeek with a missing entry: exit 0"
  [[ $err == *missing.fits* ]] || fail "Hdrpeek with a missing entry: not named: $err"
  [[ $out == *$'\tB\tb.fits'* ]] || fail "Hdrpeek with a missing entry: the entry after it not read: $out"
  run Pixcalc @gap.lst + 1 '*_p.fits'
  [ "$rc" != 0 ] || fail "Pixcalc with a missing entry: exit 0"
  [[ $err == *missing.fits* ]] || fail "Pixcalc with a missing entry: not named: $err"
  [ -f a_p.fits ] && [ -f b_p.fits ] || fail "Pixcalc with a missing entry: the others not written: $(ls)"
  run Realfy @gap.lst
  [ "$rc" != 0 ] && [[ $err == *missing.fits* ]] || fail "Realfy with a missing entry: exit $rc: $err"
  [ -f b_r4.fits ] || fail "Realfy with a missing entry: b_r4.fits not written: $(ls)"
  fits c.fits
  printf 'a.fits\n\n#b.fits\nc.fits\nmissing.fits\n' >bias.lst
  run Nullav @bias.lst 3
  [ "$rc" != 0 ] && [[ $err == *missing.fits* ]] || fail "Nullav with a missing entry: exit $rc: $err"
  ;;

streams)
  # Errors on standard error, tables on standard output, lines ending in LF on standard output.
  fits a.fits "OBJECT  = 'Vega'"
  run Hdrpeek OBJECT NAXIS1 a.fits
  [ "$out" = $'\tOBJECT\tNAXIS1\ta.fits\n\tVega\t2\ta.fits' ] || fail "Hdrpeek table: $(printf %q "$out")"
  [ "$("$bin/Hdrpeek" OBJECT a.fits | cut -f2 | tail -1)" = Vega ] || fail "Hdrpeek | cut sees a CR"
  run Pixcalc a.fits '%' 2 b.fits
  [ "$rc" != 0 ] && [ -z "$out" ] && [[ $err == *"permitted operations"* ]] || fail "Pixcalc bad operation: $out / $err"
  run Pixcalc a.fits / nosuch.fits b.fits
  [ "$rc" != 0 ] && [[ $out != *nosuch* ]] && [[ $err == *"Cannot find file nosuch.fits"* ]] ||
    fail "Pixcalc operand: $out / $err"
  run Pixcalc a.fits + 1 b.fits
  [ "$rc" = 0 ] && [ -z "$err" ] && [[ $out == *b.fits* ]] || fail "Pixcalc result: $out / $err"
  for c in "Nimblet a.fits x" "Stashup a.fits" "Hdrpeek OBJECT a.fits" "Inskeys a.fits" "baryfix"; do
    # shellcheck disable=SC2086
    run $c
    [[ $out == *$'\r'* ]] && fail "$c: CR on standard output"
    [ -n "$out" ] || fail "$c: nothing on standard output"
  done
  ;;

nothing-written)
  # baryfix where nothing can be written: one line per file, then the count of files done and failed.
  extra=()
  for k in $(seq 1 29); do extra+=("KEY$k    =                    1"); done
  for f in a b c; do fits $f.fits "${extra[@]}" "DATE-OBS= '2022-10-10T01:02:03'"; done
  before=$(snapshot)
  if [ "$(id -u)" = 0 ]; then
    # root writes into read-only folders: a size limit stops the headers from growing instead.
    (trap '' XFSZ; ulimit -f 6; "$bin/baryfix" '*.fits' sun >out.txt 2>err.txt </dev/null; echo $? >rc.txt)
  else
    chmod a-w .
    (mkdir -p "$scratch.o" && "$bin/baryfix" '*.fits' sun >"$scratch.o/out.txt" 2>"$scratch.o/err.txt" </dev/null;
     echo $? >"$scratch.o/rc.txt")
    chmod u+w .
    mv "$scratch.o"/* . && rmdir "$scratch.o"
  fi
  rc=$(cat rc.txt)
  out=$(cat out.txt)
  err=$(cat err.txt)
  rm -f out.txt err.txt rc.txt
  [ "$(snapshot)" = "$before" ] || fail "baryfix changed files it reported as unchanged"
  [ "$rc" != 0 ] || fail "baryfix wrote nothing and ended with 0"
  for f in a b c; do
    [ "$(grep -c "^$f.fits" <<<"$out")" = 1 ] || fail "baryfix: not one line for $f.fits: $out"
    grep -q "^$f.fits keywords could not be written: file left unchanged$" <<<"$out" || fail "baryfix: $f.fits: $out"
  done
  [ "$(tail -1 <<<"$out")" = " 0 file(s) corrected, 3 failed." ] || fail "baryfix last line: $(tail -1 <<<"$out")"
  [[ $out == *"in part"* ]] && fail "baryfix says in part: $out"
  [ "$(grep -c . <<<"$err")" -le 3 ] || fail "baryfix repeats its error: $err"
  ;;

small)
  fits a.fits "DATE-OBS= '2020-02-10T10:00:00'"
  # Stashup that finds no file leaves no keyword file behind.
  run Stashup 'none*.fits'
  [ -e Stashup.keywords ] && fail "Stashup without files wrote Stashup.keywords"
  [ "$rc" != 0 ] && [ "$err" = " No files found." ] || fail "Stashup without files: $rc $err"
  # Observatory names in any case.
  for site in sao Sao SAO; do
    cp a.fits s.fits
    run baryfix s.fits 2000.0 1 2 3 +4 5 6 $site
    [ "$rc" = 0 ] || fail "baryfix with observatory $site: $rc $out"
    [[ $out == *"SAO RAS"* ]] || fail "baryfix with observatory $site: $out"
    grep -q "TELK-HELIOCORRECTION" s.fits || fail "baryfix with observatory $site wrote no keyword"
  done
  # Texts as they should read.
  run Realfy --help
  [[ $out == *"(UNIX-type)"* ]] || fail "Realfy usage: $out"
  run Nimblet
  [[ $out == *"Program to shorten the filenames"* ]] || fail "Nimblet usage: $out"
  ;;

*)
  echo "unknown item $item"
  exit 2
  ;;
esac

[ "$failures" = 0 ] && echo "PASS: $item"
[ "$failures" = 0 ]
