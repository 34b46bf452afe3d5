#!/usr/bin/env bash
# dusktool as a user runs it: info lines, conversions checked against the
# pixels a reference decoder gave (lib/dusktool_pixels.tsv, and for the
# extended loaders lib/dusktool_extended_pixels.tsv, written by
# lib/dusktool_pixels.py), every picture written upright, cat through
# sources, the exit statuses (3 for a picture whose data ran out), the reason
# lines that start with their file, and the hints for folders and archives.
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

# check_reasons ERR FILE...: every line of dusktool's own in ERR ("dusktool:
# ...") starts with one of the FILEs ("dusktool: FILE: "), and every line of
# the library's that names a FILE ("Cannot load "FILE"", "No loader for FILE
# !!!") is followed by that file's reason line. Prints what is wrong.
check_reasons() {
    python3 - "$@" <<'PY'
import sys
err, files = sys.argv[1], sys.argv[2:]
lines = open(err, encoding="utf-8", errors="replace").read().splitlines()
leads = tuple("dusktool: %s: " % f for f in files)
named = {}
for f in files:
    named['Cannot load "%s"' % f] = named["No loader for %s !!!" % f] = f
for n, line in enumerate(lines):
    if line.startswith("dusktool: ") and not line.startswith(leads):
        print("a reason line starts with no file: %r" % line)
    if line in named:
        after = lines[n + 1] if n + 1 < len(lines) else ""
        if not after.startswith("dusktool: %s: " % named[line]):
            print("%r is followed by %r, not its reason line" % (line, after))
PY
}

# --- arguments
run 0 --help
grep -q "convert FILE OUT" "$WORK/out" && grep -q -- "--source PATH" "$WORK/out" || fail "--help does not explain the commands"
grep -q "extended loaders (registerExtendedLoaders)" "$WORK/out" && grep -q -- "--default-loaders" "$WORK/out" &&
    grep -q -- "--extended        The default" "$WORK/out" || fail "--help does not say which loaders are used"
grep -qi "upside down" "$WORK/out" && fail "--help still says DDS pictures come out upside down"
grep -q "Every picture is written" "$WORK/out" || fail "--help does not say every picture is written upright"
grep -q "3 when every file was read but a picture came out" "$WORK/out" || fail "--help does not explain exit status 3"
for bad in "" "--bogus info x.png" "frobnicate" "info" "convert a.png" "convert a.png b.gif" "cat" "cat a b" \
           "--source" "--source= cat x" "--extended --default-loaders info a.png" "--default-loaders --extended info a.png" \
           "--default-loaders cat x"; do
    # shellcheck disable=SC2086
    run 2 $bad
    grep -q "^usage: dusktool" "$WORK/err" || fail "'dusktool $bad' prints no usage"
    [ -s "$WORK/out" ] && fail "'dusktool $bad' writes to standard output"
done
run 2 convert a.png b.gif
grep -qx "dusktool: b.gif: cannot tell the output format (use .png, .tga or .pam)" "$WORK/err" ||
    fail "an unknown output format's line does not start with the file: $(head -1 "$WORK/err")"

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
grep -q "^dusktool: $WORK/noextension: " "$WORK/err" || fail "a name without an extension gets no message"
grep -q "^dusktool: $WORK/missing.png: " "$WORK/err" || fail "a missing file gets no reason line of its own"
grep -q "^dusktool: $PNG/xs1n0g01.png: PNG: " "$WORK/err" || fail "a refused PNG gets no reason line of its own"
why=$(check_reasons "$WORK/err" "$WORK/missing.png" "$PNG/basn0g08.png" "$PNG/xs1n0g01.png" "$WORK/noextension")
[ -z "$why" ] || fail "info's reason lines: $why"
# (The dot of the scratch folder's name counts as the extension's there.)
(cd "$WORK" && "$TOOL" info noextension) >/dev/null 2>"$WORK/err"
[ $? = 1 ] && grep -qx "dusktool: noextension: no file extension to choose a loader by" "$WORK/err" ||
    fail "a name without a dot: $(cat "$WORK/err")"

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

# check_pam PAM W H N SHA256 [FILE]: prints what is wrong. The table's hash
# is of the texture's rows: bottom row first, except for a DDS FILE, whose
# texture keeps the file's order (top row first), as the PAM holds it.
check_pam() {
    local pam=$1 w=$2 h=$3 n=$4 sha=$5 file=${6:-} tuple order=-r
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
    case $file in *.dds) order= ;; esac
    got=$(find "$WORK/rows" -type f | LC_ALL=C sort $order | xargs cat | sha256sum | cut -d' ' -f1)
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
    why=$(check_pam "$base.pam" "$w" "$h" "$n" "$sha" "$file")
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

