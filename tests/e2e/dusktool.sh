#!/usr/bin/env bash
# dusktool as a user runs it: info lines, conversions checked against an
# independent decoder, cat through sources, and the exit statuses.
set -u
BUILD_DIR=$(cd "$1" && pwd)
SOURCE_DIR=$(cd "$2" && pwd)
TOOL=$BUILD_DIR/tools/dusktool/dusktool
CORPUS=${DUSK_CORPUS_DIR:-$SOURCE_DIR/../shared/corpus}
CHECK=$SOURCE_DIR/tests/e2e/lib/dusktool_check.py

[ -x "$TOOL" ] || { echo "FAIL: no $TOOL"; exit 1; }
mkdir -p "$BUILD_DIR/scratch"
WORK=$(mktemp -d "$BUILD_DIR/scratch/dusktool.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# run EXPECTED_STATUS ARGS...: runs the tool with stdout and stderr in
# $WORK/out and $WORK/err.
run() {
    local want=$1; shift
    "$TOOL" "$@" >"$WORK/out" 2>"$WORK/err"
    local got=$?
    [ "$got" = "$want" ] || fail "dusktool $* ended with $got, not $want: $(head -c 300 "$WORK/err")"
}

# --- arguments
run 0 --help
grep -q "convert FILE OUT" "$WORK/out" && grep -q -- "--source PATH" "$WORK/out" || fail "--help does not explain the commands"
for bad in "" "--bogus info x.png" "frobnicate" "info" "convert a.png" "convert a.png b.gif" "cat" "cat a b" \
           "--source" "--source= cat x"; do
    # shellcheck disable=SC2086
    run 2 $bad
    grep -q "^usage: dusktool" "$WORK/err" || fail "'dusktool $bad' prints no usage"
    [ -s "$WORK/out" ] && fail "'dusktool $bad' writes to standard output"
done

# --- files that the checks below need
if [ ! -d "$CORPUS" ]; then echo "SKIP: no corpus"; exit $status; fi
PY=
for p in /usr/bin/python3 python3; do
    if "$p" -c 'import PIL' 2>/dev/null; then PY=$p; break; fi
done
PNG=$CORPUS/png/pngsuite
JPG=$CORPUS/jpeg

# --- info
run 0 info "$PNG/basn0g08.png" "$PNG/basn3p02.png" "$PNG/basn6a16.png" "$JPG/pillow/hopper.jpg" "$JPG/magnum/gray.jpg"
cat >"$WORK/want" <<LINES
$PNG/basn0g08.png: 32x32, 1 components, format 0x1906, 1 levels, plain
$PNG/basn3p02.png: 32x32, 3 components, format 0x1907, 1 levels, plain
$PNG/basn6a16.png: 32x32, 4 components, format 0x1908, 1 levels, plain
$JPG/pillow/hopper.jpg: 128x128, 3 components, format 0x1907, 1 levels, plain
$JPG/magnum/gray.jpg: 3x2, 3 components, format 0x1907, 1 levels, plain
LINES
diff "$WORK/want" "$WORK/out" >/dev/null || fail "info lines differ: $(diff "$WORK/want" "$WORK/out")"

# A failing file: the library's message, the other files still listed, status 1.
run 1 info "$WORK/missing.png" "$PNG/basn0g08.png" "$PNG/xs1n0g01.png" "$WORK/noextension"
[ "$(wc -l <"$WORK/out")" = 1 ] || fail "info listed $(wc -l <"$WORK/out") files, not 1"
grep -qx "Cannot load \"$WORK/missing.png\"" "$WORK/err" || fail "no 'Cannot load' message"
grep -qx "No loader for $PNG/xs1n0g01.png !!!" "$WORK/err" || fail "no 'No loader for' message"
grep -q "noextension" "$WORK/err" || fail "a name without an extension gets no message"

# DDS, once its loader is part of the library: levels and format from the file.
DDS=$CORPUS/dds
if "$TOOL" info "$DDS/pillow/dxt1-rgb-4bbp-noalpha_MipMaps-1.dds" >/dev/null 2>&1; then
    HAVE_DDS=1
    run 0 info "$DDS/pillow/dxt1-rgb-4bbp-noalpha_MipMaps-1.dds" "$DDS/pillow/dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds"
    levels=$(od -An -tu4 -j28 -N4 "$DDS/pillow/dxt1-rgb-4bbp-noalpha_MipMaps-1.dds" | tr -d ' ')
    grep -qx ".*dxt1-rgb-4bbp-noalpha_MipMaps-1.dds: 256x256, 3 components, format 0x83F0, $levels levels, compressed" \
        "$WORK/out" || fail "DXT1 info line: $(head -1 "$WORK/out")"
    grep -q "dxt5-argb.*: 256x256, 4 components, format 0x83F3, .* levels, compressed" "$WORK/out" ||
        fail "DXT5 info line: $(tail -1 "$WORK/out")"
else
    HAVE_DDS=0
    echo "SKIP: DDS checks (no DDS loader in this build)"
fi

# --- convert, checked against an independent decoder
if [ -z "$PY" ]; then
    echo "SKIP: conversions (no python3 with Pillow)"
else
    cases=(
        "$PNG/basn0g04.png 1" "$PNG/basn4a16.png 1" "$PNG/basi3p02.png 3" "$PNG/basn6a08.png 4"
        "$CORPUS/png/pillow/hopper.png 3" "$JPG/pillow/hopper.jpg 3" "$JPG/libjpeg-turbo/testimggray.jpg 3"
    )
    if [ "$HAVE_DDS" = 1 ]; then
        cases+=("$DDS/pillow/dxt1-rgb-4bbp-noalpha_MipMaps-1.dds 3" "$DDS/pillow/dxt3-argb-8bbp-explicitalpha_MipMaps-1.dds 4"
                "$DDS/pillow/dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds 4"
                "$DDS/tacentview/BC1DXT1_RGB_Modern_317x177.dds 3" "$DDS/magnum/dxt3-incomplete-blocks.dds 4")
    fi
    for c in "${cases[@]}"; do
        set -- $c
        for ext in png tga pam PNG; do
            out=$WORK/out-$(basename "$1").$ext
            run 0 convert "$1" "$out"
            why=$("$PY" "$CHECK" "$1" "$out" "$2" 2>&1) || fail "convert $(basename "$1") to .$ext: $why"
        done
    done
fi
run 1 convert "$WORK/missing.png" "$WORK/x.png"
grep -q "Cannot load" "$WORK/err" || fail "convert of a missing file gives no message"
run 1 convert "$PNG/basn0g08.png" "$WORK/no/such/folder/x.png"
grep -q "cannot write" "$WORK/err" || fail "convert to an unwritable place gives no message"

# --- cat, and lookup through sources
mkdir -p "$WORK/a" "$WORK/b" "$WORK/run"
cp "$PNG/basn6a08.png" "$WORK/b/picture.png"
printf 'from the folder' >"$WORK/b/note.txt"
printf 'from the disk' >"$WORK/run/note.txt"
(
    cd "$WORK/run" || exit 1
    "$TOOL" --source "$WORK/b" cat picture.png >"$WORK/cat.png" || echo "FAIL: cat through a folder source"
    cmp -s "$WORK/cat.png" "$PNG/basn6a08.png" || echo "FAIL: cat gave other bytes"
    [ "$("$TOOL" --source "$WORK/b" cat note.txt)" = "from the disk" ] || echo "FAIL: the disk does not come first"
    # A folder answers every name: the search ends at the first one.
    "$TOOL" --source "$WORK/a" --source "$WORK/b" cat picture.png >/dev/null 2>"$WORK/err"
    [ $? = 1 ] && grep -q "picture.png" "$WORK/err" || echo "FAIL: the first folder did not end the search"
    "$TOOL" --source="$WORK/b" info picture.png | grep -qx "picture.png: 32x32, 4 components, format 0x1908, 1 levels, plain" ||
        echo "FAIL: info through a source"
    "$TOOL" --source "$WORK/b" convert picture.png "$WORK/via-source.png" && cmp -s "$WORK/via-source.png" "$WORK/out-basn6a08.png.png" ||
        echo "FAIL: convert through a source"
    # Archive sources, chosen by extension; names inside match either case.
    (cd "$WORK/b" && zip -q "$WORK/pics.ZIP" picture.png) || echo "FAIL: zip"
    "$TOOL" --source "$WORK/pics.ZIP" cat PICTURE.PNG >"$WORK/cat-zip.png" 2>"$WORK/err-zip" &&
        cmp -s "$WORK/cat-zip.png" "$PNG/basn6a08.png" || echo "FAIL: cat through a ZIP source"
    grep -q "Added zip source" "$WORK/err-zip" || echo "FAIL: the ZIP source's line is not on standard error"
    if [ -f "$CORPUS/rar/rar5/test_read_format_rar5_stored.rar" ]; then
        [ "$("$TOOL" --source "$CORPUS/rar/rar5/test_read_format_rar5_stored.rar" cat helloworld.txt)" = \
          "hello libarchive test suite!" ] || echo "FAIL: cat through a RAR source"
    fi
    "$TOOL" --source "$WORK/b/note.txt.rar" cat x 2>"$WORK/err-rar"
    [ $? = 1 ] && grep -q "not a readable RAR archive" "$WORK/err-rar" || echo "FAIL: a missing RAR source is not refused"
) >"$WORK/sub" 2>&1
grep FAIL "$WORK/sub" && status=1
run 1 cat "$WORK/missing.bin"
grep -q "not found" "$WORK/err" || fail "cat of a missing name: $(cat "$WORK/err")"
run 1 cat "$WORK/a"
grep -q "cannot be read" "$WORK/err" || fail "cat of a folder: $(cat "$WORK/err")"
run 0 cat "$PNG/basn0g08.png"
cmp -s "$WORK/out" "$PNG/basn0g08.png" || fail "cat of a disk file gave other bytes"

[ $status = 0 ] && echo "dusktool: all checks passed"
exit $status
