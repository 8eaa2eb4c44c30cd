# The Account tab in the real program, sourced by run_e2e.sh (the helpers of
# e2e_lib.sh), signed in as the dispatcher: a theme and a tab order chosen there are stored and change
# what the window shows; log-out leaves the sign-in screen as the only way on, and a restart does
# not bring the session back.
#
# The Account page opens as an overflow page covering the window (no bar), its app bar's back
# arrow at the top left; the points below are the rows of its centred column in the 1440x900
# window, the column scrolled to its end for the log-out button. The tab order's first row is
# found where it is drawn, through the accessibility tree.

# The stored keys that would bring a session back at the next start.
session_keys() { grep -oE '"QUARN_(TOKEN|USER|USER_ID|LOGIN)(__[a-z]+)?"' "$prefs" | tr '\n' ' '; }
no_session_keys() { [[ -z "$(session_keys)" ]]; }
pref_differs() { [[ "$(pref "$1")" != "$2" ]]; }
account_open() {
    wait_for 60 "the Account page's profile request" bash -c "sed -n '/^---- $1/,\$p' '$log' | grep -q 'GET /v2/account_profile_get.php token=yes'"
    sleep 2
}

account_steps() {
    start_accessibility_bus
    sign_in "$dispatcher_login" "$dispatcher_password"
    echo "== the Account tab: a theme and a tab order"
    store_tab account
    echo "---- account" >>"$log"
    start_program
    account_open account
    import -window root "$artefacts/13-account.png"
    local theme_before order_before backdrop_before
    theme_before=$(pref quarn.theme.option)
    order_before=$(pref QUARN_V2_TAB_ORDER)
    backdrop_before=$(pixel 200 400)

    # Theme: "Ember Day", the third of the four, is applied and stored at once.
    click_on "push button" "Theme"
    sleep 2
    click_at 719 236
    wait_for 20 "the chosen theme to be stored" pref_differs quarn.theme.option "$theme_before"
    [[ "$(pref quarn.theme.option)" == '"emberDay"' ]] || fail "the theme stored is $(pref quarn.theme.option)"
    sleep 1
    import -window root "$artefacts/14-theme.png"
    go_back
    sleep 1.5
    [[ "$(pixel 200 400)" != "$backdrop_before" ]] ||
        fail "the Account page is drawn as before the theme changed ($backdrop_before)"

    # Tab order: the first row (Submit) one down with Alt+Down; every move is stored.
    click_on "push button" "Tab Order"
    sleep 2
    click_on "list item" "Submit" where-text
    xdotool key alt+Down
    wait_for 10 "the new tab order to be stored" pref_differs QUARN_V2_TAB_ORDER "$order_before"
    sleep 1
    import -window root "$artefacts/15-tab-order.png"
    go_back
    sleep 1.5
    # Out of the Account page to the More page, where the bar shows: Recent is now first.
    go_back
    sleep 1.5
    click_bar 0
    wait_for 10 "the first bar entry to store 'recent'" stored_tab_is recent
    click_bar 1
    wait_for 10 "the second bar entry to store 'submit'" stored_tab_is submit
    import -window root "$artefacts/16-bar-reordered.png"
    stop_program

    echo "== log out: the sign-in screen is the only way on, also after a restart"
    store_tab account
    echo "---- logout" >>"$log"
    start_program
    account_open logout
    [[ -n "$(session_keys)" ]] || fail "no stored session before log-out"
    xdotool mousemove --window "$(window_id)" 715 500
    for _ in $(seq 20); do xdotool click 5; sleep 0.05; done
    sleep 1
    click_at 715 776
    sleep 1.5
    import -window root "$artefacts/17-logout-confirm.png"
    click_at 859 487
    wait_for 10 "the stored session to be removed" no_session_keys
    [[ "$(pref QUARN_CHAT_UNREAD_COUNT)" == 0 ]] ||
        fail "the unread counter is '$(pref QUARN_CHAT_UNREAD_COUNT)' after log-out"
    sleep 1.5
    import -window root "$artefacts/18-signed-out.png"
    # No bar and no way back: the back corner and the bar's places choose nothing.
    local tab_after
    tab_after=$(stored_tab)
    go_back
    click_bar 0
    click_bar 2
    sleep 1
    [[ "$(stored_tab)" == "$tab_after" ]] || fail "a tab was chosen after log-out"
    stop_program

    echo "---- after logout" >>"$log"
    start_program
    sleep 7
    import -window root "$artefacts/19-restart-signed-out.png"
    since "after logout" | grep -q "auth_me.php" && fail "the restart after log-out restored a session"
    # What shows is the sign-in form: signing in from it works and stores a session again.
    fill_sign_in_form "$dispatcher_login" "$dispatcher_password"
    wait_for 30 "a sign-in after the restart" bash -c "sed -n '/^---- after logout/,\$p' '$log' | grep -q 'POST /v2/login_mobile.php'"
    wait_for 20 "the new session to be stored" bash -c "grep -q QUARN_TOKEN '$prefs'"
    sleep 1
    stop_program
}
