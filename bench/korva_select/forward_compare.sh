# Sourced by ls_compare.sh and ml_compare.sh: forward_compare KIND TITLE PEER checks that KORVA's
# forward selection (the program written by the caller's prog T, T the threads) enters the same
# inputs in the same order as np_forward.py KIND on d.npz, then times both on one and on eight
# threads (medians of three: whole process with its processor time, and fit against fit) and
# prints the ratios. Reads dir, build, here, n, p and slentry of the caller.
forward_compare() {
    kind=$1 title=$2 peer=$3
    prog 1
    "$build/bin/zav" run "$dir/sel.zav" > "$dir/list.txt" 2> "$dir/log.txt" || { cat "$dir/log.txt" >&2; exit 1; }
    sed -n 's/.*Effect \([^ ]*\) is entered\..*/\1/p' "$dir/list.txt" > "$dir/ours.txt"
    /usr/bin/python3 "$here/np_forward.py" "$kind" "$dir/d.npz" "$slentry" "$dir/np.txt" > /dev/null
    if ! cmp -s "$dir/ours.txt" "$dir/np.txt"; then
        echo "FAILED: the inputs entered differ (KORVA left, numpy right):" >&2
        diff "$dir/ours.txt" "$dir/np.txt" | head -20 >&2
        exit 1
    fi
    entered=$(wc -l < "$dir/ours.txt")
    echo "the same $entered inputs entered in the same order by KORVA and numpy"
    for t in 1 8; do
        prog $t
        ours=$(zav_korva_median "$dir/sel.zav")
        theirs=$(OPENBLAS_NUM_THREADS=$t OMP_NUM_THREADS=$t zav_median3_part '$1 == "FIT" { print $2 }' "$dir/np.out" "$dir/np.log" \
            /usr/bin/python3 "$here/np_forward.py" "$kind" "$dir/d.npz" "$slentry")
        grep -q "^FIT" "$dir/np.out" || { cat "$dir/np.log" >&2; exit 1; }
        awk -v t=$t -v a="$ours" -v b="$theirs" -v n="$n" -v p="$p" -v e="$entered" -v title="$title" -v peer="$peer" 'BEGIN {
            split(a, A, ","); split(b, B, ",")
            printf "%d x %d %s forward path (%d entered), %d thread(s), medians of 3, whole process (processor) / fit, seconds:\n", n, p, title, e, t
            printf "  KORVA %.3f (%.3f) / %.3f; %s %.3f (%.3f) / %.3f; ratio whole process %.3f, fit %.3f\n",
                   A[1], A[2], A[3], peer, B[1], B[2], B[3], A[1] / B[1], A[3] / B[3] }'
    done
    echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
}