# --- every picture is written upright, top row first, DDS too: a DDS file and
# a BMP of the same picture (red, green and blue rows from the top), a DXT1
# file (a red block over a blue one), and a BC6H file that convert refuses
python3 - "$WORK" <<'PY' || fail "writing the upright fixtures"
import struct, sys
work = sys.argv[1]
def dds(name, w, h, flags, size, pf, data, dx10=b""):
    head = struct.pack("<4sIIIIIII", b"DDS ", 124, flags, h, w, size, 0, 0) + bytes(44) + pf
    head += struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
    open("%s/%s" % (work, name), "wb").write(head + dx10 + data)
red, green, blue = (255, 0, 0), (0, 255, 0), (0, 0, 255)
rows = [red, green, blue]  # top row first
bgr = lambda c: bytes((c[2], c[1], c[0]))
rgb_pf = struct.pack("<II4sIIIII", 32, 0x40, bytes(4), 24, 0xFF0000, 0xFF00, 0xFF, 0)
dds("up.dds", 4, 3, 0x100F, 12, rgb_pf, b"".join(bgr(c) * 4 for c in rows))
fourcc = lambda code: struct.pack("<II4sIIIII", 32, 0x4, code, 0, 0, 0, 0, 0)
block = lambda c565: struct.pack("<HHI", c565, c565, 0)
dds("up-dxt1.dds", 4, 8, 0x81007, 16, fourcc(b"DXT1"), block(0xF800) + block(0x001F))
dx10 = struct.pack("<IIIII", 95, 3, 0, 1, 0)  # BC6H_UF16, a 2D texture
dds("bc6h.dds", 4, 4, 0x81007, 16, fourcc(b"DX10"), bytes(16), dx10)
pixels = b"".join(bgr(c) * 4 for c in reversed(rows))  # bottom row first
info = struct.pack("<IiiHHIIiiII", 40, 4, 3, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(work + "/up.bmp", "wb").write(struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54) + info + pixels)
PY
# first_last PAM W H N: the first and the last pixel of a PAM, as hex.
first_last() {
    local size=$(($2 * $3 * $4))
    echo "$(tail -c "$size" "$1" | od -An -v -tx1 -N"$4" | tr -d ' \n') $(tail -c "$4" "$1" | od -An -v -tx1 | tr -d ' \n')"
}
if [ "$HAVE_DDS" = 1 ]; then
    for pic in up.dds up.bmp up-dxt1.dds; do
        h=3
        [ $pic = up-dxt1.dds ] && h=8
        run 0 convert "$WORK/$pic" "$WORK/$pic.pam"
        [ "$(first_last "$WORK/$pic.pam" 4 $h 3)" = "ff0000 0000ff" ] ||
            fail "convert $pic: the top row is not red and the bottom one blue: $(first_last "$WORK/$pic.pam" 4 $h 3)"
        for ext in png tga; do
            run 0 convert "$WORK/$pic" "$WORK/$pic.$ext"
            "$TOOL" convert "$WORK/$pic.$ext" "$WORK/back.pam" 2>/dev/null && cmp -s "$WORK/back.pam" "$WORK/$pic.pam" ||
                fail "convert $pic to .$ext: read back, it differs from the PAM"
        done
    done
    cmp -s "$WORK/up.dds.pam" "$WORK/up.bmp.pam" || fail "a DDS and a BMP of the same picture convert differently"
    # A corpus picture as DDS and as PNG: the same pixels.
    if [ -f "$CORPUS/dds/pillow/hopper.dds" ] && [ -f "$CORPUS/png/pillow/hopper.png" ]; then
        run 0 convert "$CORPUS/dds/pillow/hopper.dds" "$WORK/hopper-dds.pam"
        run 0 convert "$CORPUS/png/pillow/hopper.png" "$WORK/hopper-png.pam"
        cmp -s "$WORK/hopper-dds.pam" "$WORK/hopper-png.pam" || fail "hopper.dds and hopper.png convert differently"
    fi
    run 0 info "$WORK/bc6h.dds"
    run 1 convert "$WORK/bc6h.dds" "$WORK/bc6h.png"
    grep -q "^dusktool: $WORK/bc6h.dds: cannot decode the texture: " "$WORK/err" ||
        fail "convert of a BC6H file: $(cat "$WORK/err")"
    [ -e "$WORK/bc6h.png" ] && fail "convert of a BC6H file left $WORK/bc6h.png"
