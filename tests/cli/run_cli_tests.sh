#!/usr/bin/env bash
# End-to-end checks of sferion-render: exit statuses, what goes to which stream, and output
# files that appear whole or not at all.
set -u
tool=$1
sanitizers=${2:-}  # the sanitizers the tool was built with, if any
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # description, condition...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

"$tool" --generations 2 >"$work/out" 2>"$work/err"; status=$?
check "a run exits 0" test $status -eq 0
check "final line on standard output" grep -Eq '^29 spheres, [0-9]+\.[0-9] sec\.$' "$work/out"
check "progress on standard error" grep -qx 'iteration 2: +20, now 29.' "$work/err"
check "first progress text" grep -qx 'iteration 0:   now 4.' "$work/err"

"$tool" --generations 2 --quiet >"$work/out" 2>"$work/err"
check "--quiet silences progress" test ! -s "$work/err"

"$tool" --generations 4 --remove larger --remove group-a --spheres "$work/s.csv" --quiet >/dev/null
check "csv header" test "$(head -1 "$work/s.csv")" = "index,x,y,z,radius,generation,lineage"
check "csv rows after removals" test "$(($(wc -l <"$work/s.csv") - 1))" -lt 218
check "csv row format" grep -Eq '^0,-?[0-9.e-]+,-?[0-9.e-]+,-?[0-9.e-]+,[0-9.e-]+,[0-9]+,[0-9]+$' "$work/s.csv"
check "no temporary file left" test "$(ls "$work" | wc -l)" -eq 3

"$tool" --generations 4 --spheres "$work/s.csv" --quiet >/dev/null
check "csv of 299 spheres" test "$(($(wc -l <"$work/s.csv") - 1))" -eq 299

"$tool" --version >"$work/out"; check "version" grep -qx 'Sferion 1.0' "$work/out"
"$tool" --help >"$work/out"; status=$?
check "help exits 0" test $status -eq 0
check "help lists the options" grep -q -- '--remove OP' "$work/out"
check "help lists the low-memory status" grep -q '^  3  memory ran out' "$work/out"

for bad in "--generations 14" "--curvature 1" "--bogus" "--generations" "--generations 2 --curvature 3" "--remove upward"; do
  # shellcheck disable=SC2086
  "$tool" $bad >"$work/out" 2>"$work/err"; status=$?
  check "'$bad' exits 2" test $status -eq 2
  check "'$bad' explains itself" test -s "$work/err"
  check "'$bad' prints no result" test ! -s "$work/out"
done

# An unwritable target: exit 1, a message that names the file, and the old file untouched.
mkdir "$work/locked"
echo "keep me" >"$work/locked/s.csv"
chmod 555 "$work/locked"
if [ ! -w "$work/locked" ]; then
  "$tool" --generations 1 --spheres "$work/locked/s.csv" --quiet >/dev/null 2>"$work/err"; status=$?
  check "unwritable file exits 1" test $status -eq 1
  check "message names the file" grep -q "locked/s.csv" "$work/err"
  check "old file untouched" test "$(cat "$work/locked/s.csv")" = "keep me"
fi
chmod 755 "$work/locked"
"$tool" --generations 1 --spheres "$work/missing/dir/s.csv" --quiet >/dev/null 2>"$work/err"; status=$?
check "missing folder exits 1" test $status -eq 1
check "missing folder leaves nothing" test ! -e "$work/missing"

# Statistics: to standard output alone, or to a file that appears whole.
"$tool" --generations 5 --stats - >"$work/out" 2>"$work/err"; status=$?
check "stats run exits 0" test $status -eq 0
check "stats header first" test "$(head -1 "$work/out")" = "exponent,curvature_below,spheres_below,spheres_in_band"
check "stats count every sphere" test "$(awk -F, 'NR > 1 && NF == 4 && $1 ~ /^[0-9]+$/ { n = $3 } END { print n }' "$work/out")" = 989
check "stats per generation sum up" test "$(awk -F, '/^generation,/ { on = 1; next } on && NF == 2 { s += $2 } NF < 2 { on = 0 } END { print s }' "$work/out")" = 989
check "final line moves to standard error" grep -Eq '^989 spheres, ' "$work/err"
check "no final line among the table" test "$(grep -c 'spheres, ' "$work/out")" -eq 0
"$tool" --curvature 9 --remove init --stats "$work/st.csv" --quiet >"$work/out"
check "stats file with a fit" grep -Eq '^2\.4[0-9]+,0\.[0-9]+,7,9$' "$work/st.csv"
check "stats after removals" grep -q '^9,512,1140931,' "$work/st.csv"
check "final line stays on standard output" grep -Eq '^1140935 spheres, ' "$work/out"
check "no temporary stats file left" test "$(ls "$work" | grep -c '^st')" -eq 1
"$tool" --generations 1 --stats "$work/missing/st.csv" --quiet >/dev/null 2>"$work/err"; status=$?
check "stats in a missing folder exits 1" test $status -eq 1
"$tool" --generations 1 --stats "" >/dev/null 2>"$work/err"; status=$?
check "empty stats name exits 2" test $status -eq 2

