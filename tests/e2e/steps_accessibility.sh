# The real program read and worked through the AT-SPI accessibility bus, as a screen reader such
# as Orca meets it, sourced by run_e2e.sh (the helpers of e2e_lib.sh). The super administrator
# signs in through the tree (the fields found by role and name, their text set through the
# editable-text interface, the button pressed by its action), opens a feed card, opens a user in
# the Control Panel by the card's action, hears the error of a save the backend refuses (Riley
# Quill's) as an event, opens the General Chat card by its action and sends a chat message by
# keyboard (Tab from the composer to Send, then Space: Return adds a line to the message).
# a11y_probe.py does the reading; every wait on it is bounded.
#
# The session bus is a private one that offers only the accessibility service (no keyring, so
# no password prompt takes the keyboard), and Qt is told to serve the tree without a desktop
# setting that asks for it (start_accessibility_bus in e2e_lib.sh).

# sign_in_through_tree LOGIN PASSWORD: the sign-in form, filled and sent through the tree.
sign_in_through_tree() {
    echo "---- a11y sign in $1" >>"$log"
    start_program
    probe_or_fail "the sign-in form's Login ID field" wait text "Login ID" 40
    probe_or_fail "setting the Login ID" set-text text "Login ID" "$1"
    probe_or_fail "setting the Password" set-text "password text" "Password" "$2"
    probe_or_fail "pressing Sign In" press "push button" "Sign In"
    wait_for 30 "the sign-in request" logged_since "a11y sign in $1" "POST /v2/login_mobile.php"
    wait_for 20 "the stored session" grep -q QUARN_TOKEN "$prefs"
}

# log_holds LOG MARK PATTERN N: waits (at most 20 s) until the request log holds N lines matching
# PATTERN after the line "---- MARK"; run inside the commands a probe count runs.
log_holds() {
    local deadline=$((SECONDS + 20))
    until (($(sed -n "/^---- $2\$/,\$p" "$1" | grep -c -- "$3") >= $4)); do
        ((SECONDS < deadline)) || { echo "timed out waiting for $4 × '$3'" >&2; return 1; }
        sleep 0.2
    done
}

# type_keys TEXT: typed on the keyboard into the window's focused field.
type_keys() {
    xdotool windowfocus "$(window_id)"
    xdotool type --delay 20 "$1"
}

# open_more_row NAME: the More tab, then its row for an overflow page.
open_more_row() {
    probe_or_fail "the More tab" press "page tab" "More"
    probe_or_fail "the More page's row $1" press "push button" "$1"
}