fi

# --- a picture whose data ran out before it was whole (a JPEG cut short; the
# codec fills in the rest): its line and its picture all the same, exit status
# 3, unless a file failed (1)
HOPPER=$JPG/pillow/hopper.jpg
head -c 3000 "$HOPPER" >"$WORK/cut.jpg"
cut_line="$WORK/cut.jpg: 128x128, 3 components, format 0x1907, 1 levels, plain"
run 3 info "$WORK/cut.jpg"
grep -qx "$cut_line" "$WORK/out" || fail "info of a cut JPEG: $(cat "$WORK/out")"
grep -qx "$WORK/cut.jpg: Premature end of JPEG file" "$WORK/err" &&
    grep -q "^dusktool: $WORK/cut.jpg: incomplete: " "$WORK/err" || fail "info of a cut JPEG: $(cat "$WORK/err")"
run 3 info "$PNG/basn0g08.png" "$WORK/cut.jpg" "$HOPPER"
[ "$(wc -l <"$WORK/out")" = 3 ] || fail "info of a cut JPEG among whole files listed $(wc -l <"$WORK/out") files"
[ "$(grep -c "incomplete" "$WORK/err")" = 1 ] || fail "info of a cut JPEG among whole files: $(cat "$WORK/err")"
run 1 info "$WORK/cut.jpg" "$WORK/missing.png"
run 1 info -j 2 "$WORK/missing.png" "$WORK/cut.jpg"
run 3 convert "$WORK/cut.jpg" "$WORK/cut.png"
grep -q "^dusktool: $WORK/cut.jpg: incomplete: " "$WORK/err" || fail "convert of a cut JPEG: $(cat "$WORK/err")"
run 0 convert "$WORK/cut.png" "$WORK/cut.pam"
why=$(check_png "$WORK/cut.png" 128 128 3)
[ -z "$why" ] || fail "convert of a cut JPEG: $why"
run 0 convert "$HOPPER" "$WORK/hopper.png"
run 1 convert "$WORK/cut.jpg" "$WORK/no/such/folder/cut.png"
# On threads: each file told apart, whichever worker decoded it. Every other
# file is cut, each at another length.
cuts=()
for k in $(seq 0 15); do
    if [ $((k % 2)) = 0 ]; then
        head -c $((1500 + 200 * k)) "$HOPPER" >"$WORK/many-$k.jpg"
    else
        cp "$HOPPER" "$WORK/many-$k.jpg"
    fi
    cuts+=("$WORK/many-$k.jpg")
done
"$TOOL" info "${cuts[@]}" >"$WORK/cuts-plain.out" 2>"$WORK/cuts-plain.err"
got=$?
[ "$got" = 3 ] || fail "info of cut and whole JPEGs ended with $got, not 3"
[ "$(wc -l <"$WORK/cuts-plain.out")" = 16 ] || fail "info of cut and whole JPEGs listed $(wc -l <"$WORK/cuts-plain.out") files"
for k in $(seq 0 15); do
    want=0
    [ $((k % 2)) = 0 ] && want=1
    [ "$(grep -c "^dusktool: $WORK/many-$k.jpg: incomplete: " "$WORK/cuts-plain.err")" = $want ] ||
        fail "info: many-$k.jpg has not $want incomplete line(s)"
done
for j in "-j 4" "-j 1" "-j 16"; do
    # shellcheck disable=SC2086
    "$TOOL" info $j "${cuts[@]}" >"$WORK/cuts-j.out" 2>"$WORK/cuts-j.err"
    got=$?
    [ "$got" = 3 ] || fail "info $j of cut and whole JPEGs ended with $got, not 3"
    cmp -s "$WORK/cuts-plain.out" "$WORK/cuts-j.out" && cmp -s "$WORK/cuts-plain.err" "$WORK/cuts-j.err" ||
        fail "info $j of cut and whole JPEGs differs from the plain loop: $(diff "$WORK/cuts-plain.err" "$WORK/cuts-j.err" | head -5)"
