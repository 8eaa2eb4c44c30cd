# The System page in the real program, sourced by run_e2e.sh (the helpers of e2e_lib.sh), signed
# in as the super administrator: chat is switched off and saved; the fake backend keeps what it
# was sent, and from the next start on the Chat tab is gone, also from a stored selection of it
# and on a machine that has no cached copy of the settings.
#
# The System page opens over the More page (an overflow tab); the chat and pager switches and Save
# are found where they are drawn through the accessibility tree. The More page's rows are cards
# on a black backdrop, counted down a column clear of their texts.

# more_rows: the number of rows the More page draws.
more_rows() {
    import -window "$(window_id)" -crop 1x760+800+40 -depth 8 txt:- | python3 -c '
import re, sys
run = rows = 0
for line in sys.stdin:
    m = re.search(r"#([0-9A-F]{6})", line)
    if line.startswith("#") or not m:
        continue
    v = int(m.group(1), 16)
    if ((v >> 16) & 255) + ((v >> 8) & 255) + (v & 255) < 12:
        rows += run >= 20
        run = 0
    else:
        run += 1
print(rows + (run >= 20))'
}
more_rows_are() { [[ "$(more_rows)" == "$1" ]]; }
pixel_is() { [[ "$(pixel "$1" "$2")" == "$3" ]]; }
# switch_pixel_is NAME DX COLOUR: the switch of that name, found where it is drawn, shows COLOUR
# DX points right of its middle (its track is orange under the knob's way when on).
switch_pixel_is() {
    local at x y
    at=$(place_of "check box" "$1") || return 1
    read -r x y <<<"$at"
    pixel_is $((x + $2)) "$y" "$3"
}
# saved_setting KEY: a value of the last body the save endpoint received, as JSON text.
saved_setting() {
    since "$1" | grep '^system settings saved: ' | tail -n 1 | sed 's/^system settings saved: //' |
        python3 -c 'import json, sys; print(json.dumps(json.load(sys.stdin).get(sys.argv[1])))' "$2"
}

system_steps() {
    start_accessibility_bus
    sign_in "$super_login" "$super_password"

    echo "== the System page: chat switched off and saved"
    store_tab system
    echo "---- system" >>"$log"
    start_program
    wait_for 60 "the settings read" logged_since system "system settings answered chat_enabled=1"
    # The form shows once the page's own read is done, the chat switch drawn on (orange).
    wait_for 20 "the chat switch drawn on" switch_pixel_is "Enable Chat" -13 "#FF9800"
    sleep 1
    import -window root "$artefacts/01-system.png"
    click_on "check box" "Enable Chat"
    # Off, the knob sits at the track's left end: the track's right end is drawn dark.
    wait_for 10 "the chat switch drawn off" switch_pixel_is "Enable Chat" 4 "#282C33"
    # The pager switch above it is left as loaded.
    switch_pixel_is "Enable Pager Coding" -13 "#FF9800" || fail "the pager switch changed with the chat switch"
    click_on "push button" "Save"
    wait_for 20 "the save request" logged_since system "^system settings saved: "
    [[ "$(saved_setting system chat_enabled)" == false ]] ||
        fail "the save sent chat_enabled $(saved_setting system chat_enabled)"
    # The rest goes back as the server had it, not as defaults.
    [[ "$(saved_setting system pager_alerts_enabled)" == true ]] ||
        fail "the save sent pager_alerts_enabled $(saved_setting system pager_alerts_enabled)"
    [[ "$(saved_setting system ad_text)" == '"Loopback ads"' ]] ||
        fail "the save sent ad_text $(saved_setting system ad_text)"
    [[ "$(saved_setting system ad_url)" == '"mailto:ads@example.net"' ]] ||
        fail "the save sent ad_url $(saved_setting system ad_url)"
    logged_since system "^system settings now chat_enabled=0" || fail "the backend kept chat on"
    sleep 1.5
    import -window root "$artefacts/02-system-saved.png"
    # The More page under it still lists Chat until the next start: eleven rows.
    go_back
    wait_for 10 "the More page's eleven rows" more_rows_are 11
    import -window root "$artefacts/03-more-before-restart.png"
    stop_program

    echo "== the next start: no Chat tab, not even from a stored selection of it"
    store_tab chat
    echo "---- restart" >>"$log"
    start_program
    wait_for 60 "the settings read at start" logged_since restart "system settings answered chat_enabled=0"
    sleep 3
    import -window root "$artefacts/04-restart.png"
    # No chat page over the window: the bar shows, its first entry selected.
    [[ "$(pixel 40 878)" == "#331E00" ]] ||
        fail "the first bar entry is not drawn selected ($(pixel 40 878))"
    since restart | grep -q "chat-" && fail "the start asked for the chat"
    click_bar 4
    wait_for 10 "the More page's ten rows" more_rows_are 10
    import -window root "$artefacts/05-more-after-restart.png"
    stop_program

    echo "== another machine: the server's settings alone leave Chat out"
    python3 - "$prefs" <<'PY'
import json, sys
path = sys.argv[1]
data = json.load(open(path))
data.pop("QUARN_V2_SYSTEM_SETTINGS_JSON", None)
data["QUARN_SELECTED_TAB_KEY"] = "recent"
json.dump(data, open(path, "w"))
PY
    echo "---- fresh" >>"$log"
    start_program
    wait_for 60 "the settings read at start" logged_since fresh "system settings answered chat_enabled=0"
    sleep 3
    click_bar 4
    wait_for 10 "the More page's ten rows" more_rows_are 10
    import -window root "$artefacts/06-more-fresh.png"
    stop_program
}
