# The press rule's keys on the real program, sourced by run_e2e.sh (the helpers of e2e_lib.sh and
# steps_house_rules.sh): X keys as the X server sends them, and as a screen reader user's session
# passes them on. While a screen reader listens on the accessibility bus, Qt's bridge hands every
# key to the bus before the program has it, and the program gets it back from the bridge a moment
# later; the listener here (a11y_probe.py follow-focus) also hears where the focus goes.
#   - Return twice on a button that opens a question, 50, 120 and 300 ms apart: Submit For
#     Approval on a draft without audio ("Audio Required"), Log Out ("Log out?") and the Control
#     Panel's Save Changes ("Save User Changes?"): the question still stands, the focus on its safe
#     answer. From the X server alone, then with a screen reader listening.
#   - With a screen reader listening, over "Leave with work not saved?": Alt or Control with an
#     arrow and the back key move the focus nowhere (no focus event heard on Leave), Right and
#     Left alone move between the answers, and Return answers Stay.
# A broken rule is noted and the suite goes on; the figures are printed at the end, and the suite
# fails when any rule was broken.
source "$(dirname "${BASH_SOURCE[0]}")/steps_house_rules.sh"

dispatcher_keys() {
    sign_in_through_tree "$dispatcher_login" "$dispatcher_password"
    store_a_draft
    open_the_draft
    type_into Details " UNSAVED KEYS WORDS"
    reach='probe_or_fail "the draft'"'"'s details" focus-last text Details
        probe tab-road "push button" "Submit For Approval" 20 >/dev/null'
    local listening
    for listening in "" "a screen reader listening"; do
        if [[ -n "$listening" ]]; then
            screen_reader_listens
            cover "Submit: keys over the questions, $listening"
            other_keys_over_question "the loaded draft" Details "UNSAVED KEYS WORDS"
        else
            cover "Submit: keys over the questions"
        fi
        second_return_over "Submit For Approval${listening:+, $listening}" "Submit For Approval" \
            "Audio Required" "Choose Audio"
    done
    screen_reader_leaves
    reach=""
    back_to_tabs

    open_more_row Account
    reach='probe tab-road "push button" "Log Out" 40 >/dev/null'
    for listening in "" "a screen reader listening"; do
        [[ -z "$listening" ]] || screen_reader_listens
        cover "Account: Log Out${listening:+, $listening}"
        second_return_over "Log Out${listening:+, $listening}" "Log Out" "Log out?" Cancel
    done
    reach=""
    grep -q QUARN_TOKEN "$prefs" || fault "Log out?: a second Return logged out"
    screen_reader_leaves
}

admin_keys() {
    rm -rf "$work/data"
    sign_in_through_tree "$super_login" "$super_password"
    open_more_row "Dashboard"
    probe_or_fail "Manage Users" press "push button" "Manage Users"
    probe_or_fail "the user search" focus text "Search users"
    type_keys "hale"
    probe_or_fail "the user Morgan Hale" press-text "push button" "Morgan Hale"
    probe_or_fail "the editor holding the user" wait-value text "Real Name" "Morgan Hale" 20
    type_into "Real Name" " UNSAVED NAME"
    echo "---- control panel keys" >>"$log"
    reach='probe tab-road "push button" "Save Changes" 30 >/dev/null'
    local listening
    for listening in "" "a screen reader listening"; do
        [[ -z "$listening" ]] || screen_reader_listens
        cover "Control Panel: Save Changes${listening:+, $listening}"
        second_return_over "Control Panel Save Changes${listening:+, $listening}" "Save Changes" \
            "Save User Changes?" Cancel
    done
    reach=""
    ! logged_since "control panel keys" "^admin save body: " ||
        fault "Save User Changes?: a second Return saved"
    screen_reader_leaves
}

house_keys_steps() {
    start_accessibility_bus
    trap 'screen_reader_leaves; stop_accessibility_bus; cleanup' EXIT
    dispatcher_keys
    stop_program
    admin_keys
    stop_program
    report_figures
}
