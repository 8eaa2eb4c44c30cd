# The Dashboard and Chat tabs in the real program, sourced by run_e2e.sh (the helpers of
# e2e_lib.sh). Both tabs sit in the level-2 dispatcher's overflow; a stored tab key opens
# an overflow tab over the More page on start, as the program does for a tab chosen last time.

dashboard_steps() {
    sign_in "$dispatcher_login" "$dispatcher_password"
    echo "== the Dashboard: the fake backend's figures"
    store_tab dashboard
    echo "---- dashboard" >>"$log"
    start_program
    wait_for 60 "the dashboard's stats request" bash -c "sed -n '/^---- dashboard/,\$p' '$log' | grep -q 'POST /v2/admin_dashboard_stats.php token=yes'"
    wait_for 20 "the dashboard's notices request" bash -c "sed -n '/^---- dashboard/,\$p' '$log' | grep -q 'GET /v2/important_notices_list.php'"
    sleep 2
    import -window root "$artefacts/09-dashboard.png"
    stop_program

    echo "== the Chat tab: a message sent appears in the general room"
    store_tab chat
    echo "---- chat" >>"$log"
    start_program
    sleep 4
    import -window root "$artefacts/10-chat-home.png"
    local id
    id=$(window_id)
    eval "$(xdotool getwindowgeometry --shell "$id")"
    # The "General Chat" card: the second card of the centred column, under the app bar.
    xdotool mousemove --window "$id" $((WIDTH / 2)) 160 click 1
    wait_for 30 "the general room's fetch" bash -c "sed -n '/^---- chat/,\$p' '$log' | grep -q 'GET /v2/chat-fetch.php token=yes'"
    sleep 2
    import -window root "$artefacts/11-chat-room.png"
    # The room covers the window (an overflow page): the composer runs along its bottom edge and
    # the send button ends it.
    xdotool mousemove --window "$id" $((WIDTH / 2)) $((HEIGHT - 28)) click 1
    sleep 0.5
    xdotool type --delay 20 "E2E engine on scene"
    xdotool mousemove --window "$id" $((WIDTH - 30)) $((HEIGHT - 28)) click 1
    wait_for 20 "the send request" bash -c "sed -n '/^---- chat/,\$p' '$log' | grep -q 'POST /v2/chat-send.php token=yes'"
    wait_for 20 "the sent message back in the room" bash -c "sed -n '/^---- chat/,\$p' '$log' | sed -n '/chat-send.php/,\$p' | grep -q 'chat room holds: E2E engine on scene'"
    sleep 1
    import -window root "$artefacts/12-chat-sent.png"
    stop_program
}