accessibility_steps() {
    start_accessibility_bus

    echo "== sign in through the tree"
    sign_in_through_tree "$super_login" "$super_password"
    import -window root "$artefacts/01-signed-in.png"

    echo "== a feed card opened through its row's action"
    probe_or_fail "the Recent tab" press "page tab" "Recent"
    echo "---- a11y feed" >>"$log"
    probe_or_fail "the feed's Structure Fire card" press-row "Incidents" "Structure Fire"
    wait_for 20 "the detail's request" logged_since "a11y feed" "GET /v2/incident.php token=yes id=203"
    probe_or_fail "the detail page" wait any "Incident detail"
    import -window root "$artefacts/02-detail.png"
    probe_or_fail "Back from the detail" press "push button" "Back"
    probe_or_fail "the feed again" wait list "Incidents"

    echo "== a Control Panel user opened"
    echo "---- a11y admin" >>"$log"
    open_more_row "Dashboard"
    probe_or_fail "Manage Users" press "push button" "Manage Users"
    # The search runs as the user types (text set through the tree is not typing).
    probe_or_fail "the user search" focus text "Search users"

    echo "== the loaded count spoken once, through a refresh"
    # A search, then Refresh once its answer is shown: the page is drawn again many times
    # meanwhile, and the same count is said once, not on each drawing.
    echo "---- a11y loaded" >>"$log"
    local loaded="Loaded 2 users"
    probe_or_fail "'$loaded' spoken exactly once" count 2 --speaks "$loaded" 1 --hidden-focus 0 -- \
        bash -c "$(declare -f log_holds); set -e
            xdotool windowfocus $(window_id); xdotool type --delay 20 l
            log_holds '$log' 'a11y loaded' '^admin list q: l\$' 1
            /usr/bin/python3 '$a11y_dir/a11y_probe.py' $app_pid wait-text notification '$loaded' 20
            /usr/bin/python3 '$a11y_dir/a11y_probe.py' $app_pid press 'push button' Refresh
            log_holds '$log' 'a11y loaded' '^admin list q: l\$' 2"
    xdotool windowfocus "$(window_id)"
    xdotool key ctrl+a
    type_keys "hale"
    wait_for 20 "the search request" logged_since "a11y admin" "^admin list q: hale$"
    probe_or_fail "the user Morgan Hale" press-text "push button" "Morgan Hale"
    probe_or_fail "the editor holding the user" wait-value text "Real Name" "Morgan Hale" 20
    import -window root "$artefacts/03-user.png"

    echo "== a failed save's error heard"
    # The fake backend refuses to save Riley Quill, with its reason.
    probe_or_fail "the user search" focus text "Search users"
    xdotool windowfocus "$(window_id)"
    xdotool key ctrl+a
    type_keys "quill"
    wait_for 20 "the second search" logged_since "a11y admin" "^admin list q: quill$"
    probe_or_fail "the user Riley Quill" press-text "push button" "Riley Quill"
    probe_or_fail "the editor holding Riley" wait-value text "Real Name" "Riley Quill" 20
    probe_or_fail "the real-name field" focus text "Real Name"
    xdotool windowfocus "$(window_id)"
    xdotool key ctrl+a
    type_keys "Riley Quill-Read"
    probe_or_fail "Save Changes" press "push button" "Save Changes"
    echo "---- a11y save" >>"$log"
    local refusal="This account is managed by the county office."
    # The confirmation is the layer over the page: its Save Changes comes last in the tree.
    probe_or_fail "the confirmation" wait-text any "Save User Changes?" 20
    probe_or_fail "a notification carrying the refusal" hear "$refusal" 15 -- \
        /usr/bin/python3 "$a11y_dir/a11y_probe.py" "$app_pid" press-last "push button" "Save Changes"
    logged_since "a11y save" "^admin save body: " || fail "the save was not sent"
    import -window root "$artefacts/04-refused.png"
    # What the user typed is still there.
    probe_or_fail "the typed name kept" wait-value text "Real Name" "Riley Quill-Read" 5
    probe_or_fail "Back from the Control Panel" press "push button" "Back"
    # The refused edits are still work: Back asks before they go, and Leave drops them.
    probe_or_fail "the question naming the unsaved edits" wait-text dialog "not saved" 10
    probe_or_fail "Leave" press-last "push button" "Leave"
    probe_or_fail "the Dashboard again" wait "push button" "Manage Users"
    probe_or_fail "Back from the Dashboard" press "push button" "Back"

    echo "== the keyboard through the tabs and a sheet: focus never on a hidden object"
    # Each tab in turn (Ctrl+Tab, from More round to More), two Tabs into its page; then on the
    # Submit page the type sheet is opened from its button and closed with Escape.
    probe_or_fail "no object focused while hidden" count 1 --hidden-focus 0 -- bash -c "set -e
        xdotool windowfocus $(window_id)
        xdotool key Tab
        for tab in 1 2 3 4 5; do xdotool key --delay 150 ctrl+Tab Tab Tab; done
        xdotool key ctrl+Tab
        /usr/bin/python3 '$a11y_dir/a11y_probe.py' $app_pid focus 'push button' 'Select incident type…'
        xdotool key --delay 120 space
        /usr/bin/python3 '$a11y_dir/a11y_probe.py' $app_pid wait-text any 'Incident Type' 10
        xdotool key --delay 120 Escape Tab Tab"

    echo "== a chat message sent by keyboard"
    open_more_row "Chat"
    probe_or_fail "the General Chat card" press-text "push button" "General Chat"
    probe_or_fail "the room's composer" focus text "Message"
    echo "---- a11y chat" >>"$log"
    type_keys "Heard through the tree"
    # Tab leaves the composer for Send; Space presses it.
    xdotool key Tab
    xdotool key space
    wait_for 20 "the message in the room" logged_since "a11y chat" "chat room holds: Heard through the tree"
    import -window root "$artefacts/05-chat.png"
    stop_program
}