# 3D print: a binary STL that appears whole, or status 2 in a build without OpenVDB.
"$tool" --generations 4 --min-radius 0.02 --stl "$work/m.stl" >"$work/out" 2>"$work/err"; status=$?
if [ $status -eq 2 ] && grep -q "is not available" "$work/err"; then
  echo "skipped: --stl (not in this build)"
  check "no STL without OpenVDB" test ! -e "$work/m.stl"
  check "no result without OpenVDB" test ! -s "$work/out"
else
  check "stl run exits 0" test $status -eq 0
  check "stl progress on standard error" grep -q '^mesh: [0-9]* triangles$' "$work/err"
  triangles=$(od -An -tu4 -j80 -N4 "$work/m.stl" | tr -d ' ')
  check "stl size matches its triangle count" test "$(stat -c %s "$work/m.stl")" -eq $((84 + 50 * ${triangles:-0}))
  check "no temporary stl left" test "$(ls "$work" | grep -c '^m\.stl')" -eq 1
  if command -v admesh >/dev/null; then
    admesh "$work/m.stl" >"$work/admesh" 2>&1
    check "admesh reads one part" grep -Eq 'Number of parts *: *1 ' "$work/admesh"
    check "admesh finds no open edge" grep -Eq 'Edges fixed *: *0$' "$work/admesh"
    check "admesh reverses no facet" grep -Eq 'Facets reversed *: *0$' "$work/admesh"
    check "admesh finds no backwards edge" grep -Eq 'Backwards edges *: *0$' "$work/admesh"
  fi
  "$tool" --generations 8 --voxel 0.001 --stl "$work/big.stl" --quiet >/dev/null 2>"$work/err"; status=$?
  check "a mesh beyond memory exits 2" test $status -eq 2
  check "a mesh beyond memory says what to change" grep -q -- '--voxel' "$work/err"
  check "no STL beyond memory" test ! -e "$work/big.stl"
fi
for bad in "--overlap 0.1" "--min-radius 0.02" "--stl $work/x.stl --overlap 0.7" "--stl $work/x.stl --voxel 0"; do
  # shellcheck disable=SC2086
  "$tool" --generations 1 $bad >"$work/out" 2>"$work/err"; status=$?
  check "'$bad' exits 2" test $status -eq 2
  check "'$bad' explains itself" test -s "$work/err"
  check "'$bad' writes no STL" test ! -e "$work/x.stl"
done

# Pictures: PNG files of the pane's size, the id map at twice that, numbered spin frames.
png_size() {  # width x height from the IHDR chunk
  od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'
}
pics="$work/pics"
mkdir "$pics"
"$tool" --generations 3 --quiet --size 64x48 -o "$pics/p.png" --id-map "$pics/id.png" >"$work/out"; status=$?
check "picture run exits 0" test $status -eq 0
check "picture run still reports the packing" grep -Eq '^89 spheres, ' "$work/out"
check "PNG signature" test "$(od -An -tx1 -N8 "$pics/p.png" | tr -d ' ')" = 89504e470d0a1a0a
check "picture is the pane's size" test "$(png_size "$pics/p.png")" = 64x48
check "id map is the raster's size" test "$(png_size "$pics/id.png")" = 128x96
"$tool" --generations 3 --quiet --size 64x48 --stereo parallel --preview -o "$pics/s.png" >/dev/null
check "stereo preview keeps the pane's size" test "$(png_size "$pics/s.png")" = 64x48

"$tool" --generations 2 --quiet --size 32x32 --spin-frames 3 -o "$pics/f-%02d.png" >/dev/null; status=$?
check "spin frames exit 0" test $status -eq 0
check "spin frames are numbered 1 to N" test -s "$pics/f-01.png" -a -s "$pics/f-02.png" -a -s "$pics/f-03.png"
check "no frame beyond N" test ! -e "$pics/f-00.png" -a ! -e "$pics/f-04.png"
check "spin frames differ" test "$(cmp -s "$pics/f-01.png" "$pics/f-03.png"; echo $?)" -ne 0
check "no temporary picture left" test "$(ls "$pics" | wc -l)" -eq 6

for bad in "--spin-frames 2 -o $pics/g.png" "--spin-frames 2 -o $pics/g%s%n.png" "--spin-frames 2 -o $pics/g%d%d.png" \
           "--shading flat -o $pics/g.png" "--size 15x10 -o $pics/g.png" "--azimuth 10" "--light 9:0,0 -o $pics/g.png"; do
  # shellcheck disable=SC2086
  "$tool" --generations 1 $bad >"$work/out" 2>"$work/err"; status=$?
  check "'$bad' exits 2" test $status -eq 2
  check "'$bad' explains itself" test -s "$work/err"
  check "'$bad' writes no picture" test "$(ls "$pics" | wc -l)" -eq 6
