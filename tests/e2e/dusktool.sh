#!/usr/bin/env bash
# dusktool as a user runs it: info lines, conversions checked against the
# pixels a reference decoder gave (lib/dusktool_pixels.tsv, and for
# --extended lib/dusktool_extended_pixels.tsv, written by
# lib/dusktool_pixels.py), cat through sources, and the exit statuses.
set -u
BUILD_DIR=$(cd "$1" && pwd)
SOURCE_DIR=$(cd "$2" && pwd)
TOOL=$BUILD_DIR/tools/dusktool/dusktool
CORPUS=${DUSK_CORPUS_DIR:-$SOURCE_DIR/../shared/corpus}
PIXELS=$SOURCE_DIR/tests/e2e/lib/dusktool_pixels.tsv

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

# --- convert, checked against the reference's pixels
# A PAM is a text header, then the rows top row first: its header must name
# the size and components, and its rows, last row first (the library's row
# order), must hash to the table's SHA-256. A PNG or TGA must carry the same
# size and components in its header and, read back through dusktool, give
# the same PAM (the library's loaders are held to the reference by the corpus
# tests).

# hex FILE OFFSET COUNT: COUNT bytes of FILE as lower-case hex.
hex() { od -An -v -tx1 -j"$2" -N"$3" "$1" | tr -d ' \n'; }
# le16 N, be32 N: N as hex bytes, little-endian 16 bits or big-endian 32 bits.
le16() { printf '%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
be32() { printf '%08x' "$1"; }

# check_pam PAM W H N SHA256: prints what is wrong.
check_pam() {
    local pam=$1 w=$2 h=$3 n=$4 sha=$5 tuple
    case $n in 1) tuple=GRAYSCALE ;; 3) tuple=RGB ;; *) tuple=RGB_ALPHA ;; esac
    printf 'P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n' "$w" "$h" "$n" "$tuple" >"$WORK/pam-head"
    local head_size
    head_size=$(stat -c %s "$WORK/pam-head")
    cmp -s -n "$head_size" "$WORK/pam-head" "$pam" || { echo "PAM header is $(head -c "$head_size" "$pam" | LC_ALL=C tr -c '[:print:]' ' ')"; return; }
    local size
    size=$(stat -c %s "$pam")
    [ "$size" = $((head_size + w * h * n)) ] || { echo "PAM holds $size bytes, not $((head_size + w * h * n))"; return; }
    rm -rf "$WORK/rows" && mkdir "$WORK/rows"
    tail -c +$((head_size + 1)) "$pam" | split -b $((w * n)) -a 6 -d - "$WORK/rows/"
    local got
    got=$(find "$WORK/rows" -type f | LC_ALL=C sort -r | xargs cat | sha256sum | cut -d' ' -f1)
    [ "$got" = "$sha" ] || echo "pixels hash to $got, not $sha"
}

# check_png PNG W H N: the signature and the IHDR of an 8-bit grey, RGB or RGBA PNG.
check_png() {
    local type
    case $4 in 1) type=00 ;; 3) type=02 ;; *) type=06 ;; esac
    local want
    want=89504e470d0a1a0a0000000d49484452$(be32 "$2")$(be32 "$3")08$type
    [ "$(hex "$1" 0 26)" = "$want" ] || echo "PNG header is $(hex "$1" 0 26), not $want"
}

# check_tga TGA W H N: the header of an uncompressed grey, RGB or RGBA TGA,
# rows top row first.
check_tga() {
    local type=02 descriptor=20
    [ "$4" = 1 ] && type=03
    [ "$4" = 4 ] && descriptor=28
    local want
    want=0000${type}000000000000000000$(le16 "$2")$(le16 "$3")$(printf '%02x' $(($4 * 8)))$descriptor
    [ "$(hex "$1" 0 18)" = "$want" ] || echo "TGA header is $(hex "$1" 0 18), not $want"
}

