#!/usr/bin/env bash
# The statistics of a curvature-11 run (35 million spheres, about 2 GB) against the published
# values: N(curvature < 2^10) = 6,335,399 as every curvature-10 run counts it, and a fractal
# dimension within 0.01 of 2.4739465 (Borkovec, De Paris and Peikert, 1994).
set -u
tool=$1
table=$("$tool" --curvature 11 --quiet --stats -) || { echo "FAILED: the run"; exit 1; }
status=0
count=$(awk -F, '$1 == 10 && NF == 4 { print $3 }' <<<"$table")
if [ "$count" = 6335399 ]; then echo "ok: N(k < 2^10) = $count"; else
  echo "FAILED: N(k < 2^10) = '$count', not 6335399"; status=1; fi
count=$(awk -F, '$1 == 11 && NF == 4 { print $3 }' <<<"$table")
if [ "$count" = 35205011 ]; then echo "ok: N(k < 2^11) = $count"; else
  echo "FAILED: N(k < 2^11) = '$count', not every sphere of the run"; status=1; fi
fit=$(awk -F, 'found { print; exit } $1 == "dimension" { found = 1 }' <<<"$table")
if awk -F, '{ d = $1 - 2.4739465; exit !(d < 0.01 && d > -0.01 && $2 > 0) }' <<<"$fit"; then
  echo "ok: dimension $fit"; else echo "FAILED: dimension '$fit'"; status=1; fi
exit $status