done

chmod 555 "$work/locked"
if [ ! -w "$work/locked" ]; then
  "$tool" --generations 1 --quiet --size 32x32 -o "$work/locked/p.png" >/dev/null 2>"$work/err"; status=$?
  check "unwritable picture exits 1" test $status -eq 1
  check "picture message names the file" grep -q "locked/p.png" "$work/err"
  check "no picture in the locked folder" test ! -e "$work/locked/p.png"
fi
chmod 755 "$work/locked"
"$tool" --generations 1 --quiet --size 32x32 -o "$work/missing/p.png" >/dev/null 2>"$work/err"; status=$?
check "picture in a missing folder exits 1" test $status -eq 1

# -o -: binary PPM on standard output, one frame after another, as a standard reader splits them;
# the same pixels as the PNG frames; the final line on standard error.
"$tool" --generations 2 --quiet --size 32x24 --spin-frames 3 -o - >"$work/stream.ppm" 2>"$work/err"; status=$?
check "PPM stream exits 0" test $status -eq 0
check "PPM stream's final line on standard error" grep -Eq '^[0-9]+ spheres, ' "$work/err"
mkdir "$work/split"
pnmsplit "$work/stream.ppm" "$work/split/f-%d.ppm" 2>/dev/null
check "PPM stream holds three frames" test "$(ls "$work/split" | wc -l)" -eq 3
check "PPM frames are 32 by 24" test "$(pamfile -allimages "$work/stream.ppm" | grep -c '32 by 24')" -eq 3
"$tool" --generations 2 --quiet --size 32x24 --spin-frames 3 -o "$work/split/p-%d.png" >/dev/null
for n in 1 2 3; do
  check "PPM frame $n has the PNG frame's pixels" \
    cmp -s "$work/split/f-$((n - 1)).ppm" <(pngtopnm "$work/split/p-$n.png")
done
"$tool" --generations 1 --quiet --size 32x32 --id-map - >"$work/id.ppm" 2>/dev/null; status=$?
check "id map on standard output is a 64 by 64 PPM" test $status -eq 0 -a "$(pamfile "$work/id.ppm" | grep -c '64 by 64')" -eq 1
for bad in "-o - --id-map -" "-o - --stats -" "--id-map - --stats - -o $work/x.png" "--spin-frames 2 -o $work/x.png"; do
  # shellcheck disable=SC2086
  "$tool" --generations 1 --quiet $bad >"$work/out" 2>"$work/err"; status=$?
  check "'$bad' exits 2" test $status -eq 2
  check "'$bad' writes nothing to standard output" test ! -s "$work/out"
done

# Frames are written while the next one renders: a frame that cannot be written still stops the
# spin with status 1 and names its file, and no later frame is written.
spin="$work/spin"
mkdir -p "$spin/h-2.png"
"$tool" --generations 1 --quiet --size 32x32 --spin-frames 4 -o "$spin/h-%d.png" >/dev/null 2>"$work/err"; status=$?
check "unwritable spin frame exits 1" test $status -eq 1
check "spin message names the frame" grep -q "h-2.png" "$work/err"
check "frames before it are written" test -s "$spin/h-1.png"
check "no frame after it is written" test ! -e "$spin/h-4.png"

# Memory running out: under an address-space limit the run ends in its orderly low-memory abort
# with status 3, --spheres still writes every sphere made, and the spheres fill most of the
# limit (47 bytes each in the list). Needs prlimit; sanitizers reserve terabytes of address
# space, so no limit can be set under them.
if command -v prlimit >/dev/null && [ -z "$sanitizers" ]; then
  limit=67108864
  prlimit --as=$limit "$tool" --curvature 10 --threads 2 --spheres "$work/low.csv" \
    >"$work/out" 2>"$work/err"; status=$?
  check "low memory exits 3" test $status -eq 3
  check "low memory final line" grep -Eq '^[0-9]+ spheres, [0-9]+\.[0-9] sec, aborted: low mem!$' "$work/out"
  check "low memory progress text" grep -qx 'low memory, aborted.' "$work/err"
  made=$(grep -Eo '^[0-9]+' "$work/out")
  check "csv holds every sphere made" test "$(($(wc -l <"$work/low.csv") - 1))" -eq "${made:-0}"
  check "csv ends with the last sphere" grep -q "^$((${made:-0} - 1))," <(tail -1 "$work/low.csv")
  check "spheres fill at least half the limit" test $((${made:-0} * 47)) -ge $((limit / 2))
else
  echo "skipped: low memory (no prlimit, or built with sanitizers)"
fi

exit $((failures > 0))