[ -f "$PIXELS" ] || fail "no $PIXELS"
while IFS=$'\t' read -r file n w h sha; do
    case $file in '#'* | file | "") continue ;; esac
    case $file in dds/*) [ "$HAVE_DDS" = 1 ] || continue ;; esac
    src=$CORPUS/$file
    base=$WORK/out-$(basename "$file")
    run 0 convert "$src" "$base.pam"
    why=$(check_pam "$base.pam" "$w" "$h" "$n" "$sha")
    [ -z "$why" ] || fail "convert $(basename "$file") to .pam: $why"
    for ext in png tga PNG; do
        out=$base.$ext
        run 0 convert "$src" "$out"
        case $ext in
            tga) why=$(check_tga "$out" "$w" "$h" "$n") ;;
            *) why=$(check_png "$out" "$w" "$h" "$n") ;;
        esac
        [ -z "$why" ] || { fail "convert $(basename "$file") to .$ext: $why"; continue; }
        if [ "$ext" = tga ] && [ "$n" = 1 ]; then
            # The library reads grey TGAs as RGB: the grey rows themselves
            # must be the PAM's.
            cmp -s <(tail -c +19 "$out") <(tail -c $((w * h)) "$base.pam") ||
                fail "convert $(basename "$file") to .tga: the grey rows differ from the PAM's"
            continue
        fi
        "$TOOL" convert "$out" "$WORK/back.pam" 2>"$WORK/err-back" ||
            { fail "dusktool cannot read back its .$ext of $(basename "$file"): $(head -c 300 "$WORK/err-back")"; continue; }
        cmp -s "$WORK/back.pam" "$base.pam" || fail "convert $(basename "$file") to .$ext: read back, it differs from the PAM"
    done
done <"$PIXELS"
# --- --extended: the extended BMP and TGA loaders, for info and convert
EXTENDED_PIXELS=$SOURCE_DIR/tests/e2e/lib/dusktool_extended_pixels.tsv
BMPS=$CORPUS/bmp/bmpsuite
run 0 --help
grep -q -- "--extended" "$WORK/out" || fail "--help does not explain --extended"
run 2 --extended cat "$BMPS/g/rgb32.bmp"
grep -q "^usage: dusktool" "$WORK/err" || fail "'dusktool --extended cat' prints no usage"
run 0 info "$BMPS/g/rgb32.bmp"
grep -q ": 127x64, 4 components, format 0x1908" "$WORK/out" || fail "without --extended: $(cat "$WORK/out")"
run 0 --extended info "$BMPS/g/rgb32.bmp" "$BMPS/q/rgba32h56.bmp"
cat >"$WORK/want" <<LINES
$BMPS/g/rgb32.bmp: 127x64, 3 components, format 0x1907, 1 levels, plain
$BMPS/q/rgba32h56.bmp: 127x64, 4 components, format 0x1908, 1 levels, plain
LINES
diff "$WORK/want" "$WORK/out" >/dev/null || fail "--extended info lines differ: $(diff "$WORK/want" "$WORK/out")"
run 1 --extended info "$BMPS/q/rgb24png.bmp"
grep -q "embedded PNG" "$WORK/err" || fail "--extended info of an embedded PNG: $(cat "$WORK/err")"
[ -f "$EXTENDED_PIXELS" ] || fail "no $EXTENDED_PIXELS"
while IFS=$'\t' read -r file n w h sha; do
    case $file in '#'* | file | "") continue ;; esac
    base=$WORK/ext-$(basename "$file")
    run 0 --extended convert "$CORPUS/$file" "$base.pam"
    why=$(check_pam "$base.pam" "$w" "$h" "$n" "$sha")
    [ -z "$why" ] || fail "--extended convert $(basename "$file") to .pam: $why"
    # Without the option the plain loader reads it otherwise, or not at all.
    if "$TOOL" convert "$CORPUS/$file" "$base-plain.pam" 2>/dev/null; then
        [ -n "$(check_pam "$base-plain.pam" "$w" "$h" "$n" "$sha")" ] ||
            fail "convert $(basename "$file") without --extended gives the extended picture"
    fi
done <"$EXTENDED_PIXELS"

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
    # The archive is written here as an archiver writes one file: deflated, made
    # on Unix, with the extended timestamp ("UT") and Unix owner ("ux") extra fields.
    python3 - "$WORK/b/picture.png" "$WORK/pics.ZIP" <<'PY' || echo "FAIL: writing the ZIP archive"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
packer = zlib.compressobj(6, zlib.DEFLATED, -15)
packed = packer.compress(data) + packer.flush()
name, when, dos_time, dos_date = b"picture.png", 1798114552, 0x61FA, 0x5D98  # 2026-12-24 12:15:52 UTC
def extra(local):
    times = struct.pack("<I", when) * (2 if local else 1)
    return struct.pack("<HHB", 0x5455, 1 + len(times), 3) + times + struct.pack("<HHBBIBI", 0x7875, 11, 1, 4, 0, 4, 0)
fields = struct.pack("<HHHHIIIH", 0, 8, dos_time, dos_date, zlib.crc32(data), len(packed), len(data), len(name))
local = struct.pack("<IH", 0x04034B50, 20) + fields + struct.pack("<H", len(extra(True))) + name + extra(True)
central = (struct.pack("<IHH", 0x02014B50, 0x031E, 20) + fields +
           struct.pack("<HHHHII", len(extra(False)), 0, 0, 0, 0o100644 << 16, 0) + name + extra(False))
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(packed), 0)
open(sys.argv[2], "wb").write(local + packed + central + end)
PY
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

# --- info -j: the same lines and messages as the plain loop, file by file
mapfile -t many < <(find "$CORPUS/png" "$CORPUS/jpeg" "$CORPUS/dds" "$CORPUS/bmp" "$CORPUS/tga" -type f \
                    ! -name README.md | sort)
many+=("$WORK/missing.png" "$WORK/no-extension")
"$TOOL" info "${many[@]}" >"$WORK/info-plain.out" 2>"$WORK/info-plain.err"
plain=$?
[ "$plain" = 1 ] || fail "info over the corpus ended with $plain, not 1"
grep -q "\.png: libpng error: " "$WORK/info-plain.err" && grep -q "^Cannot load " "$WORK/info-plain.err" ||
    fail "info over the corpus printed none of the library's messages"
for j in "-j 1" "-j 4" "-j0" "-j 16"; do
    # shellcheck disable=SC2086
    "$TOOL" info $j "${many[@]}" >"$WORK/info-j.out" 2>"$WORK/info-j.err"
    got=$?
    [ "$got" = "$plain" ] || fail "info $j ended with $got, not $plain"
    cmp -s "$WORK/info-plain.out" "$WORK/info-j.out" || fail "info $j printed other lines than the plain loop"
    cmp -s "$WORK/info-plain.err" "$WORK/info-j.err" || fail "info $j printed other messages than the plain loop"
done
for bad in "info -j" "info -j x a.png" "info -j -1 a.png" "info -j 4"; do
    # shellcheck disable=SC2086
    run 2 $bad
done

[ $status = 0 ] && echo "dusktool: all checks passed"
exit $status
