# Keys typed ahead as a page opens, on every row of the More page, sourced by run_e2e.sh (the
# helpers of e2e_lib.sh and steps_house_rules.sh): Return, Tab, Return as X sends them, 50 and
# 150 ms apart, with a screen reader listening on the accessibility bus (Qt's bridge then hands
# every key to the bus before the program has it, and the program gets it back a moment later):
# the Tab goes on from the page's first stop, or goes nowhere the page has no second stop yet, and
# the second Return never leaves the page it was typed for (typed_ahead_on_rows). Every row of the
# administrator's More page, then the rows of the dispatcher's that the administrator's lacks;
# Approvals from the X server alone too. A broken rule is noted and the suite goes on; the
# figures are printed at the end, and the suite fails when any rule was broken.
source "$(dirname "${BASH_SOURCE[0]}")/steps_house_rules.sh"

typed_ahead_steps() {
    start_accessibility_bus
    trap 'screen_reader_leaves; stop_accessibility_bus; cleanup' EXIT
    sign_in_through_tree "$super_login" "$super_password"
    local admin_rows rows row
    mapfile -t admin_rows < <(more_rows)
    echo "  the administrator's rows of More: ${admin_rows[*]}"
    ((${#admin_rows[@]} > 0)) || fail "no rows read on the More page"
    back_to_tabs
    cover "Approvals: keys typed ahead"
    typed_ahead_on_rows "50 150" Approvals
    screen_reader_listens
    cover "More: keys typed ahead on every row (administrator), a screen reader listening"
    typed_ahead_on_rows "50 150" "${admin_rows[@]}"
    screen_reader_leaves
    stop_program

    rm -rf "$work/data"
    sign_in_through_tree "$dispatcher_login" "$dispatcher_password"
    rows=()
    while IFS= read -r row; do
        [[ " ${admin_rows[*]} " == *" $row "* ]] || rows+=("$row")
    done < <(more_rows)
    echo "  the dispatcher's rows of More the administrator's lacks: ${rows[*]}"
    back_to_tabs
    if ((${#rows[@]} > 0)); then
        screen_reader_listens
        cover "More: keys typed ahead on the dispatcher's own rows, a screen reader listening"
        typed_ahead_on_rows "50 150" "${rows[@]}"
        screen_reader_leaves
    fi
    stop_program
    report_figures
}
