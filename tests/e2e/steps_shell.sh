# The first start, the tab bar and the restored session in the real program, sourced by
# run_e2e.sh: sign in as the level-2 dispatcher, check the tab shell's bar, restart, and check that
# the session comes back without a sign-in. A last start against a catalogue that answers late
# shows that the window does not wait for it and that the late answer is still taken in.
#
# How the bar is checked without any test hook in the product: choosing a tab stores its key in
# the preference file (what the program really does to remember the tab). The script clicks the
# five bar positions in turn and reads the stored key after each click: submit, recent, media,
# drafts, and for the fifth (More) the key must stay as it was, since More is never stored.
# The fake backend's request log tells a sign-in (login_mobile.php) from a restored session
# (auth_me.php with the stored token).

shell_steps() {
    echo "---- first start" >>"$log"

    echo "== first start: splash, sign-in"
    start_program
    sleep 1
    import -window root "$artefacts/01-splash.png"
    wait_for 60 "the catalogue request" logged "GET /v2/deployment_servers.php"
    # The splash lasts four seconds from the moment it is shown; nothing is restored (no session).
    sleep 5
    import -window root "$artefacts/02-sign-in.png"
    logged "auth_me.php" && fail "a fresh start asked for the current user"
    # The splash shows the photo twice (blurred behind, sharp in front) from one download.
    photos=$(count_since "first start" "GET /photos/splash.png")
    [[ "$photos" == 1 ]] || fail "the splash photo was downloaded $photos times"

    fill_sign_in_form "$dispatcher_login" "$dispatcher_password"
    wait_for 30 "the sign-in request" logged "POST /v2/login_mobile.php"
    wait_for 20 "the stored session" test -s "$prefs"
    sleep 2
    import -window root "$artefacts/03-tab-shell.png"

    echo "== the bar: Submit, Recent, Voxlane, Drafts, More"
    # The first entry is selected after the sign-in, so it is chosen after the second. The first
    # opening of the scanner tab loads the audio back end, which takes seconds under the
    # sanitizers on a busy machine, hence the wide wait.
    expected=(submit recent media drafts)
    for i in 1 0 2 3; do
        click_bar "$i"
        wait_for 30 "tab $i to store '${expected[$i]}'" stored_tab_is "${expected[$i]}"
    done
    click_bar 4
    sleep 1.5
    stored_tab_is drafts || fail "choosing the fifth entry stored '$(stored_tab)'; More stores nothing"
    import -window root "$artefacts/04-more.png"
    stop_program

    echo "== restart: the session comes back without signing in"
    echo "---- restart" >>"$log"
    start_program
    prompt_ms=$shown_ms
    wait_for 60 "the current-user check" bash -c "sed -n '/^---- restart/,\$p' '$log' | grep -q 'GET /v2/auth_me.php token=yes'"
    sleep 6
    import -window root "$artefacts/05-restored.png"
    if sed -n '/^---- restart/,$p' "$log" | grep -q login_mobile; then
        fail "the restart signed in again"
    fi
    # The tab shell is shown (the stored tab came back): choosing Recent stores its key.
    xdotool windowfocus "$(window_id)"
    click_bar 1
    wait_for 10 "the restored shell to store 'recent'" stored_tab_is recent
    # The keys between tabs as an X keyboard sends them (Ctrl+Shift+Tab arrives as Backtab with
    # Shift), once Tab has put the keyboard into the shell: back to the first tab and on again.
    xdotool key Tab
    xdotool key ctrl+shift+Tab
    wait_for 10 "Ctrl+Shift+Tab to store 'submit'" stored_tab_is submit
    xdotool key ctrl+Tab
    wait_for 10 "Ctrl+Tab to store 'recent'" stored_tab_is recent
    wait_for 20 "the feed request" bash -c "sed -n '/^---- restart/,\$p' '$log' | grep -q 'GET /v2/incidents_last24_filtered.php token=yes'"
    sleep 2
    import -window root "$artefacts/06-restored-recent.png"
    # The feed lists newest first whatever the server's order (it sends 201, 203, 202): the card at
    # the top is incident 203, and opening it asks for that incident's details.
    id=$(window_id)
    xdotool mousemove --window "$id" 300 130 click 1
    wait_for 10 "the newest incident's detail page" bash -c "sed -n '/^---- restart/,\$p' '$log' | grep -q 'GET /v2/incident.php token=yes id=203'"
    sleep 2
    import -window root "$artefacts/06b-incident-detail.png"
    if sed -n '/^---- restart/,$p' "$log" | grep -q 'GET /v2/incident.php token=yes id=20[12]'; then
        fail "a card other than the newest opened"
    fi
    stop_program

    echo "== a catalogue that answers late: the window does not wait for it"
    stop_server
    start_server --slow-catalogue 15000
    echo "---- slow catalogue" >>"$log"
    start_program
    # Against the start with a prompt catalogue just before: the splash may wait a second for the
    # catalogue, not the 15 s it takes to answer (nor 20 s per source for one that hangs). The
    # sanitizers alone make a start take seconds, and a busy machine more, hence the comparison
    # with a wide margin rather than a fixed limit.
    ((shown_ms <= prompt_ms + 7000)) ||
        fail "the window appeared after $shown_ms ms while the catalogue was slow ($prompt_ms ms when prompt)"
    since "slow catalogue" | grep -q "GET /v2/deployment_servers.php" || fail "no catalogue request"
    grep -q "Late Loopback Alerting LLC" "$prefs" && fail "the late catalogue was there before it was sent"
    import -window root "$artefacts/07-slow-catalogue-splash.png"
    # The restored session does not wait for it either.
    wait_for 10 "the current-user check" bash -c "sed -n '/^---- slow catalogue/,\$p' '$log' | grep -q 'GET /v2/auth_me.php token=yes'"
    # The late answer is taken in when it comes: stored like any refreshed catalogue.
    wait_for 30 "the late catalogue to be stored" grep -q "Late Loopback Alerting LLC" "$prefs"
    import -window root "$artefacts/08-slow-catalogue-later.png"
    stop_program
}