done
"$TOOL" info -j 4 "${cuts[@]}" "$WORK/missing.png" >/dev/null 2>&1
[ $? = 1 ] || fail "info -j 4 of cut JPEGs and a missing file does not end with 1"
# --- the loaders: the extended ones by default (--extended is accepted and
# changes nothing), the default ones alone with --default-loaders
EXTENDED_PIXELS=$SOURCE_DIR/tests/e2e/lib/dusktool_extended_pixels.tsv
BMPS=$CORPUS/bmp/bmpsuite
for option in --extended --default-loaders; do
    run 2 $option cat "$BMPS/g/rgb32.bmp"
    grep -q "^usage: dusktool" "$WORK/err" || fail "'dusktool $option cat' prints no usage"
done
cat >"$WORK/want" <<LINES
$BMPS/g/rgb32.bmp: 127x64, 3 components, format 0x1907, 1 levels, plain
$BMPS/q/rgba32h56.bmp: 127x64, 4 components, format 0x1908, 1 levels, plain
$BMPS/g/pal8v5.bmp: 127x64, 3 components, format 0x1907, 1 levels, plain
LINES
for option in "" --extended; do
    # shellcheck disable=SC2086
    run 0 $option info "$BMPS/g/rgb32.bmp" "$BMPS/q/rgba32h56.bmp" "$BMPS/g/pal8v5.bmp"
    diff "$WORK/want" "$WORK/out" >/dev/null || fail "info $option lines differ: $(diff "$WORK/want" "$WORK/out")"
    [ -s "$WORK/err" ] && fail "info $option of extended BMP files: $(head -c 300 "$WORK/err")"
done
# A 124-byte header, as GIMP and ImageMagick write it: read by default, refused
# by the default loaders alone, with the reason behind its file.
run 1 --default-loaders info "$BMPS/g/rgb32.bmp" "$BMPS/g/pal8v5.bmp"
grep -qx "$BMPS/g/rgb32.bmp: 127x64, 4 components, format 0x1908, 1 levels, plain" "$WORK/out" ||
    fail "--default-loaders info: $(cat "$WORK/out")"
grep -qx "No loader for $BMPS/g/pal8v5.bmp !!!" "$WORK/err" &&
    grep -qx "dusktool: $BMPS/g/pal8v5.bmp: BMP: a 124-byte header is not supported (only the 40-byte one) (read by the extended loaders: registerExtendedLoaders())" "$WORK/err" ||
    fail "--default-loaders info of a 124-byte BMP header: $(cat "$WORK/err")"
"$TOOL" --default-loaders info -j 2 "$BMPS/g/rgb32.bmp" "$BMPS/g/pal8v5.bmp" >"$WORK/out-j" 2>"$WORK/err-j"
[ $? = 1 ] && cmp -s "$WORK/out" "$WORK/out-j" && cmp -s "$WORK/err" "$WORK/err-j" ||
    fail "--default-loaders info -j 2 differs from the plain loop"
run 1 info "$BMPS/q/rgb24png.bmp"
grep -qx "dusktool: $BMPS/q/rgb24png.bmp: BMP: an embedded PNG picture is not supported" "$WORK/err" ||
    fail "info of an embedded PNG: $(cat "$WORK/err")"
[ -f "$EXTENDED_PIXELS" ] || fail "no $EXTENDED_PIXELS"
while IFS=$'\t' read -r file n w h sha; do
    case $file in '#'* | file | "") continue ;; esac
    base=$WORK/ext-$(basename "$file")
    run 0 convert "$CORPUS/$file" "$base.pam"
    why=$(check_pam "$base.pam" "$w" "$h" "$n" "$sha" "$file")
    [ -z "$why" ] || fail "convert $(basename "$file") to .pam: $why"
    run 0 --extended convert "$CORPUS/$file" "$base-extended.pam"
    cmp -s "$base.pam" "$base-extended.pam" || fail "convert --extended $(basename "$file") differs from convert"
    # The default loaders alone read it otherwise, or not at all.
    if "$TOOL" --default-loaders convert "$CORPUS/$file" "$base-plain.pam" 2>/dev/null; then
        [ -n "$(check_pam "$base-plain.pam" "$w" "$h" "$n" "$sha" "$file")" ] ||
            fail "convert $(basename "$file") with --default-loaders gives the extended picture"
    fi
done <"$EXTENDED_PIXELS"

run 1 convert "$WORK/missing.png" "$WORK/x.png"
grep -qx "Cannot load \"$WORK/missing.png\"" "$WORK/err" && grep -q "^dusktool: $WORK/missing.png: " "$WORK/err" ||
    fail "convert of a missing file: $(cat "$WORK/err")"
