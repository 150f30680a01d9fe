# The figures of the drift harness's samples ("TRUE ERROR EVENT" lines in
# time order; see drift.sh), from the from-th correct reference on and up to
# the first sample tagged upto:
#   segment T EVENT MOVE  from each boot or correct reference to the next
#                         event (boot, reference, off, end...): how far the
#                         error moved from its value right after the event
#   boot T ERROR MEASURED KERNEL INSIDE  each boot's error once its unit
#                         had run (and as the kernel left it); MEASURED 1
#                         once an off period had been measured (a correct
#                         reference after an earlier boot); reported for
#                         every boot, INSIDE 1 for those of the span
#   window N RMS MAX      the grid samples ("-") of that span: their number,
#                         the root mean square and the largest error
# The guest's busybox awk has no sqrt(): Newton's steps.
function root(x,    r, i) {
    r = x > 1 ? x : 1
    for (i = 0; i < 60; i++) r = (r + x / r) / 2
    return r
}
function close_segment() {
    if (open) printf "segment %d %s %.3f\n", seg_t, seg_event, seg_move
    open = 0
}
{
    t = $1; e = $2; ev = $3
    if (ev == upto) stopped = 1
    # The samples of the machine running on; one tagged with another event
    # was taken after it.
    if (open && (ev == "-" || ev == "timer" || ev == "before" || ev == "off" || ev == "end")) {
        d = e - seg_e
        if (d < 0) d = -d
        if (d > seg_move) seg_move = d
    }
    if (ev != "-" && ev != "timer" && ev != "before") close_segment()
    if (ev ~ /^kernel/) kernel = e
    if (ev == "reference") {
        refs++
        if (booted) measured = 1
    }
    inside = refs >= from && !stopped
    if (ev == "boot") {
        printf "boot %d %.3f %d %.3f %d\n", t, e, measured, kernel, inside
        booted = 1
    }
    if (ev == "boot-dead") printf "boot-dead %d %.3f\n", t, e
    if (inside && (ev == "reference" || ev == "boot")) {
        open = 1; seg_t = t; seg_event = ev; seg_e = e; seg_move = 0
    }
    if (inside && ev == "-") {
        n++; sum += e * e
        a = e < 0 ? -e : e
        if (a > max) max = a
    }
}
END {
    close_segment()
    printf "window %d %.3f %.3f\n", n, n ? root(sum / n) : 0, max
}
