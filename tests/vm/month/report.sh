#!/usr/bin/env bash
# The month's figures and plot from the samples run.sh collected:
#
#   tests/vm/month/report.sh OUT    (OUT/month-kep.samples, month-refs.samples)
#
# writes OUT/figures.md (the table, as the issue's, and every boot) and
# OUT/month.svg (the error over the month, drawn here as SVG text), and
# prints the first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
policies="kep refs"
label_kep="kep"
label_refs="set the clock at references only"

figures() { awk -v from=2 -v upto=mistyped -f "$here/../guest/drift-figures.awk" "$out/month-$1.samples"; }

{
    echo "| system clock − true time, 30-minute samples while on | from the second reference to the mistyped one: RMS / max | right after the boots in that span | largest move between two events in that span |"
    echo "|---|---|---|---|"
    for policy in $policies; do
        eval label=\$label_$policy
        figures $policy | awk -v label="$label" '
            $1 == "window" { rms = $3; max = $4 }
            $1 == "boot" && $6 { boots = boots (boots ? ", " : "") sprintf("%+.2f", $3) }
            $1 == "segment" && $4 > move { move = $4 }
            END { printf "| %s | %.2f s / %.2f s | %s s | %.2f s |\n", label, rms, max, boots, move }'
    done
    echo
    echo "| boot (true time, UTC) | off | policy | as the kernel set it | after the boot unit |"
    echo "|---|---|---|---|---|"
    for policy in $policies; do
        eval label=\$label_$policy
        awk -v label="$label" '
            $3 == "off" { off = $1 }
            $3 ~ /^kernel/ { kernel = $2; hours = ($1 - off) / 3600 }
            $3 ~ /^boot/ {
                cmd = "TZ=UTC date -d @" int($1) " +\"%a %d %b %H:%M UTC\""
                cmd | getline when
                close(cmd)
                if ($3 == "boot-dead") printf "| %s | %.0f h, the battery dead | %s | the year 2000 | — |\n", when, hours, label
                else printf "| %s | %.0f h | %s | %+.3f s | %+.3f s |\n", when, hours, label, kernel, $2
            }' "$out/month-$policy.samples"
    done
} >"$out/figures.md"
cat "$out/figures.md"

# The plot: both policies' error against the days since the start, off
# periods shaded, references as lines; the scale is that of the span up to
# the mistyped reference, and what lies beyond it is drawn at the edge.
awk -v policies="$policies" -v labels="$label_kep|$label_refs" '
    function x(t) { return 70 + (t - t0) / span * 860 }
    function y(e) {
        if (e > top) e = top
        if (e < -top) e = -top
        return 40 + (top - e) / (2 * top) * 340
    }
    FNR == 1 { p++; name[p] = FILENAME }
    { t[p, ++n[p]] = $1; e[p, n[p]] = $2; ev[p, n[p]] = $3 }
    p == 1 && FNR == 1 { t0 = $1 }
    p == 1 { t1 = $1 }
    $3 == "mistyped" { late[p] = 1 }
    !late[p] && $2 < 1000 && $2 > -1000 { a = $2 < 0 ? -$2 : $2; if (a > top) top = a }
    END {
        top = int(top + 1)
        span = t1 - t0
        split(labels, label, "|")
        colour[1] = "#c0392b"; colour[2] = "#2471a3"
        print "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"460\" font-family=\"sans-serif\" font-size=\"12\">"
        print "<rect width=\"960\" height=\"460\" fill=\"white\"/>"
        # Off periods and references, from the first policy.
        for (i = 1; i <= n[1]; i++) {
            if (ev[1, i] == "off") {
                for (j = i + 1; j <= n[1] && ev[1, j] !~ /^kernel/; j++) {}
                if (j <= n[1]) printf "<rect x=\"%.1f\" y=\"40\" width=\"%.1f\" height=\"340\" fill=\"#eeeeee\"/>\n", x(t[1, i]), x(t[1, j]) - x(t[1, i])
            }
            # (the mistyped one right of its line, so that it clears the one before)
            if (ev[1, i] == "reference" || ev[1, i] == "mistyped")
                printf "<line x1=\"%.1f\" y1=\"40\" x2=\"%.1f\" y2=\"380\" stroke=\"#888\" stroke-dasharray=\"4 3\"/><text x=\"%.1f\" y=\"34\" text-anchor=\"%s\" fill=\"#555\">%s</text>\n", x(t[1, i]), x(t[1, i]), x(t[1, i]) + (ev[1, i] == "mistyped" ? 3 : -3), ev[1, i] == "mistyped" ? "start" : "end", ev[1, i]
        }
        # Axes: seconds every whole step, days every week.
        step = top > 10 ? 5 : (top > 4 ? 2 : 1)
        for (s = -top; s <= top; s++) if (s % step == 0) {
            printf "<line x1=\"70\" y1=\"%.1f\" x2=\"930\" y2=\"%.1f\" stroke=\"%s\"/>\n", y(s), y(s), s == 0 ? "#444" : "#dddddd"
            printf "<text x=\"64\" y=\"%.1f\" text-anchor=\"end\">%+d s</text>\n", y(s) + 4, s
        }
        for (d = 0; d * 86400 <= span; d += 7)
            printf "<text x=\"%.1f\" y=\"398\" text-anchor=\"middle\">day %d</text>\n", x(t0 + d * 86400), d
        # Each policy: one line for each time the machine ran.
        for (q = 1; q <= p; q++) {
            line = ""
            for (i = 1; i <= n[q]; i++) {
                if (e[q, i] > 1000 || e[q, i] < -1000) continue
                line = line sprintf("%.1f,%.1f ", x(t[q, i]), y(e[q, i]))
                if (ev[q, i] == "off" || i == n[q]) {
                    printf "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"%s\"/>\n", colour[q], line
                    line = ""
                }
            }
            printf "<line x1=\"80\" y1=\"%d\" x2=\"110\" y2=\"%d\" stroke=\"%s\" stroke-width=\"2\"/><text x=\"116\" y=\"%d\">%s</text>\n", 414 + 18 * (q - 1), 414 + 18 * (q - 1), colour[q], 418 + 18 * (q - 1), label[q]
        }
        printf "<text x=\"480\" y=\"20\" text-anchor=\"middle\" font-size=\"14\">System clock − true time over the month (grey: off; beyond %d s drawn at the edge)</text>\n", top
        print "</svg>"
    }' $(for policy in $policies; do echo "$out/month-$policy.samples"; done) >"$out/month.svg"
echo "plot: $out/month.svg"