why=$(check_reasons "$WORK/err" "$WORK/missing.png")
[ -z "$why" ] || fail "convert's reason lines: $why"
run 1 convert "$PNG/basn0g08.png" "$WORK/no/such/folder/x.png"
grep -q "^dusktool: $WORK/no/such/folder/x.png: cannot write" "$WORK/err" ||
    fail "convert to an unwritable place: $(cat "$WORK/err")"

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
    [ $? = 1 ] && grep -qx "dusktool: $WORK/b/note.txt.rar: not a readable RAR archive" "$WORK/err-rar" ||
        echo "FAIL: a missing RAR source is not refused"
    why=$(check_reasons "$WORK/err-rar" "$WORK/b/note.txt.rar")
    [ -z "$why" ] || echo "FAIL: a missing RAR source's reason lines: $why"
    "$TOOL" --source "$WORK/pics.ZIP" info picture.png >/dev/null || echo "FAIL: info through a ZIP source"
) >"$WORK/sub" 2>&1
grep FAIL "$WORK/sub" && status=1
run 1 cat "$WORK/missing.bin"
grep -qx "dusktool: $WORK/missing.bin: not found" "$WORK/err" || fail "cat of a missing name: $(cat "$WORK/err")"
why=$(check_reasons "$WORK/err" "$WORK/missing.bin")
[ -z "$why" ] || fail "cat's reason lines: $why"
run 1 cat "$WORK/a"
grep -qx "dusktool: $WORK/a: cannot be read" "$WORK/err" || fail "cat of a folder: $(cat "$WORK/err")"
why=$(check_reasons "$WORK/err" "$WORK/a")
[ -z "$why" ] || fail "cat's reason lines: $why"

# --- a folder or an archive given as a FILE: a hint, status 1
RAR=$CORPUS/rar/rar5/test_read_format_rar5_stored.rar
for command in info convert; do
    out=()
    [ $command = convert ] && out=("$WORK/x.png")
    run 1 $command "$WORK/a" "${out[@]}"
    grep -qx "dusktool: $WORK/a: a folder, not an image file: give the files in it ($WORK/a/\*)" "$WORK/err" ||
        fail "$command of a folder: $(cat "$WORK/err")"
    run 1 $command "$WORK/pics.ZIP" "${out[@]}"
    grep -qx "dusktool: $WORK/pics.ZIP: a ZIP archive, not an image file: to read the files in it, give --source $WORK/pics.ZIP (dusktool --source $WORK/pics.ZIP info NAME)" \
        "$WORK/err" || fail "$command of a ZIP archive: $(cat "$WORK/err")"
    why=$(check_reasons "$WORK/err" "$WORK/pics.ZIP")
    [ -z "$why" ] || fail "$command of a ZIP archive: $why"
    if [ -f "$RAR" ]; then
        run 1 $command "$RAR" "${out[@]}"
        grep -q "^dusktool: $RAR: a RAR archive, not an image file: to read the files in it, give --source $RAR " "$WORK/err" ||
            fail "$command of a RAR archive: $(cat "$WORK/err")"
    fi
done
run 1 info "$WORK/missing.zip"
grep -q "archive" "$WORK/err" && fail "info of a missing ZIP archive gives the archive hint: $(cat "$WORK/err")"
"$TOOL" info "$WORK/a" "$WORK/pics.ZIP" "$PNG/basn0g08.png" "$WORK/a/" >"$WORK/hints.out" 2>"$WORK/hints.err"
[ $? = 1 ] || fail "info of a folder and an archive does not end with 1"
why=$(check_reasons "$WORK/hints.err" "$WORK/a" "$WORK/pics.ZIP" "$PNG/basn0g08.png" "$WORK/a/")
[ -z "$why" ] || fail "info of a folder and an archive: $why"
"$TOOL" info -j 3 "$WORK/a" "$WORK/pics.ZIP" "$PNG/basn0g08.png" "$WORK/a/" >"$WORK/hints-j.out" 2>"$WORK/hints-j.err"
[ $? = 1 ] && cmp -s "$WORK/hints.out" "$WORK/hints-j.out" && cmp -s "$WORK/hints.err" "$WORK/hints-j.err" ||
    fail "info -j 3 of a folder and an archive differs from the plain loop"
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
why=$(check_reasons "$WORK/info-plain.err" "${many[@]}")
[ -z "$why" ] || fail "info over the corpus: $(head -5 <<<"$why")"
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
