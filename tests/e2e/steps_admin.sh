# The Control Panel in the real program, sourced by run_e2e.sh (the helpers of e2e_lib.sh), signed
# in as the super administrator: reached from the dashboard's "Manage Users", a search finds a
# user, the real name is changed and saved. The fake backend refuses any request without the
# administration token; its log shows the token in the address and in the body, the body saved,
# and the search that follows the save answering the new name. Then the administrator submits an
# incident, whose check of the account reads a profile without the administration token: the
# Dashboard still offers the tools, the Control Panel still sends the token, and so after a
# restart. Between the two, Tone Review on a desktop without a web browser.
#
# What is clicked is found where it is drawn through the accessibility tree: the dashboard's
# button, the result card in the left pane, the real-name field and, with the editor pane
# scrolled to its end, "Save Changes"; then the confirmation's. The search field lies along the
# top of the window, where nothing moves it.

drawn_at() { [[ "$(pixel "$1" "$2")" != "#000000" ]]; }
# saved_field KEY: a value of the last body the save endpoint received, as JSON text.
saved_field() {
    since admin | grep '^admin save body: ' | tail -n 1 | sed 's/^admin save body: //' |
        python3 -c 'import json, sys; print(json.dumps(json.load(sys.stdin).get(sys.argv[1])))' "$1"
}
expect_saved() {
    [[ "$(saved_field "$1")" == "$2" ]] || fail "the save sent $1 = $(saved_field "$1"), not $2"
}

admin_steps() {
    start_accessibility_bus
    sign_in "$super_login" "$super_password"

    echo "== the Control Panel: a user found, renamed and saved with the administration token"
    store_tab dashboard
    echo "---- admin" >>"$log"
    start_program
    wait_for 60 "the dashboard's stats request" logged_since admin "POST /v2/admin_dashboard_stats.php"
    # "Manage Users" in its panel, below the figures.
    wait_for 20 "the dashboard's panels" place_of "push button" "Manage Users"
    sleep 1
    click_on "push button" "Manage Users"
    # The Control Panel's search field is drawn over the dashboard's top figures.
    wait_for 20 "the Control Panel's search field" drawn_at 1200 63
    sleep 1
    import -window root "$artefacts/01-control-panel.png"
    click_at 700 63
    sleep 0.3
    xdotool type --delay 30 "hale"
    wait_for 20 "the search request" logged_since admin "^admin list q: hale$"
    since admin | grep -q "^admin list query token: e2e-admin-token; body admin_token: e2e-admin-token$" ||
        fail "the search did not carry the administration token in the address and the body"
    wait_for 20 "the result card" place_of any "Morgan Hale" where-text
    sleep 1
    import -window root "$artefacts/02-search.png"

    click_on any "Morgan Hale" where-text
    wait_for 20 "the editor" drawn_at 1200 160
    sleep 1
    import -window root "$artefacts/03-editor.png"
    click_on text "Real Name"
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 30 "Morgan Hale-Price"
    sleep 0.5
    xdotool mousemove --window "$(window_id)" 1037 500
    for _ in $(seq 15); do
        xdotool click 5
        sleep 0.05
    done
    sleep 1
    import -window root "$artefacts/04-edited.png"
    click_on "push button" "Save Changes"
    sleep 1.5
    import -window root "$artefacts/05-confirm.png"
    # "Save Changes" in the confirmation, the page beneath out of the tree.
    click_on "push button" "Save Changes"
    wait_for 20 "the save request" logged_since admin "^admin save body: "
    since admin | grep -q "^admin save query token: e2e-admin-token; body admin_token: e2e-admin-token$" ||
        fail "the save did not carry the administration token in the address and the body"
    expect_saved admin_token '"e2e-admin-token"'
    expect_saved user_id 301
    expect_saved login '"mhale"'
    expect_saved realname '"Morgan Hale-Price"'
    # What the editor has no control for, and what it did not touch, goes back as loaded.
    expect_saved send_pager 1
    expect_saved can_use_media_portal 1
    expect_saved pageremail '"5550123@sms.example.net"'
    expect_saved email '"morgan.hale@example.net"'
    expect_saved userlevel 1
    expect_saved notifications_from '"Ashford FD"'
    # The search after the save answers the new name, and the card shows it.
    wait_for 20 "the search after the save" bash -c \
        "sed -n '/^admin save body: /,\$p' '$log' | grep -q '^admin list answered: mhale (Morgan Hale-Price)$'"
    sleep 1.5
    import -window root "$artefacts/06-saved.png"
    stop_program

    tone_review_without_a_browser_steps
    admin_after_submission_steps
}

# Tone Review opens a page of the server, with the session's token in its address, in the web
# browser; on a desktop with none (nothing on the program's PATH) the page cannot open: the
# Control Panel says so, and the toolkit's own line about it, which quotes the address, reaches
# the program's output without the token.
tone_review_without_a_browser_steps() {
    echo "== Tone Review with no web browser to open it"
    mkdir -p "$work/no-browser"
    store_tab dashboard
    echo "---- tone review" >>"$log"
    unset BROWSER DEFAULT_BROWSER
    program_path="$work/no-browser" start_program
    wait_for 60 "the dashboard's stats request" logged_since "tone review" "POST /v2/admin_dashboard_stats.php"
    wait_for 20 "the dashboard's panels" place_of "push button" "Manage Users"
    sleep 1
    click_on "push button" "Manage Users"
    wait_for 20 "Tone Review in the Control Panel's bar" place_of "push button" "Tone Review"
    sleep 1
    click_on "push button" "Tone Review"
    probe_or_fail "the message that the page could not open" wait-text any "Unable to open tone review." 20
    import -window root "$artefacts/06b-tone-review.png"
    wait_for 10 "the toolkit's line about the browser" \
        grep -q "Unable to detect a web browser to launch '.*/v2/tone_review\.php" "$work/app.out"
    grep "Unable to detect a web browser to launch" "$work/app.out" | grep -q "tone_review\.php?token=\[redacted\]'" ||
        fail "the toolkit's line about the browser does not mask the token: $(grep 'Unable to detect a web browser' "$work/app.out")"
    stop_program
}

# dashboard_offers_manage_users MARKER WHEN: the Dashboard, loaded after the marker, draws "Manage
# Users"; a search typed in the Control Panel it opens carries the administration token.
dashboard_offers_manage_users() {
    wait_for 60 "the dashboard's stats request" logged_since "$1" "POST /v2/admin_dashboard_stats.php"
    wait_for 20 "Manage Users on the dashboard $2" place_of "push button" "Manage Users"
    sleep 1
    click_on "push button" "Manage Users"
    wait_for 20 "the Control Panel's search field" drawn_at 1200 63
    sleep 1
    click_at 700 63
    sleep 0.3
    xdotool type --delay 30 "hale"
    wait_for 20 "the search request $2" logged_since "$1" "^admin list q: hale$"
    since "$1" | grep -q "^admin list query token: e2e-admin-token; body admin_token: e2e-admin-token$" ||
        fail "the search $2 did not carry the administration token in the address and the body"
}

# The Submit form found by the names it draws; the form asks for audio (sent for approval
# instead) and names no responding agency (the administrator goes on).
admin_after_submission_steps() {
    echo "== a submission keeps the administration tools"
    store_tab submit
    echo "---- admin submit" >>"$log"
    start_program
    wait_for 60 "the incident types" logged_since "admin submit" "GET /v2/incident_types.php"
    sleep 3
    click_on "check box" "MVA"
    sleep 0.5
    click_on text "Street"
    xdotool type --delay 20 "118 Colerain Ave"
    click_on text "City"
    xdotool type --delay 20 "Colerain"
    sleep 1
    xdotool key Escape
    xdotool mousemove --window "$(window_id)" 700 500
    for _ in $(seq 40); do
        xdotool click 5
        sleep 0.05
    done
    sleep 1
    click_on text "Details"
    xdotool type --delay 20 "Car into a pole, wires down"
    sleep 1
    click_on "push button" "Submit"
    sleep 1.5
    click_on "push button" "Send for Approval"
    sleep 1.5
    click_on "push button" "Continue"
    wait_for 20 "the submission" logged_since "admin submit" "^submit body: "
    logged_since "admin submit" "GET /v2/account_profile_get.php" ||
        fail "the submission did not check the account with its profile"
    sleep 1.5
    import -window root "$artefacts/07-submitted.png"
    click_on "push button" "OK"
    sleep 1
    # The Dashboard from More, in the same run: the session's user is the one the check kept.
    click_bar 4
    sleep 1.5
    echo "---- admin after submit" >>"$log"
    click_on "push button" "Dashboard"
    dashboard_offers_manage_users "admin after submit" "after the submission"
    import -window root "$artefacts/08-control-panel-after-submit.png"
    stop_program

    store_tab dashboard
    echo "---- admin restart" >>"$log"
    start_program
    dashboard_offers_manage_users "admin restart" "after a restart"
    import -window root "$artefacts/09-control-panel-after-restart.png"
    stop_program
}
